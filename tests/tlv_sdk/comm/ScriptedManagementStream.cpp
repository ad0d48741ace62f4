#include "tests/tlv_sdk/comm/ScriptedManagementStream.h"

#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::comm {

void ScriptedManagementStream::connect(const std::string &toHost, int toPort)
{
    host = toHost;
    port = toPort;
    if (connectFailure)
        connectFailure();
}

ServerMessage ScriptedManagementStream::authenticate(const ClientMessage &sentRequest, unsigned int timeout)
{
    request = sentRequest;
    timeoutMs = timeout;
    if (authenticateFailure)
        authenticateFailure();
    return reply;
}

void ScriptedManagementStream::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++closes;
    closed_ = true;
}

void ScriptedManagementStream::sendMessage(const ClientMessage &message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        throw CommunicationException("Cannot process the request as the management link is not connected",
                                     error_code::kManagementProtocolError);
    sent_.push_back(message);
}

std::vector<ClientMessage> ScriptedManagementStream::sent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

ServerMessage acceptedReply()
{
    ServerMessage reply;
    reply.set_type(ServerMessage::AUTH_RESPONSE);
    AuthResponse &response = *reply.mutable_authresponse();
    response.set_result(AuthResponse::AUTH_OK);
    response.mutable_firstlinkcandidate()->set_address("127.0.0.1");
    response.mutable_firstlinkcandidate()->set_port(40000);
    response.mutable_secondlinkcandidate()->set_address("::1");
    response.mutable_secondlinkcandidate()->set_port(40001);
    response.mutable_firstlinkice()->set_ufrag("srvA");
    response.mutable_firstlinkice()->set_pwd("server-audio-password");
    response.mutable_secondlinkice()->set_ufrag("srvV");
    response.mutable_secondlinkice()->set_pwd("server-video-password");
    response.set_fingerprint("sha-256 AB:CD");
    response.set_audiossrc(11);
    response.set_videossrc(12);
    response.set_videolowssrc(13);
    response.set_screenssrc(14);
    return reply;
}

}  // namespace tlv::comm
