-- With test control, plays a server that lets through what it should stop:
--   <deliver from='jid'>children</deliver>
-- hands the sender a message of type normal from that JID carrying the children.
local st = require "util.stanza";

return function(service)
	module:hook("zindle/test-control/deliver", function(event)
		local message = st.message({ from = event.command.attr.from, to = event.origin.full_jid, type = "normal" });
		for _, child in ipairs(event.command.tags) do message:add_child(st.clone(child)); end
		event.origin.send(message);
		return true;
	end);
end
