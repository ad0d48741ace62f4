-- Call credentials of a room's group video: the scope is the room's node.
local jid_lib = require "util.jid";

return function(service)
	local muc = module:depends("muc");
	module:require("zindle_call_credentials").answer_requests(service, function(_, to)
		local room_jid = jid_lib.bare(to);
		return muc.get_room_from_jid(room_jid) and jid_lib.node(room_jid) or nil;
	end);
end
