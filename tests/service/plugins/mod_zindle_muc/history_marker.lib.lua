-- After the join-time history and the subject, the joining session gets a headline from the
-- room that marks the history as complete.
local st = require "util.stanza";

return function(service)
	module:hook("muc-occupant-session-new", function(event)
		local room = event.room;
		room:route_stanza(st.message({ from = room.jid, to = event.jid, type = "headline" })
			:tag("history-received", { xmlns = service.ns("/protocol/room") }));
	end, 10); -- after history (50) and subject (20)
end
