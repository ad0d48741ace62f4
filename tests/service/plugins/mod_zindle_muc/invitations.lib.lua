-- Room invitations tell the invitee the room's name, privacy and topic, so a client that does
-- not list the room yet can show it. A message may invite several people at once; the room
-- relays one invitation to each.
local jid_node = require "util.jid".node;
local st = require "util.stanza";

local muc_user = "http://jabber.org/protocol/muc#user";

return function(service)
	local xmlns = service.ns("/protocol/muc#room");

	-- Runs before the room's own handling, which reads only the first invitation of a message.
	module:hook("message/bare", function(event)
		local stanza = event.stanza;
		local x = stanza:get_child("x", muc_user);
		if not x or (stanza.attr.type ~= nil and stanza.attr.type ~= "normal") then
			return;
		end
		local invites = {};
		for invite in x:childtags("invite") do
			invites[#invites + 1] = invite;
		end
		if #invites < 2 then
			return;
		end
		for _, invite in ipairs(invites) do
			local single = st.message({ from = stanza.attr.from, to = stanza.attr.to, type = stanza.attr.type,
				id = stanza.attr.id }):tag("x", { xmlns = muc_user }):add_child(st.clone(invite)):up();
			module:fire_event("message/bare", { origin = event.origin, stanza = single });
		end
		return true;
	end, 10);

	module:hook("muc-invite", function(event)
		local room = event.room;
		local _, topic = room:get_subject();
		event.stanza:tag("x", { xmlns = xmlns })
			:text_tag("name", room:get_name() or jid_node(room.jid))
			:text_tag("privacy", service.privacy_of(room))
			:text_tag("topic", topic or ""):up();
	end, 10);
end
