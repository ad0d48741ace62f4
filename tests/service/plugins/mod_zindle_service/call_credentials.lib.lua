-- Call credentials of two accounts: both get the scope of their pair. Test control:
-- <ignore-call-credentials/> leaves the sender's next request unanswered.
return function(service)
	module:require("zindle_call_credentials").answer_requests(service, function(caller, to)
		local peer = service.account_for_jid(to);
		if not peer or peer == caller then return nil; end
		local a, b = caller.username, peer.username;
		if a > b then a, b = b, a; end
		return "oto-" .. a .. "-" .. b;
	end, "ignore-call-credentials");
end
