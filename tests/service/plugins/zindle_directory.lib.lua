-- The service's directory of accounts and rooms, read once from the JSON file named by
-- the "zindle_directory" option. Shared by the auth provider and the service modules.
-- A directory without "www_host" has the service's own web host ("zindle_web_host").
local json = require "util.json";
local jid_split = require "util.jid".split;

local function read_file(path)
	local file, err = io.open(path, "r");
	if not file then error("cannot read directory " .. tostring(path) .. ": " .. tostring(err)); end
	local text = file:read("*a");
	file:close();
	return assert(json.decode(text), "directory is not valid JSON");
end

local function load(path)
	local data = read_file(path);
	local directory = {
		domain = data.domain;
		muc_host = data.muc_host;
		api_host = data.api_host;
		www_host = data.www_host or module:get_option_string("zindle_web_host");
		send_hosts = data.send_hosts ~= false;   -- false: the hosts go out only on test control
		emoticons = data.emoticons;   -- path and items of the custom emoticons
		accounts = {};        -- account name (group_user) -> record
		by_email = {};        -- lower-case e-mail -> record
		rooms = {};           -- list in file order
		room_by_jid = {};     -- room bare JID -> record
	};
	for _, account in ipairs(data.accounts or {}) do
		account.username = account.group .. "_" .. account.user;
		account.jid = account.username .. "@" .. data.domain;
		directory.accounts[account.username] = account;
		directory.by_email[account.email:lower()] = account;
	end
	for _, room in ipairs(data.rooms or {}) do
		room.jid = room.node .. "@" .. data.muc_host;
		table.insert(directory.rooms, room);
		directory.room_by_jid[room.jid] = room;
	end
	return directory;
end

local function account_for_jid(directory, jid)
	local node, host = jid_split(jid);
	if host ~= directory.domain or not node then return nil; end
	return directory.accounts[node];
end

return { load = load; account_for_jid = account_for_jid };
