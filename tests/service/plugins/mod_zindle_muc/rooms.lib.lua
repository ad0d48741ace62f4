-- Creates the directory's rooms (persistent, non-anonymous, topic as subject, owned by their
-- owner), tells occupants the room's privacy in every occupant presence, tracks the last
-- activity and sends the service's own room lines.
local datetime = require "util.datetime";

return function(service)
	local muc = module:depends("muc");

	for _, record in ipairs(service.directory.rooms) do
		local room = muc.get_room_from_jid(record.jid) or muc.create_room(record.jid);
		room:set_name(record.name);
		room:set_persistent(true);
		room:set_whois("anyone");
		room._data.subject = record.topic;
		if record.owner then room:set_affiliation(true, record.owner, "owner"); end
		room:save(true);
	end

	local function privacy_of(room)
		local record = service.directory.room_by_jid[room.jid];
		return record and record.privacy or "public";
	end

	local room_xmlns = service.ns("/protocol/room");
	module:hook("muc-build-occupant-presence", function(event)
		-- the occupant's own presence may not speak for the room
		event.stanza:maptags(function(child)
			if child.attr.xmlns == room_xmlns then return nil; end
			return child;
		end);
		event.stanza:tag("room", { xmlns = room_xmlns, privacy = privacy_of(event.room) }):up();
	end);

	module:hook("muc-broadcast-message", function(event)
		event.room._data.zindle_last_active = datetime.datetime();
	end, 10);

	module:hook("zindle/room-message", function(event)
		local room = muc.get_room_from_jid(event.room);
		if room then room:broadcast_message(event.stanza); end
	end);

	service.privacy_of = privacy_of;
end
