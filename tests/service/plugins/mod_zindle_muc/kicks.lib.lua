-- The rooms are non-anonymous, so a kicked occupant learns who kicked them: the actor's bare
-- JID goes into the actor element of the kicked occupant's own unavailable presence (the room
-- names only the actor's nick there, or nobody when occupants kick themselves).
local jid_bare = require "util.jid".bare;
local st = require "util.stanza";

return function(service)
	local muc_user_xmlns = "http://jabber.org/protocol/muc#user";
	local actors = {}; -- occupant JID -> bare JID of who kicked it

	module:hook("muc-pre-set-role", function(event)
		if event.role == nil and type(event.actor) == "string" then
			actors[event.occupant.nick] = jid_bare(event.actor);
		end
	end);

	-- the room builds these children without a namespace of their own
	local function child(parent, name, attr, value)
		for _, tag in ipairs(parent and parent.tags or {}) do
			if tag.name == name and (not attr or tag.attr[attr] == value) then return tag; end
		end
	end

	local function fill_in_actor(event)
		local stanza = event.stanza;
		local actor_jid = actors[stanza.attr.from];
		if stanza.attr.type ~= "unavailable" or not actor_jid then return; end
		local x = stanza:get_child("x", muc_user_xmlns);
		local item = child(x, "item");
		-- only the kicked occupant's own presence (status 110)
		if not item or not child(x, "status", "code", "110") then return; end
		actors[stanza.attr.from] = nil;
		local actor = child(item, "actor");
		if not actor then
			actor = st.stanza("actor");
			item:add_direct_child(actor);
		end
		actor.attr.jid = actor.attr.jid or actor_jid;
	end

	-- The user's host may come up after the room host.
	local domain = service.directory.domain;
	local watching = false;
	local function watch()
		if watching or not prosody.hosts[domain] then return; end
		watching = true;
		module:context(domain):hook("presence/full", fill_in_actor, 10);
	end
	watch();
	module:hook_global("host-activated", function(host)
		if host == domain then watch(); end
	end);
end
