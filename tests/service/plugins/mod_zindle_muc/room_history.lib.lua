-- Room history: the service keeps every room message with a millisecond stamp (strictly
-- increasing) in its storage (the data directory), so a restart loses nothing, sends the newest ones on join (XEP-0045 history with XEP-0203 delays) and
-- answers history requests to the room page by page, like one-to-one history:
--   <iq type='get' to='room'><query xmlns='…/protocol/history' type='groupchat' maxstanzas='50'/></iq>
--   <iq type='get' to='room'><query xmlns='…/protocol/history' type='groupchat' before='ISO stamp'/></iq>
-- History messages come before the result, oldest first. The test command
-- <refuse-history room='jid'/> has the next request to that room answered with an error.
-- The web host's search page asks with "zindle/search-rooms" for the messages that hold a text
-- in the rooms the reader may read: public rooms and those the reader is affiliated with.
local st = require "util.stanza";
local time = require "util.time";
local jid_lib = require "util.jid";
local datetime = require "util.datetime";

local page_limit = 50;

return function(service)
	local history_xmlns = service.ns("/protocol/history");
	local message_xmlns = service.ns("/protocol/message");
	local kept = {}; -- room JID -> { { stanza = …, stamp = … } }, oldest first; read from the store once
	local store = module:open_store("zindle_room_history", "archive");
	local last_stamp_ms = 0;
	local refuse_next_request = {}; -- room JID -> true

	local function next_stamp()
		local now_ms = math.floor(time.now() * 1000);
		if now_ms <= last_stamp_ms then now_ms = last_stamp_ms + 1; end
		last_stamp_ms = now_ms;
		return os.date("!%Y-%m-%dT%H:%M:%S", now_ms // 1000) .. string.format(".%03dZ", now_ms % 1000);
	end

	local function entries_of(room_jid)
		if kept[room_jid] then return kept[room_jid]; end
		local entries = {};
		local found, err = store:find(jid_lib.node(room_jid), {});
		if not found then
			module:log("error", "room history of %s unreadable: %s", room_jid, tostring(err));
		else
			for _, stanza in found do
				local stamp = stanza:get_child("delay", "urn:xmpp:delay").attr.stamp;
				table.insert(entries, { stanza = stanza; stamp = stamp });
				-- stamps stay strictly increasing across restarts
				last_stamp_ms = math.max(last_stamp_ms, math.floor(datetime.parse(stamp) * 1000 + 0.5));
			end
		end
		kept[room_jid] = entries;
		return entries;
	end

	module:hook("muc-add-history", function(event)
		local room = event.room;
		local stamp = next_stamp();
		local stanza = st.clone(event.stanza);
		stanza.attr.to = "";
		stanza:tag("delay", { xmlns = "urn:xmpp:delay", from = room.jid, stamp = stamp }):up();
		-- the sort stamp of the history: as fine as the delay
		local service_tag = stanza:get_child("service", message_xmlns);
		if service_tag then service_tag.attr.stamp = stamp; end
		local entries = entries_of(room.jid);
		-- a whole second: the store writes it with os.date, which refuses fractions
		local ok, err = store:append(jid_lib.node(room.jid), nil, stanza, math.floor(time.now()));
		if not ok then module:log("error", "room history of %s not stored: %s", room.jid, tostring(err)); end
		table.insert(entries, { stanza = stanza; stamp = stamp });
		return true;
	end, 0); -- ahead of the room's own history

	-- Sends entries first..last of the room's history to the JID.
	local function each_entry(room_jid, first, last, to)
		local entries = entries_of(room_jid);
		local i = first;
		return function()
			if i > last then return nil; end
			local message = st.clone(entries[i].stanza);
			message.attr.to = to;
			i = i + 1;
			return message;
		end;
	end

	module:hook("muc-get-history", function(event)
		local entries = entries_of(event.room.jid);
		local count = math.min(event.maxstanzas or #entries, #entries);
		event.next_stanza = each_entry(event.room.jid, #entries - count + 1, #entries, event.to);
		return true;
	end, 0);

	local muc = module:depends("muc");

	local function may_read(room_jid, reader)
		local room = muc.get_room_from_jid(room_jid);
		if not room then return false; end
		return service.privacy_of(room) == "public" or room:get_affiliation(reader) ~= nil;
	end

	module:hook("zindle/search-rooms", function(event)
		for room in muc.all_rooms() do
			local room_jid = room.jid;
			if may_read(room_jid, event.reader) then
				local room_name = room:get_name() or room_jid;
				for _, entry in ipairs(entries_of(room_jid)) do
					local body = entry.stanza:get_child_text("body");
					if body and body:lower():find(event.text, 1, true) then
						local service_tag = entry.stanza:get_child("service", message_xmlns);
						local sender = service_tag and service_tag.attr.sender;
						table.insert(event.hits, { conversation = room_jid; name = room_name;
							sender = sender and event.name_of(sender) or jid_lib.resource(entry.stanza.attr.from) or "";
							body = body; stamp = entry.stamp });
					end
				end
			end
		end
		return true;
	end);

	module:hook("iq-get/bare/" .. history_xmlns .. ":query", function(event)
		local origin, stanza = event.origin, event.stanza;
		local query = stanza.tags[1];
		if query.attr.type ~= "groupchat" or not service.account_for_jid(stanza.attr.from or "") then
			origin.send(st.error_reply(stanza, "cancel", "feature-not-implemented"));
			return true;
		end
		if refuse_next_request[stanza.attr.to] then
			refuse_next_request[stanza.attr.to] = nil;
			origin.send(st.error_reply(stanza, "wait", "resource-constraint"));
			return true;
		end
		local entries = entries_of(stanza.attr.to);
		local last = #entries;
		if query.attr.before then
			while last > 0 and entries[last].stamp >= query.attr.before do last = last - 1; end
		end
		local limit = math.min(tonumber(query.attr.maxstanzas) or page_limit, page_limit);
		for message in each_entry(stanza.attr.to, math.max(1, last - limit + 1), last, stanza.attr.from) do
			origin.send(message);
		end
		origin.send(st.reply(stanza));
		return true;
	end);

	module:hook("zindle/test-control/refuse-history", function(event)
		refuse_next_request[event.command.attr.room] = true;
		return true;
	end);
end
