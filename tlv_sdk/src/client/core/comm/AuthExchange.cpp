#include "tlv_sdk/src/client/core/comm/AuthExchange.h"

#include "tlv_sdk/src/client/core/comm/CandidateEndpoint.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::comm {

namespace {

constexpr const char* kSdkDownloadPage = "https://www.tolvio.example/get_sdk";

void setLocalCredentials(const netio::IceCredentials& credentials, IceCredentials& message) {
    message.set_ufrag(credentials.localUserFragment);
    message.set_pwd(credentials.localPassword);
}

std::string rejectionExplanation(std::int32_t streamerReason) {
    switch (streamerReason) {
    case error_code::kStreamerAuthUnsupported:
        return std::string(
                   "The streamer rejected the auth request  as unsupported one. "
                   "Probably you are using an outdated SDK. Please obtain the "
                   "latest SDK from ") +
               kSdkDownloadPage;
    case error_code::kStreamerVersionUnsupported:
        return "Plug-in version not supported by the streaming server.Are you using beta "
               "plug-in with stable streamer?";
    case error_code::kStreamerSignatureExpired:
        return "The expiry timestamp given indicates an expired authentication signature. "
               "Generate new one";
    case error_code::kStreamerUnknownApplication:
        return "Application with given id was not recognized. Check your API key credentials";
    case error_code::kStreamerInvalidSignature:
        return "Invalid signature. Make sure that you're calculating the authentication "
               "signature correctly";
    default:
        return "";
    }
}

MediaEndpointDescription serverEndpoint(const AuthResponse& response,
                                        const IceLiteCandidate& candidate,
                                        const netio::IceCredentials& local,
                                        const IceCredentials& remote,
                                        const std::shared_ptr<const netio::TlsIdentity>& identity) {
    MediaEndpointDescription description;
    description.iceCredentials = local;
    description.iceCredentials.setRemote(remote.ufrag(), remote.pwd());
    description.endpoint = candidateEndpoint(candidate);
    description.iceControlling = true;
    description.identity = identity;
    description.remoteFingerprint = response.fingerprint();
    // Exact comparison: any other text, or none, leaves the handshake to this client.
    description.dtlsActive = response.setuprole() != "active";
    return description;
}

}  // namespace

ClientMessage buildAuthRequestMessage(const AuthRequestContents& contents) {
    ClientMessage message;
    message.set_type(ClientMessage::AUTH_REQUEST);
    AuthRequest& request = *message.mutable_authrequest();
    request.set_autopublishaudio(contents.autopublishAudio);
    request.set_autopublishvideo(contents.autopublishVideo);
    request.set_version(contents.version);
    request.set_clientflag7(true);
    request.set_clientflag8(true);

    AuthDetails& details = *request.mutable_authdetails();
    details.set_scopeid(contents.scopeId);
    details.set_userid(contents.userId);
    details.set_appid(contents.appId);
    details.set_expires(contents.expires);
    details.set_salt(contents.salt);
    details.set_signature(contents.signature);

    request.set_clientvalue11(1);
    request.set_authrandom(contents.authRandom);
    request.set_clientflag17(false);
    setLocalCredentials(contents.firstLinkIce, *request.mutable_firstlinkice());
    setLocalCredentials(contents.secondLinkIce, *request.mutable_secondlinkice());
    request.set_fingerprint(contents.fingerprint);
    request.set_streamerendpoint(contents.streamerHost + ":" +
                                 std::to_string(contents.streamerPort));
    request.set_userdevice(contents.userDevice);
    return message;
}

const AuthResponse& checkAuthReply(const ServerMessage& reply) {
    if (reply.type() != ServerMessage::AUTH_RESPONSE) {
        const std::string text =
            "Got Internal system error - invalid message type, expected auth response and got: " +
            std::to_string(reply.type());
        TLV_LOG_ERROR(text);
        throw CommunicationException(text, error_code::kManagementProtocolError);
    }
    const AuthResponse& response = reply.authresponse();
    if (response.result() != AuthResponse::AUTH_OK) {
        TLV_LOG_ERROR(
            "Failed to authenticate on the streamer. Error code is: " << response.errorcode());
        throw authenticationFailure(response.errorcode(),
                                    rejectionExplanation(response.errorcode()));
    }
    return response;
}

std::array<MediaEndpointDescription, 2> serverEndpointDescriptions(
    const AuthResponse& response, const netio::IceCredentials& firstLinkLocal,
    const netio::IceCredentials& secondLinkLocal, const std::shared_ptr<const netio::TlsIdentity>& identity) {
    return {serverEndpoint(response, response.firstlinkcandidate(), firstLinkLocal,
                           response.firstlinkice(), identity),
            serverEndpoint(response, response.secondlinkcandidate(), secondLinkLocal,
                           response.secondlinkice(), identity)};
}

}  // namespace tlv::comm
