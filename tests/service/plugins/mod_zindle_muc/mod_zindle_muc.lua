-- The service's side of the client's room additions on the room host, one handler library
-- per concern.
module:require("zindle_service_context").load_handlers({
	"rooms";            -- the directory's rooms, their privacy in occupant presences, service lines
	"room_directory";   -- disco#items of the node "Rooms" with the directory's extra attributes, pushes
	"room_admin";       -- rename, archive, guest access, privacy, destroy; rooms made by clients
	"kicks";            -- the kicker's JID in the kicked occupant's presence
	"room_history";     -- the rooms' history, on join and page by page
	"history_marker";   -- marks the end of the join-time history
	"invitations";      -- room name, privacy and topic in invitations
	"shared_items";     -- files and links shared in rooms, listed to the sidebar queries
	"zindle_call_signing";   -- signing with the call-signing secret
	"room_call_credentials"; -- signed media credentials for a room's group video
});
