-- Profiles: the service answers a profile IQ to an account's bare JID on its behalf with the
-- account's e-mail address, name, title and photo address (the directory's "photo").
local st = require "util.stanza";

return function(service)
	local xmlns = service.ns("/protocol/profile");

	local function answer(event)
		local origin, stanza = event.origin, event.stanza;
		-- the router leaves out "to" of an IQ to the sender's own bare JID
		local jid = stanza.attr.to or (origin.username .. "@" .. origin.host);
		local account = service.account_for_jid(jid);
		if not account then
			origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
			return true;
		end
		local reply = st.reply(stanza);
		reply.attr.from = jid;
		origin.send(reply:tag("query", { xmlns = xmlns })
			:text_tag("email", account.email):text_tag("name", account.name or "")
			:text_tag("title", account.title or ""):text_tag("photo_large", account.photo or ""));
		return true;
	end
	module:hook("iq-get/bare/" .. xmlns .. ":query", answer);
	-- the account's own profile: an IQ to the own bare JID
	module:hook("iq-get/self/" .. xmlns .. ":query", answer);
end
