-- Media credentials for a call (docs/call-credentials.md): a signed-in account asks with an
-- IQ get to the peer's bare JID carrying an empty query in the call namespace; the service
-- answers on the peer's behalf with the scope both sides of the pair share, the asker's user
-- id, an expiry, a fresh salt and the signature the streaming server checks.
--   <iq type='result' from='peer'><query xmlns='…/protocol/tolvio'><app_id/><user_id/>
--     <scope_id/><salt/><expires/><signature/></query></iq>
local st = require "util.stanza";
local id = require "util.id";

return function(service)
	local xmlns = service.ns("/protocol/tolvio");
	local lifetime = module:get_option_number("zindle_call_credentials_lifetime", 12 * 3600);

	local function pair_scope(a, b)
		if a > b then a, b = b, a; end
		return "oto-" .. a .. "-" .. b;
	end

	module:hook("iq-get/bare/" .. xmlns .. ":query", function(event)
		local origin, stanza = event.origin, event.stanza;
		local caller = origin.username and service.directory.accounts[origin.username];
		local peer = service.account_for_jid(stanza.attr.to);
		if not caller or not peer or peer == caller then
			origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
			return true;
		end
		local scope_id = pair_scope(caller.username, peer.username);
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
