-- Media credentials for a call (docs/call-credentials.md): a signed-in account of the directory
-- asks with an IQ get carrying an empty query in the call namespace, addressed to the peer's
-- bare JID or to a room; the host answers on that JID's behalf with the scope the caller joins,
-- the caller's user id, an expiry, a fresh salt and the signature the streaming server checks.
--   <iq type='result' from='peer or room'><query xmlns='…/protocol/tolvio'><app_id/><user_id/>
--     <scope_id/><salt/><expires/><signature/></query></iq>
-- Needs the zindle_call_signing handler loaded before it.
local st = require "util.stanza";
local id = require "util.id";

-- scope_of(caller account, addressed bare JID) names the scope, or nil when there is none.
-- After the test-control command ignore_command (when given), the sender's next request stays
-- unanswered, as an answer still on its way.
local function answer_requests(service, scope_of, ignore_command)
	local xmlns = service.ns("/protocol/tolvio");
	local lifetime = module:get_option_number("zindle_call_credentials_lifetime", 12 * 3600);
	local ignore_next_request = {}; -- session -> true

	if ignore_command then
		module:hook("zindle/test-control/" .. ignore_command, function(event)
			ignore_next_request[event.origin] = true;
			return true;
		end);
	end

	module:hook("iq-get/bare/" .. xmlns .. ":query", function(event)
		local origin, stanza = event.origin, event.stanza;
		if ignore_next_request[origin] then
			ignore_next_request[origin] = nil;
			return true;
		end
		local caller = service.account_for_jid(stanza.attr.from or "");
		local scope_id = caller and scope_of(caller, stanza.attr.to);
		if not scope_id then
			origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
			return true;
		end
		local user_id = math.tointeger(tonumber(caller.user));
		local expires = os.time() + lifetime;
		local salt = id.long();
		local signature = user_id and service.sign_call_credentials(scope_id, user_id, expires, salt);
		if not signature then
			origin.send(st.error_reply(stanza, "cancel", "service-unavailable", "Calls are not set up on this service."));
			return true;
		end
		origin.send(st.reply(stanza):tag("query", { xmlns = xmlns })
			:text_tag("app_id", tostring(service.app_id))
			:text_tag("user_id", tostring(user_id))
			:text_tag("scope_id", scope_id)
			:text_tag("salt", salt)
			:text_tag("expires", tostring(expires))
			:text_tag("signature", signature));
		return true;
	end);
end

return { answer_requests = answer_requests };
