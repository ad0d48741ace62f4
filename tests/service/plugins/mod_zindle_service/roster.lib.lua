-- Everybody of a group is in everybody's roster with a mutual subscription; roster items going
-- to clients carry the contact's mention name and mobile kind as extra attributes.
local filters = require "util.filters";
local rostermanager = require "core.rostermanager";
local jid_bare = require "util.jid".bare;

return function(service)
	local directory = service.directory;

	local function fill_roster(account)
		local roster = rostermanager.load_roster(account.username, module.host);
		if not roster then return; end
		for _, other in pairs(directory.accounts) do
			if other ~= account and other.group == account.group then
				roster[other.jid] = { subscription = "both"; name = other.name; groups = {} };
			end
		end
		rostermanager.save_roster(account.username, module.host, roster);
	end
	-- after start-up, when the auth provider knows the accounts
	module:hook_global("server-started", function()
		for _, account in pairs(directory.accounts) do fill_roster(account); end
	end);

	local function annotate(stanza)
		if stanza.name ~= "iq" then return stanza; end
		local query = stanza:get_child("query", "jabber:iq:roster");
		if not query then return stanza; end
		for item in query:childtags("item") do
			local contact = service.account_for_jid(jid_bare(item.attr.jid or ""));
			if contact then
				item.attr.mention_name = contact.mention;
				item.attr.mobile = tostring(contact.mobile or 0);
			end
		end
		return stanza;
	end

	module:hook("resource-bind", function(event)
		filters.add_filter(event.session, "stanzas/out", annotate);
	end);
end
