-- One-to-one chats: the service keeps their history, copies every chat message (chat states
-- included) to the sender's other resources and, when it carries the echo element, to the
-- sending resource too (the copy keeps the id, so that client can replace its pending
-- block), answers history requests page by page, and bounces a call
-- element to an account with no session as an error that still carries it.
--   <iq type='get' to='peer'><query xmlns='…/protocol/history' type='chat' maxstanzas='50'/></iq>
--   <iq type='get' to='peer'><query xmlns='…/protocol/history' type='chat' before='ISO stamp'/></iq>
-- History messages come before the result, oldest first, without id, with a delay stamp.
-- Test control: <ignore-history/> drops the sender's next history request unanswered;
-- <drop-echo/> drops the copy of the sender's next message marked with the echo element;
-- <hold-history/> answers the sender's next history request only after the next chat
-- message to the sender has been stored.
local st = require "util.stanza";
local jid_lib = require "util.jid";
local time = require "util.time";

local page_limit = 50;

return function(service)
	local history_xmlns = service.ns("/protocol/history");
	local message_xmlns = service.ns("/protocol/message");
	local call_xmlns = service.ns("/protocol/tolvio");
	local echo_xmlns = service.ns();
	local store = module:open_store("zindle_chat_history");
	local last_stamp_ms = 0;
	local ignore_next_request = {};
	local hold_next_request = {};  -- session -> true, then the held request's answer
	local held_answers = {};       -- bare JID -> functions answering held requests
	local drop_next_echo = {};

	local function pair_key(a, b)
		a, b = jid_lib.node(a), jid_lib.node(b);
		if a > b then a, b = b, a; end
		return a .. "+" .. b;
	end

	-- Millisecond stamps, strictly increasing, so that "before" pages never skip a message.
	local function next_stamp()
		local now_ms = math.floor(time.now() * 1000);
		if now_ms <= last_stamp_ms then now_ms = last_stamp_ms + 1; end
		last_stamp_ms = now_ms;
		return os.date("!%Y-%m-%dT%H:%M:%S", math.floor(now_ms / 1000)) .. string.format(".%03dZ", now_ms % 1000);
	end

	local function keep(from, to, body)
		local key = pair_key(from, to);
		local messages = store:get(key) or {};
		local stamp = next_stamp();
		table.insert(messages, { from = from; to = to; body = body; stamp = stamp });
		store:set(key, messages);
		return stamp;
	end

	local function copy_to_resources(origin, stanza, with_origin)
		local user = prosody.hosts[module.host].sessions[origin.username];
		for _, session in pairs(user and user.sessions or {}) do
			if session ~= origin or with_origin then
				session.send(st.clone(stanza));
			end
		end
	end

	-- Held history requests of a user are answered once a message to that user is stored,
	-- after that message has gone out live.
	local function release_held_history(user)
		local answers = held_answers[user];
		if not answers then return; end
		held_answers[user] = nil;
		module:add_timer(0, function()
			for _, answer in ipairs(answers) do answer(); end
		end);
	end

	local function on_chat_message(event)
		local origin, stanza = event.origin, event.stanza;
		if stanza.attr.type ~= "chat" or origin.type ~= "c2s" then return; end
		local body = stanza:get_child_text("body");
		-- call signalling is no part of the chat's history
		if body and body ~= "" and not stanza:get_child("x", call_xmlns) then
			local stamp = keep(jid_lib.bare(origin.full_jid), jid_lib.bare(stanza.attr.to), body);
			-- the live message and its history copy carry the same service stamp
			local service_tag = stanza:get_child("service", message_xmlns);
			if service_tag then service_tag.attr.stamp = stamp; end
			release_held_history(jid_lib.bare(stanza.attr.to));
		end
		local echo = stanza:get_child("x", echo_xmlns);
		local echoed = echo ~= nil and echo:get_child("echo") ~= nil;
		if echoed and drop_next_echo[origin] then
			drop_next_echo[origin] = nil;
			echoed = false;
		end
		local copy = st.clone(stanza);
		copy.attr.from = origin.full_jid;
		copy_to_resources(origin, copy, echoed);
	end
	module:hook("pre-message/bare", on_chat_message, 10);
	module:hook("pre-message/full", on_chat_message, 10);

	-- A call to nobody reaches the caller as an error that keeps the call element.
	module:hook("message/bare", function(event)
		local stanza = event.stanza;
		local call = stanza:get_child("x", call_xmlns);
		local user = prosody.hosts[module.host].sessions[jid_lib.node(stanza.attr.to) or ""];
		if not call or (user and next(user.sessions)) or stanza.attr.type == "error" then return; end
		local reply = st.error_reply(stanza, "cancel", "recipient-unavailable", "The user is offline.");
		reply:reset():add_child(st.clone(call));
		module:send(reply);
		return true;
	end, 10);

	local function history_message(message)
		return st.message({ from = message.from; to = message.to; type = "chat" })
			:text_tag("body", message.body)
			:tag("delay", { xmlns = "urn:xmpp:delay"; stamp = message.stamp; from = module.host }):up()
			:tag("service", { xmlns = message_xmlns; stamp = message.stamp; sender = message.from }):up();
	end

	local function answer_history(origin, stanza)
		local query = stanza.tags[1];
		local before = query.attr.before;
		local limit = math.min(tonumber(query.attr.maxstanzas) or page_limit, page_limit);
		local messages = store:get(pair_key(origin.full_jid, stanza.attr.to)) or {};
		local last = #messages;
		if before then
			while last > 0 and messages[last].stamp >= before do last = last - 1; end
		end
		for i = math.max(1, last - limit + 1), last do
			origin.send(history_message(messages[i]));
		end
		origin.send(st.reply(stanza));
	end

	module:hook("iq-get/bare/" .. history_xmlns .. ":query", function(event)
		local origin, stanza = event.origin, event.stanza;
		if not origin.username or stanza.tags[1].attr.type ~= "chat" then
			origin.send(st.error_reply(stanza, "cancel", "feature-not-implemented"));
			return true;
		end
		if ignore_next_request[origin] then
			ignore_next_request[origin] = nil;
			return true;
		end
		if hold_next_request[origin] then
			hold_next_request[origin] = nil;
			local user = jid_lib.bare(origin.full_jid);
			held_answers[user] = held_answers[user] or {};
			table.insert(held_answers[user], function() answer_history(origin, stanza); end);
			return true;
		end
		answer_history(origin, stanza);
		return true;
	end);

	module:hook("zindle/test-control/hold-history", function(event)
		hold_next_request[event.origin] = true;
		return true;
	end);

	module:hook("zindle/test-control/drop-echo", function(event)
		drop_next_echo[event.origin] = true;
		return true;
	end);

	module:hook("zindle/test-control/ignore-history", function(event)
		ignore_next_request[event.origin] = true;
		return true;
	end);
end
