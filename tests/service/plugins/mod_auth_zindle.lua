-- Sign-in by e-mail address: the SASL user name is the account's e-mail address, which this
-- provider maps to the account (group id "_" user id); credentials stay in the internal
-- hashed store, which this provider wraps. Accounts of the directory are created at load.
local directory = module:require("zindle_directory").load(module:get_option_string("zindle_directory"));

module:depends("auth_internal_hashed");
local inner;
for _, provider in ipairs(module:get_host_items("auth-provider")) do
	if provider.name == "internal_hashed" then inner = provider; end
end
assert(inner, "internal_hashed auth provider not found");

for username, account in pairs(directory.accounts) do
	if inner.user_exists(username) then
		inner.set_password(username, account.password);
	else
		assert(inner.create_user(username, account.password));
	end
end

-- The account for a SASL user name, or nil: only e-mail addresses of the directory sign in.
local function account_for_login(login)
	local account = directory.by_email[login:lower()];
	return account and account.username;
end

-- usermanager replaces a provider's metatable, so the inner functions are copied, not inherited
local provider = { name = "zindle" };
for key, value in pairs(inner) do
	if key ~= "name" then provider[key] = value; end
end

function provider.get_sasl_handler(session)
	local handler = inner.get_sasl_handler(session);
	local profile = handler.profile;
	local wrapped = { nodeprep = false; mechanisms = profile.mechanisms };
	for backend, fn in pairs(profile) do
		if type(fn) == "function" then
			-- every credential look-up takes the e-mail, swaps in the account and records it as
			-- the authenticated user name
			wrapped[backend] = function(sasl, login, ...)
				local username = account_for_login(login);
				if not username then return nil, nil; end
				sasl.username = username;
				return fn(sasl, username, ...);
			end;
		elseif backend ~= "nodeprep" and backend ~= "mechanisms" then
			wrapped[backend] = fn;
		end
	end
	handler.profile = wrapped;
	return handler;
end

module:provides("auth", provider);

-- Test control <set-password password='...'/>: an administrator gives the sender's account a new
-- password; the session goes on until it signs in again.
module:hook("zindle/test-control/set-password", function(event)
	local password = event.command.attr.password;
	if not password or password == "" or not event.origin.username then return; end
	return inner.set_password(event.origin.username, password) and true or nil;
end);
