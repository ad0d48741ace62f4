-- The web host's search page, for the account whose session cookies come with the request
-- (auth-token: a token the service issued and that has not expired; auth-uid: that account's
-- user id); anyone else gets 403.
--   GET /search?q=<text>&t=<tab id>&in=<conversation JID>
-- finds the messages whose body contains the text (case folded) in the account's one-to-one
-- history and in the history of the rooms it may read, newest first; "in" narrows the search
-- to one conversation and "t" (the client's tab) is kept in the page's links. Everything from
-- messages is escaped; web addresses in them become links.
local http_util = require "util.http";
local xml_escape = require "util.stanza".xml_escape;
local jid_lib = require "util.jid";

local web_address = "https?://[^%s<>\"']+";

return function(service)
	local directory = service.directory;
	local store = module:open_store("zindle_chat_history");

	local function cookies_of(request)
		local cookies = {};
		for name, value in (request.headers.cookie or ""):gmatch("([^=;%s]+)=([^;]*)") do
			cookies[name] = value;
		end
		return cookies;
	end

	local function signed_in_account(request)
		local cookies = cookies_of(request);
		local account = service.account_for_token(cookies["auth-token"]);
		if account and cookies["auth-uid"] == account.user then return account; end
		return nil;
	end

	local function name_of(jid)
		local account = service.account_for_jid(jid);
		return account and account.name or jid;
	end

	-- Messages of the account's one-to-one chats whose body holds the folded text.
	local function one_to_one_hits(account, text, hits)
		local node = jid_lib.node(account.jid);
		for key in store:users() do
			local a, b = key:match("^([^+]+)%+([^+]+)$");
			if a == node or b == node then
				for _, message in ipairs(store:get(key) or {}) do
					if message.body:lower():find(text, 1, true) then
						local peer = message.from == account.jid and message.to or message.from;
						table.insert(hits, { conversation = peer; name = name_of(peer);
							sender = name_of(message.from); body = message.body; stamp = message.stamp });
					end
				end
			end
		end
	end

	-- A message body as HTML: the text escaped, web addresses as links.
	local function body_html(body)
		local parts, position = {}, 1;
		while true do
			local first, last = body:find(web_address, position);
			if not first then break; end
			local address = xml_escape(body:sub(first, last));
			table.insert(parts, xml_escape(body:sub(position, first - 1)));
			table.insert(parts, "<a class='external' href='" .. address .. "'>" .. address .. "</a>");
			position = last + 1;
		end
		table.insert(parts, xml_escape(body:sub(position)));
		return table.concat(parts);
	end

	local function search_link(query, tab, conversation)
		local form = { { name = "q"; value = query }, { name = "t"; value = tab } };
		if conversation then table.insert(form, { name = "in"; value = conversation }); end
		return "/search?" .. http_util.formencode(form);
	end

	local function page(title, content)
		return "<!DOCTYPE html>\n<html><head><meta charset='utf-8'><title>" .. xml_escape(title)
			.. "</title></head><body>\n" .. content .. "</body></html>\n";
	end

	local function results_page(query, tab, within, hits)
		local html = { "<h1 id='top'>Results for <span id='query'>" .. xml_escape(query) .. "</span></h1>\n" };
		if within then
			table.insert(html, "<p>In " .. xml_escape(name_of(within)) .. ". <a id='everywhere' href='"
				.. xml_escape(search_link(query, tab)) .. "'>Search everywhere</a></p>\n");
		end
		table.insert(html, "<p id='count'>" .. #hits .. " messages</p>\n");
		for _, hit in ipairs(hits) do
			table.insert(html, "<div class='result'><a class='conversation' href='"
				.. xml_escape(search_link(query, tab, hit.conversation)) .. "'>" .. xml_escape(hit.name) .. "</a> "
				.. "<span class='sender'>" .. xml_escape(hit.sender) .. "</span> "
				.. "<span class='stamp'>" .. xml_escape(hit.stamp) .. "</span>"
				.. "<p class='body'>" .. body_html(hit.body) .. "</p></div>\n");
		end
		table.insert(html, "<p><a id='back-to-top' href='#top'>Back to top</a></p>\n");
		return page("Search", table.concat(html));
	end

	local function search(event)
		local request, response = event.request, event.response;
		response.headers.content_type = "text/html; charset=utf-8";
		response.headers.cache_control = "no-store";
		local account = signed_in_account(request);
		if not account then
			response.status_code = 403;
			return page("Not signed in", "<p>Sign in to search.</p>\n");
		end
		local form = request.url.query and http_util.formdecode(request.url.query) or {};
		if type(form) ~= "table" then form = {}; end
		local query, tab = form.q or "", form.t or "";
		local within = form["in"] ~= "" and form["in"] or nil;
		local hits = {};
		local text = query:lower();
		if text ~= "" then
			one_to_one_hits(account, text, hits);
			module:context(directory.muc_host):fire_event("zindle/search-rooms",
				{ reader = account.jid; text = text; hits = hits; name_of = name_of });
		end
		local shown = {};
		for _, hit in ipairs(hits) do
			if not within or hit.conversation == within then table.insert(shown, hit); end
		end
		table.sort(shown, function(a, b) return a.stamp > b.stamp; end);
		return results_page(query, tab, within, shown);
	end

	module:depends("http");
	module:provides("http", {
		default_path = "/";
		route = { ["GET /search"] = search };
		cors = { enabled = false };
	});
end
