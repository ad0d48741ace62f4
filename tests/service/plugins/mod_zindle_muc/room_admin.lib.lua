-- Room administration by the room's owners and admins and the group's admins: rename,
-- archive, guest access and privacy (an IQ set to the room with a "query" in the namespace
-- root), destroy (XEP-0045, also for group admins who do not own the room), and rooms made
-- with the service's settings in the first join presence. Every change is pushed.
local st = require "util.stanza";
local jid_lib = require "util.jid";

return function(service)
	local muc = module:depends("muc");
	local directory = service.directory;
	local admin_xmlns = service.ns();
	local settings_xmlns = service.ns("/protocol/muc#room");
	local message_xmlns = service.ns("/protocol/message");
	local next_room_id = #directory.rooms;

	local function is_group_admin(jid)
		local account = service.account_for_jid(jid_lib.bare(jid));
		return account and account.startup and account.startup.is_admin == "True";
	end

	local function may_administer(room, jid)
		local affiliation = room:get_affiliation(jid);
		return affiliation == "owner" or affiliation == "admin" or is_group_admin(jid);
	end

	local function guest_url(record, on)
		if not on then return ""; end
		return "https://" .. directory.www_host .. "/guest/" .. jid_lib.node(record.jid);
	end

	local changes = {
		rename = function(room, record, text)
			if text == "" then return false; end
			record.name = text;
			room:set_name(text);
			return true;
		end;
		is_archived = function(_, record, text)
			record.archived = text == "1";
			return true;
		end;
		privacy = function(_, record, text)
			if text ~= "public" and text ~= "private" then return false; end
			record.privacy = text;
			return true;
		end;
		guest_access = function(room, record, text)
			record.guest_url = guest_url(record, text == "1");
			room:broadcast_message(st.message({ from = room.jid, type = "groupchat" })
				:tag("guest-url", { xmlns = message_xmlns, url = record.guest_url ~= "" and record.guest_url or nil }):up());
			return true;
		end;
	};

	module:hook("iq-set/bare/" .. admin_xmlns .. ":query", function(event)
		local origin, stanza = event.origin, event.stanza;
		local room = muc.get_room_from_jid(jid_lib.bare(stanza.attr.to));
		local record = directory.room_by_jid[jid_lib.bare(stanza.attr.to)];
		local change = stanza.tags[1].tags[1];
		if not room or not record then
			origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
		elseif not may_administer(room, stanza.attr.from) then
			origin.send(st.error_reply(stanza, "auth", "forbidden", "Only the room's owner or an admin may change it"));
		elseif not change or not changes[change.name] or not changes[change.name](room, record, change:get_text() or "") then
			origin.send(st.error_reply(stanza, "modify", "bad-request"));
		else
			room:save(true);
			service.push_room(record);
			origin.send(st.reply(stanza));
		end
		return true;
	end);

	-- Group admins may destroy rooms they do not own; owners go the usual way.
	module:hook("iq-set/bare/http://jabber.org/protocol/muc#owner:query", function(event)
		local origin, stanza = event.origin, event.stanza;
		local room = muc.get_room_from_jid(jid_lib.bare(stanza.attr.to));
		if not room or not stanza.tags[1]:get_child("destroy") or room:get_affiliation(stanza.attr.from) == "owner"
			or not may_administer(room, stanza.attr.from) then
			return;
		end
		room:destroy(nil, stanza.tags[1]:get_child("destroy"):get_child_text("reason"));
		origin.send(st.reply(stanza));
		return true;
	end, 10);

	module:hook("muc-room-destroyed", function(event)
		local record = directory.room_by_jid[event.room.jid];
		if record then service.remove_room_record(record); end
	end);

	-- A room made by a first join that carries the service's settings joins the directory,
	-- owned by its maker.
	module:hook("muc-room-pre-create", function(event)
		local room, stanza = event.room, event.stanza;
		local settings = stanza:get_child("x", settings_xmlns);
		if not settings then return; end
		local topic = settings:get_child_text("topic");
		room:set_name(settings:get_child_text("name") or jid_lib.node(room.jid));
		room:set_persistent(true);
		room:set_whois("anyone");
		room._data.subject = topic;
		next_room_id = next_room_id + 1;
		service.add_room_record({
			jid = room.jid;
			name = room:get_name();
			privacy = settings:get_child_text("privacy") == "public" and "public" or "private";
			topic = topic or "";
			owner = jid_lib.bare(stanza.attr.from);
			guest_url = "";
			archived = false;
			id = "room-" .. next_room_id;
		});
	end);

	-- Topic changes reach the directory.
	module:hook("muc-broadcast-message", function(event)
		local stanza = event.stanza;
		local subject = stanza:get_child("subject");
		local record = directory.room_by_jid[event.room.jid];
		if not subject or stanza:get_child("body") or not record then return; end
		record.topic = subject:get_text() or "";
		service.push_room(record);
	end, 5);
end
