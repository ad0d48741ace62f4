-- The room directory: disco#items of the node "Rooms" on the room host lists the directory's
-- rooms with the extra attributes the client reads (see docs/xmpp-additions.md).
local st = require "util.stanza";

return function(service)
	local muc = module:depends("muc");

	local function occupant_count(room)
		local count = 0;
		for _ in room:each_occupant() do count = count + 1; end
		return count;
	end

	module:hook("iq-get/host/http://jabber.org/protocol/disco#items:query", function(event)
		local origin, stanza = event.origin, event.stanza;
		local node = stanza.tags[1].attr.node;
		if node ~= "Rooms" then return; end
		local reply = st.reply(stanza):query("http://jabber.org/protocol/disco#items");
		reply.tags[1].attr.node = node;
		for _, record in ipairs(service.directory.rooms) do
			local room = muc.get_room_from_jid(record.jid);
			reply:tag("item", {
				jid = record.jid;
				name = record.name;
				privacy = record.privacy;
				topic = record.topic;
				owner = record.owner;
				status = record.status or "active";
				guest_url = record.guest_url;
				archived = record.archived and "1" or "0";
				participants = tostring(room and occupant_count(room) or 0);
				last_active = room and room._data.zindle_last_active or record.last_active;
				id = record.id;
			}):up();
		end
		origin.send(reply);
		return true;
	end, 10);
end
