-- What every handler of our modules gets: the directory and the service's namespaces.
local directory_lib = module:require("zindle_directory");
local st = require "util.stanza";

local function new()
	local root = module:get_option_string("zindle_namespace_root");
	local directory = directory_lib.load(module:get_option_string("zindle_directory"));
	return {
		directory = directory;
		account_for_jid = function(jid) return directory_lib.account_for_jid(directory, jid); end;
		-- namespace of the service made of the root and a path such as "/protocol/hosts"
		ns = function(path) return root .. (path or ""); end;
		test_control = module:get_option_boolean("zindle_test_control", false);
		-- Answers the IQ event with answer(stanza, account) for the signed-in account of the
		-- directory; anyone else is refused.
		answer_account_iq = function(event_name, answer)
			module:hook(event_name, function(event)
				local origin, stanza = event.origin, event.stanza;
				local account = origin.username and directory.accounts[origin.username];
				if account then
					origin.send(answer(stanza, account));
				else
					origin.send(st.error_reply(stanza, "auth", "forbidden"));
				end
				return true;
			end);
		end;
	};
end

-- Runs each named handler library of the calling module with the shared context.
local function load_handlers(names)
	local service = new();
	for _, name in ipairs(names) do
		module:require(name)(service);
	end
	return service;
end

return { load_handlers = load_handlers };
