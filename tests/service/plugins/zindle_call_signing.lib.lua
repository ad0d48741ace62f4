-- The call-signing secret the service (user and room hosts alike) shares with the streaming
-- server (docs/call-credentials.md), signing with it and the checks of what it signs. Without zindle_call_signing_secret_file nothing is accepted.
local hashes = require "util.hashes";

return function(service)
	local path = module:get_option_string("zindle_call_signing_secret_file");
	local secret;
	if path then
		local file = io.open(path, "rb");
		if file then
			secret = file:read("a"):match("^%s*(.-)%s*$");
			file:close();
		end
		if not secret or secret == "" then
			module:log("error", "no call-signing secret in %s", path);
			secret = nil;
		end
	end
	local app_id = module:get_option_number("zindle_app_id", 1);

	local function matches(text, signature)
		if not secret or type(signature) ~= "string" then return false; end
		return hashes.equals(hashes.hmac_sha256(secret, text, true), signature);
	end

	local function signed_text(scope_id, user_id, expires, salt)
		return table.concat({ "v1", tostring(app_id), scope_id, user_id, expires, salt }, "\n");
	end

	service.app_id = app_id;

	-- The signature of call credentials for this application; nil without a secret.
	service.sign_call_credentials = function(scope_id, user_id, expires, salt)
		if not secret then return nil; end
		return hashes.hmac_sha256(secret, signed_text(scope_id, tostring(user_id), tostring(expires), salt), true);
	end;

	local function decimal(value)
		return math.type(value) == "integer" and tostring(value) or nil;
	end

	-- True when the call credentials (the decoded authDetails object) are signed for this
	-- application and scope and have not expired.
	service.call_credentials_valid = function(app, scope_id, details)
		if type(details) ~= "table" or tonumber(app) ~= app_id or type(scope_id) ~= "string" then return false; end
		local user_id, expires, salt = decimal(details.userId), decimal(details.expires), details.salt;
		if not user_id or not expires or type(salt) ~= "string" or details.expires <= os.time() then return false; end
		return matches(signed_text(scope_id, user_id, expires, salt), details.signature);
	end;

	-- True when an events upload is signed for this application, its expiry and the checksum
	-- of its body, and has not expired.
	service.events_upload_valid = function(app, expires, signature, body)
		expires = tonumber(expires);
		if tonumber(app) ~= app_id or not expires or math.type(expires) ~= "integer" or expires <= os.time() then
			return false;
		end
		local text = table.concat({ "events", tostring(app_id), tostring(expires), hashes.sha256(body, true) }, "\n");
		return matches(text, signature);
	end;
end
