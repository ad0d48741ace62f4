-- The room directory: disco#items of the node "Rooms" on the room host lists the directory's
-- rooms with the extra attributes the client reads, and every change of a room goes to every
-- signed-in client as a room push (see docs/xmpp-additions.md).
local st = require "util.stanza";
local id = require "util.id";

return function(service)
	local muc = module:depends("muc");
	local directory = service.directory;
	local push_xmlns = service.ns("/protocol/muc#room");

	local function occupant_count(room)
		local count = 0;
		for _ in room:each_occupant() do count = count + 1; end
		return count;
	end

	-- The item attributes of a directory record; status "deleted" for a removed room.
	local function item_attributes(record, status)
		local room = muc.get_room_from_jid(record.jid);
		return {
			jid = record.jid;
			name = record.name;
			privacy = record.privacy;
			topic = record.topic;
			owner = record.owner;
			status = status or record.status or "active";
			guest_url = record.guest_url;
			archived = record.archived and "1" or "0";
			participants = tostring(room and occupant_count(room) or 0);
			last_active = room and room._data.zindle_last_active or record.last_active;
			id = record.id;
		};
	end

	module:hook("iq-get/host/http://jabber.org/protocol/disco#items:query", function(event)
		local origin, stanza = event.origin, event.stanza;
		local node = stanza.tags[1].attr.node;
		if node ~= "Rooms" then return; end
		local reply = st.reply(stanza):query("http://jabber.org/protocol/disco#items");
		reply.tags[1].attr.node = node;
		for _, record in ipairs(directory.rooms) do
			reply:tag("item", item_attributes(record)):up();
		end
		origin.send(reply);
		return true;
	end, 10);

	-- Tells every signed-in client of the domain what became of the room.
	function service.push_room(record, status)
		local host = prosody.hosts[directory.domain];
		for _, user in pairs(host and host.sessions or {}) do
			for _, session in pairs(user.sessions or {}) do
				if session.full_jid then
					module:send(st.iq({ type = "set", from = module.host, to = session.full_jid, id = id.short() })
						:tag("query", { xmlns = push_xmlns })
						:tag("item", item_attributes(record, status)));
				end
			end
		end
	end

	function service.add_room_record(record)
		table.insert(directory.rooms, record);
		directory.room_by_jid[record.jid] = record;
		service.push_room(record);
	end

	function service.remove_room_record(record)
		for i, listed in ipairs(directory.rooms) do
			if listed == record then table.remove(directory.rooms, i); break; end
		end
		directory.room_by_jid[record.jid] = nil;
		service.push_room(record, "deleted");
	end
end
