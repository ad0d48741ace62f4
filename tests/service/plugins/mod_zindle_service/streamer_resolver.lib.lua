-- The web host's streamer resolver and events tracking endpoint (docs/streamer-resolver.md):
--   GET /resolve_streamer.do?appId=&scopeId=&version=&authDetails=[&reconnect=true&streamer=]
--     answers the streamer of the scope, its auxiliary endpoint and the TURN servers, for
--     signed call credentials; anyone else gets 403. Every query is appended, one a line, to the
--     requests file, so that tests see what a client asked.
--   POST /track_events.do?signature=&expires=&appId=
--     appends the signed event lines to the service's events file and answers 204; 403 otherwise.
local http_util = require "util.http";
local json = require "util.json";

return function(service)
	local streamer = module:get_option_string("zindle_streamer_endpoint", "127.0.0.1:4443");
	local aux_endpoint = module:get_option_string("zindle_streamer_aux_endpoint");
	local turn_file = module:get_option_string("zindle_turn_servers_file");
	local events_file = module:get_option_string("zindle_events_file");
	local requests_file = module:get_option_string("zindle_resolver_requests_file");

	-- Read anew for every answer: the TURN server may start after the service.
	local function turn_servers()
		if not turn_file then return nil; end
		local file = io.open(turn_file, "rb");
		if not file then return nil; end
		local servers = json.decode(file:read("a"));
		file:close();
		return servers;
	end

	local function query_of(request)
		local form = request.url.query and http_util.formdecode(request.url.query);
		return type(form) == "table" and form or {};
	end

	local function note_request(query)
		local file = requests_file and io.open(requests_file, "ab");
		if not file then return; end
		file:write((query or ""), "\n");
		file:close();
	end

	local function resolve(event)
		local request, response = event.request, event.response;
		response.headers.cache_control = "no-store";
		note_request(request.url.query);
		local form = query_of(request);
		local details = form.authDetails and json.decode(form.authDetails);
		if not service.call_credentials_valid(form.appId, form.scopeId, details) then
			response.status_code = 403;
			return "";
		end
		response.headers.content_type = "application/json";
		return json.encode({ endpoint = streamer; auxEndpoint = aux_endpoint; turnServers = turn_servers() });
	end

	local function track(event)
		local request, response = event.request, event.response;
		local form = query_of(request);
		local body = request.body or "";
		if not events_file or not service.events_upload_valid(form.appId, form.expires, form.signature, body) then
			response.status_code = 403;
			return "";
		end
		local file = io.open(events_file, "ab");
		if not file then
			response.status_code = 500;
			return "";
		end
		file:write(body);
		file:close();
		response.status_code = 204;
		return "";
	end

	module:depends("http");
	module:provides("http", {
		name = "streamer";
		default_path = "/";
		route = { ["GET /resolve_streamer.do"] = resolve; ["POST /track_events.do"] = track };
		cors = { enabled = false };
	});
end
