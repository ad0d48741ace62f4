-- Messages from clients lose every element of the service's message namespace (so no client
-- can forge a stamp, a sender, an info line or a guest URL change) and get the service stamp
-- and the real sender's bare JID.
local filters = require "util.filters";
local datetime = require "util.datetime";
local jid_bare = require "util.jid".bare;

return function(service)
	local xmlns = service.ns("/protocol/message");

	local function stamp_incoming(stanza, session)
		if stanza.name ~= "message" or (stanza.attr.xmlns or "jabber:client") ~= "jabber:client" then
			return stanza;
		end
		stanza:maptags(function(child)
			if child.attr.xmlns == xmlns then return nil; end
			return child;
		end);
		stanza:tag("service", { xmlns = xmlns, stamp = datetime.datetime(),
			sender = jid_bare(session.full_jid) }):up();
		return stanza;
	end

	module:hook("resource-bind", function(event)
		local session = event.session;
		filters.add_filter(session, "stanzas/in", function(stanza) return stamp_incoming(stanza, session); end);
	end);
end
