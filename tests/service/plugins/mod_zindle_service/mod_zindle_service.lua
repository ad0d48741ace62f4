-- The service's side of the client's XMPP additions on the user host. Each concern is a
-- handler library in this folder; a new service IQ is a new handler added to this list.
module:require("zindle_service_context").load_handlers({
	"hosts";          -- service host names pushed before the client is connected
	"stamp";          -- own elements stripped from client stanzas; service stamp and real sender added
	"roster";         -- group roster with mention names and mobile kinds
	"api_token";      -- HTTP API token on the auth IQ (and for the start-up data)
	"startup";        -- the account's start-up data
	"emoticons";      -- custom emoticons, and pushes of more on test control
	"profile";        -- profiles of the accounts
	"deliver";        -- test control: messages a server should not let through
	"one_to_one";     -- one-to-one history, echo copies and calls to users without a session
	"search_page";    -- the web host's search page over the one-to-one and room history
	"zindle_call_signing"; -- checks of what the call-signing secret signs, and signing
	"call_credentials"; -- signed media credentials for a call between two accounts
	"streamer_resolver"; -- the web host's streamer resolver and events tracking endpoint
	"test_control";   -- lets tests make the service act (only with zindle_test_control)
});
