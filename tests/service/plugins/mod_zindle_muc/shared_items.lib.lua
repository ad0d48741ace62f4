-- Files and links shared in rooms: every file a room message carries (the "file" child of its
-- "x" element, http or https addresses only) and every web address in a message body is kept
-- with its date and sender, and listed to files and links queries sent to the room, newest
-- first, paged by date.
local st = require "util.stanza";
local jid_split = require "util.jid".split;
local time_now = require "util.time".now;

return function(service)
	local files_xmlns = service.ns("/protocol/files");
	local links_xmlns = service.ns("/protocol/links");
	local message_xmlns = service.ns("/protocol/message");
	local shared = {}; -- room JID -> { files = { item... }, links = { item... } }, oldest first
	local last_ms = 0;

	-- Dates with milliseconds, strictly increasing, so paging by date never skips an item.
	local function next_date()
		local ms = math.floor(time_now() * 1000);
		if ms <= last_ms then ms = last_ms + 1; end
		last_ms = ms;
		return os.date("!%Y-%m-%dT%H:%M:%S", ms // 1000) .. string.format(".%03dZ", ms % 1000), ms;
	end

	local function lists_of(room_jid)
		local lists = shared[room_jid];
		if not lists then
			lists = { files = {}, links = {} };
			shared[room_jid] = lists;
		end
		return lists;
	end

	local function is_web_address(url)
		return url and (url:match("^https?://[%w%.%-]+") ~= nil);
	end

	module:hook("muc-broadcast-message", function(event)
		local stanza = event.stanza;
		local service_tag = stanza:get_child("service", message_xmlns);
		local sender = service_tag and service_tag.attr.sender;
		if not sender then return; end
		local group_id, user_id = (jid_split(sender) or ""):match("^([^_]+)_([^_]+)$");
		if not group_id then return; end
		local lists = lists_of(event.room.jid);
		local function keep(list, fields)
			local date, ms = next_date();
			fields.date, fields.ms, fields.group_id, fields.user_id = date, ms, group_id, user_id;
			table.insert(list, fields);
		end
		for _, x in ipairs(stanza.tags) do
			local file = x.name == "x" and x:get_child("file");
			if file and is_web_address(file:get_child_text("file_url")) then
				keep(lists.files, { file_url = file:get_child_text("file_url"), thumb_url = file:get_child_text("thumb_url"),
					name = file:get_child_text("name"), size = file:get_child_text("size") });
			end
		end
		for url in (stanza:get_child_text("body") or ""):gmatch("https?://[^%s<>\"']+") do
			keep(lists.links, { url = url });
		end
	end, 5);

	local function parse_ms(date)
		if not date or date == "" then return nil; end
		local y, mo, d, h, mi, s, frac = date:match("^(%d+)-(%d+)-(%d+)T(%d+):(%d+):(%d+)%.?(%d*)Z$");
		if not y then return nil; end
		local seconds = os.time({ year = y, month = mo, day = d, hour = h, min = mi, sec = s, isdst = false });
		-- os.time reads the fields as local time; correct by the zone's offset at that moment.
		local offset = os.time(os.date("*t", seconds)) - os.time(os.date("!*t", seconds));
		return (seconds + offset) * 1000 + tonumber(((frac or "") .. "000"):sub(1, 3));
	end

	local function answer(event, kind, fields)
		local origin, stanza = event.origin, event.stanza;
		local room_jid = stanza.attr.to;
		local query = stanza.tags[1];
		local limit = math.min(tonumber(query.attr.limit) or 50, 50);
		local after, before = parse_ms(query.attr.after), parse_ms(query.attr.before);
		local list = lists_of(room_jid)[kind];
		local reply = st.reply(stanza):tag("query", { xmlns = query.attr.xmlns });
		local count = 0;
		for i = #list, 1, -1 do
			local item = list[i];
			if count == limit or (after and item.ms <= after) then break; end
			if not before or item.ms < before then
				reply:tag("item");
				for _, name in ipairs(fields) do
					reply:text_tag(name, item[name] or "");
				end
				reply:text_tag("date", item.date):text_tag("group_id", item.group_id):text_tag("user_id", item.user_id):up();
				count = count + 1;
			end
		end
		origin.send(reply);
		return true;
	end

	module:hook("iq-get/bare/" .. files_xmlns .. ":query", function(event)
		return answer(event, "files", { "file_url", "thumb_url", "name", "size" });
	end);
	module:hook("iq-get/bare/" .. links_xmlns .. ":query", function(event)
		return answer(event, "links", { "url" });
	end);
end
