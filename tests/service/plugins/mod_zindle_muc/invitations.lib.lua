-- Room invitations tell the invitee the room's name, privacy and topic, so a client that does
-- not list the room yet can show it.
local jid_node = require "util.jid".node;

return function(service)
	local xmlns = service.ns("/protocol/muc#room");
	module:hook("muc-invite", function(event)
		local room = event.room;
		local _, topic = room:get_subject();
		event.stanza:tag("x", { xmlns = xmlns })
			:text_tag("name", room:get_name() or jid_node(room.jid))
			:text_tag("privacy", service.privacy_of(room))
			:text_tag("topic", topic or ""):up();
	end, 10);
end
