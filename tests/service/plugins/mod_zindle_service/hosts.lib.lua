-- Pushes the account's room, API and web hosts while the resource is bound, so the message
-- reaches the client before the bind result and thus before it reports being connected.
-- A directory with "send_hosts": false plays a server that does not, until a test asks with
-- test control.
local st = require "util.stanza";

return function(service)
	local directory = service.directory;

	local function send_hosts(session)
		session.send(st.message({ from = module.host, to = session.full_jid, type = "headline" })
			:tag("hosts", { xmlns = service.ns("/protocol/hosts"),
				muc = directory.muc_host, api = directory.api_host, www = directory.www_host }));
	end

	module:hook("resource-bind", function(event)
		if directory.send_hosts then send_hosts(event.session); end
	end);

	-- <send-hosts/>
	module:hook("zindle/test-control/send-hosts", function(event)
		send_hosts(event.origin);
		return true;
	end);
end
