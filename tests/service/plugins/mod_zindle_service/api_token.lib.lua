-- The HTTP API token: issued to the signed-in account in its start-up data and on the auth IQ,
-- with its expiry as seconds since 1970. Every issue gives a fresh random token, which the web
-- host's pages accept as the session cookie of that account until it expires.
local st = require "util.stanza";
local id = require "util.id";

return function(service)
	local xmlns = service.ns("/protocol/auth");
	local issued = {}; -- token -> { account = …, expires = seconds since 1970 }

	-- The <token/> element for an account: the directory's token_lifetime (seconds, default one
	-- hour; negative gives a token that has already expired), or its token_expiration text as is.
	function service.token_element(account)
		local expiration = account.token_expiration
			or string.format("%d", os.time() + (account.token_lifetime or 3600));
		local token = id.long();
		issued[token] = { account = account; expires = tonumber(expiration) or 0 };
		return st.stanza("token", { expiration = expiration }):text(token);
	end

	-- The account whose unexpired token this is, or nil.
	function service.account_for_token(token)
		local record = token and issued[token];
		if not record or record.expires <= os.time() then return nil; end
		return record.account;
	end

	service.answer_account_iq("iq-get/host/" .. xmlns .. ":query", function(stanza, account)
		return st.reply(stanza):tag("query", { xmlns = xmlns }):add_child(service.token_element(account));
	end);
end
