-- The start-up data of the signed-in account (an IQ get without "to"): name, mention name, admin flag,
-- service features, API token, media application id, plan and the server-side preferences
-- with the conversations to reopen and the one to focus. Accounts' "startup" records in the
-- directory give the values as the texts to send (features default to "1"; "token": false
-- leaves the token out).
local st = require "util.stanza";

return function(service)
	local xmlns = service.ns("/protocol/startup");
	local feature_names = { "create_rooms", "file_sharing", "guest_access", "send_invites", "oto_chat", "groupvideo" };

	local function auto_join_element(entries)
		local auto_join = st.stanza("autoJoin");
		for _, entry in ipairs(entries or {}) do
			auto_join:tag("item", { jid = entry.jid, name = entry.name }):tag("x");
			if entry.privacy then auto_join:text_tag("privacy", entry.privacy); end
			if entry.archived then auto_join:tag("is_archived"):up(); end
			if entry.id then auto_join:text_tag("id", entry.id); end
			auto_join:up():up();
		end
		return auto_join;
	end

	local function startup_result(stanza, account)
		local startup = account.startup or {};
		local reply = st.reply(stanza):tag("query", { xmlns = xmlns });
		reply:text_tag("name", account.name or "");
		reply:text_tag("mention_name", account.mention or "");
		reply:text_tag("is_admin", startup.is_admin or "False");
		reply:tag("features");
		local features = startup.features or {};
		for _, name in ipairs(feature_names) do
			reply:text_tag(name, features[name] or "1");
		end
		reply:up();
		if startup.token ~= false then reply:add_child(service.token_element(account)); end
		if startup.app_id then reply:text_tag("tolvio_app_id", tostring(startup.app_id)); end
		if startup.plan then reply:tag("plan", { type = tostring(startup.plan) }):up(); end
		reply:tag("preferences");
		for name, value in pairs(startup.preferences or {}) do reply:text_tag(name, value); end
		reply:add_child(auto_join_element(startup.auto_join));
		reply:text_tag("chatToFocus", startup.focus or "");
		return reply:up();
	end

	service.answer_account_iq("iq-get/self/" .. xmlns .. ":query", startup_result);
end
