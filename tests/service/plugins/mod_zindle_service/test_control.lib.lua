-- Test hooks: an IQ set to the host with <control/> makes the service do what a test needs.
-- Loaded always, answers only when zindle_test_control is on.
--   <end-stream defined='system-shutdown' condition='plan-change'/>
--       ends the sender's stream with that defined condition (default undefined-condition)
--       and, when given, that application condition
--   <room-message room='jid' kind='info' text='...'/>        an info line to the room
--   <room-message room='jid' kind='guest-url' url='...'/>   a guest URL change (no url: turned off)
-- Other commands go to the handler that hooks "zindle/test-control/<command name>", on this
-- host or on the room host.
local st = require "util.stanza";

return function(service)
	if not service.test_control then return; end
	local xmlns = service.ns("/protocol/test-control");
	local message_xmlns = service.ns("/protocol/message");

	local function room_message(command)
		local room_jid = command.attr.room;
		local message = st.message({ from = room_jid, type = "groupchat" });
		if command.attr.kind == "info" then
			message:text_tag("body", command.attr.text or ""):tag("info", { xmlns = message_xmlns }):up();
		elseif command.attr.kind == "guest-url" then
			message:tag("guest-url", { xmlns = message_xmlns, url = command.attr.url }):up();
		else
			return false;
		end
		module:context(service.directory.muc_host):fire_event("zindle/room-message", { room = room_jid; stanza = message });
		return true;
	end

	local function forward(name, event)
		local hook = "zindle/test-control/" .. name;
		return module:fire_event(hook, event)
			or module:context(service.directory.muc_host):fire_event(hook, event);
	end

	module:hook("iq-set/host/" .. xmlns .. ":control", function(event)
		local origin, stanza = event.origin, event.stanza;
		local command = stanza.tags[1].tags[1];
		if not command then
			origin.send(st.error_reply(stanza, "modify", "bad-request"));
			return true;
		end
		if command.name == "end-stream" then
			origin.send(st.reply(stanza));
			local reason = { condition = command.attr.defined or "undefined-condition" };
			if command.attr.condition then
				reason.extra = st.stanza(command.attr.condition, { xmlns = service.ns("/protocol/stream") });
			end
			origin:close(reason);
		elseif command.name == "room-message" and room_message(command) then
			origin.send(st.reply(stanza));
		elseif forward(command.name, { origin = origin; stanza = stanza; command = command }) then
			origin.send(st.reply(stanza));
		else
			origin.send(st.error_reply(stanza, "modify", "bad-request"));
		end
		return true;
	end);
end
