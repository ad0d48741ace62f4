-- Pushes the account's room, API and web hosts while the resource is bound, so the message
-- reaches the client before the bind result and thus before it reports being connected.
local st = require "util.stanza";

return function(service)
	local directory = service.directory;
	module:hook("resource-bind", function(event)
		local session = event.session;
		session.send(st.message({ from = module.host, to = session.full_jid, type = "headline" })
			:tag("hosts", { xmlns = service.ns("/protocol/hosts"),
				muc = directory.muc_host, api = directory.api_host, www = directory.www_host }));
	end);
end
