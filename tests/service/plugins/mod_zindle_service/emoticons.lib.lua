-- The service's custom emoticons (the directory's "emoticons": path and items): the list on
-- request, and with test control a push of further items to the requesting session.
local st = require "util.stanza";

return function(service)
	local xmlns = service.ns("/protocol/emoticons");
	local emoticons = service.directory.emoticons or { path = "", items = {} };

	local function add_emoticon(stanza, name, item)
		stanza:tag(name):text_tag("path", item.path or ""):text_tag("shortcut", item.shortcut or "")
			:text_tag("w", tostring(item.w or "")):text_tag("h", tostring(item.h or "")):up();
	end

	module:hook("iq-get/self/" .. xmlns .. ":query", function(event)
		local reply = st.reply(event.stanza):tag("query", { xmlns = xmlns });
		reply:text_tag("path", emoticons.path or "");
		for _, item in ipairs(emoticons.items or {}) do add_emoticon(reply, "emoticon", item); end
		event.origin.send(reply);
		return true;
	end);

	-- <push-emoticons><item path='..' shortcut='..' w='..' h='..'/>...</push-emoticons>
	module:hook("zindle/test-control/push-emoticons", function(event)
		local push = st.iq({ type = "set", from = module.host, to = event.origin.full_jid, id = "emoticons-push" })
			:tag("query", { xmlns = xmlns });
		for item in event.command:childtags("item") do add_emoticon(push, "item", item.attr); end
		event.origin.send(push);
		return true;
	end);
end
