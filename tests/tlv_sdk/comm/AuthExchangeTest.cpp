#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tlv_sdk/src/client/core/comm/AuthExchange.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

namespace tlv::comm::test {
namespace {

ServerMessage rejection(AuthResponse::AuthResult result, std::optional<std::int32_t> reason) {
    ServerMessage reply;
    reply.set_type(ServerMessage::AUTH_RESPONSE);
    reply.mutable_authresponse()->set_result(result);
    if (reason) {
        reply.mutable_authresponse()->set_errorcode(*reason);
    }
    return reply;
}

struct RejectionCase {
    AuthResponse::AuthResult result;
    std::optional<std::int32_t> reason;
    std::int32_t code;
    const char* message;
};

const RejectionCase kRejections[] = {
    {AuthResponse::AUTH_ERROR_1, 6001, 2004,
     "Failed to authenticate. The streamer rejected the auth request  as unsupported one. "
     "Probably you are using an outdated SDK. Please obtain the latest SDK from "
     "https://www.tolvio.example/get_sdk"},
    {AuthResponse::AUTH_ERROR_1, 6003, 2011,
     "Failed to authenticate. Plug-in version not supported by the streaming server.Are you "
     "using beta plug-in with stable streamer?"},
    {AuthResponse::AUTH_ERROR_2, 6005, 2003,
     "Failed to authenticate. The expiry timestamp given indicates an expired authentication "
     "signature. Generate new one"},
    {AuthResponse::AUTH_ERROR_1, 6006, 2003,
     "Failed to authenticate. Application with given id was not recognized. Check your API key "
     "credentials"},
    {AuthResponse::AUTH_ERROR_1, 6007, 2003,
     "Failed to authenticate. Invalid signature. Make sure that you're calculating the "
     "authentication signature correctly"},
    {AuthResponse::AUTH_ERROR_1, 6002, 2007, "Failed to authenticate. "},
    {AuthResponse::AUTH_ERROR_2, 0, 2007, "Failed to authenticate. "},
    {AuthResponse::AUTH_ERROR_1, std::nullopt, 2007, "Failed to authenticate. "},
};

TEST(AuthReply, StreamerReasonsMapToEngineErrors) {
    for (const RejectionCase& c : kRejections) {
        SCOPED_TRACE(c.reason.value_or(-1));
        try {
            checkAuthReply(rejection(c.result, c.reason));
            ADD_FAILURE() << "rejection accepted";
        } catch (const CommunicationException& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(AuthReply, AcceptedReplyNeedsNoErrorCode) {
    const ServerMessage reply = rejection(AuthResponse::AUTH_OK, std::nullopt);
    EXPECT_EQ(&checkAuthReply(reply), &reply.authresponse());
}

TEST(AuthReply, ReplyOfAnotherTypeIsAProtocolError) {
    ServerMessage reply;
    reply.set_type(ServerMessage::MEDIA_EVENT);
    try {
        checkAuthReply(reply);
        FAIL() << "media event taken for an auth response";
    } catch (const CommunicationException& error) {
        EXPECT_EQ(error.code(), 2007);
        EXPECT_STREQ(error.what(),
                     "Got Internal system error - invalid message type, expected auth response and "
                     "got: 4");
    }
}

AuthResponse acceptedResponse() {
    AuthResponse response;
    response.set_result(AuthResponse::AUTH_OK);
    response.mutable_firstlinkcandidate()->set_address("192.0.2.10");
    response.mutable_firstlinkcandidate()->set_port(3478);
    response.mutable_secondlinkcandidate()->set_address("2001:db8::10");
    response.mutable_secondlinkcandidate()->set_port(3479);
    response.mutable_firstlinkice()->set_ufrag("sa");
    response.mutable_firstlinkice()->set_pwd("spa");
    response.mutable_secondlinkice()->set_ufrag("sv");
    response.mutable_secondlinkice()->set_pwd("spv");
    response.set_fingerprint("sha-256 01:02");
    return response;
}

TEST(ServerEndpoints, BothLinksFromTheAcceptedReply) {
    auto identity = std::make_shared<const netio::TlsIdentity>();
    const std::weak_ptr<const netio::TlsIdentity> watched = identity;
    const auto links = serverEndpointDescriptions(acceptedResponse(), {"ca", "cpa", "", ""},
                                                  {"cv", "cpv", "", ""}, identity);
    identity.reset();
    EXPECT_FALSE(watched.expired()) << "the links keep the identity alive";
    EXPECT_EQ(links[0].endpoint.address().to_string(), "192.0.2.10");
    EXPECT_EQ(links[0].endpoint.port(), 3478);
    EXPECT_EQ(links[0].iceCredentials.localUserFragment, "ca");
    EXPECT_EQ(links[0].iceCredentials.localPassword, "cpa");
    EXPECT_EQ(links[0].iceCredentials.remoteUserFragment, "sa");
    EXPECT_EQ(links[0].iceCredentials.remotePassword, "spa");
    EXPECT_EQ(links[0].iceCredentials.expectedUserName, "ca:sa");
    EXPECT_EQ(links[1].endpoint.address().to_string(), "2001:db8::10");
    EXPECT_EQ(links[1].endpoint.port(), 3479);
    EXPECT_EQ(links[1].iceCredentials.localUserFragment, "cv");
    EXPECT_EQ(links[1].iceCredentials.remotePassword, "spv");
    for (const auto& link : links) {
        EXPECT_TRUE(link.iceControlling);
        EXPECT_EQ(link.identity, watched.lock());
        EXPECT_EQ(link.remoteFingerprint, "sha-256 01:02");
    }
}

TEST(ServerEndpoints, OnlyTheExactRoleActiveLeavesTheHandshakeToTheServer) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"active", false}, {"ACTIVE", true}, {"active ", true},
        {"passive", true}, {"", true},       {std::nullopt, true}};
    for (const auto& [role, dtlsActive] : cases) {
        AuthResponse response = acceptedResponse();
        if (role) {
            response.set_setuprole(*role);
        }
        const auto links = serverEndpointDescriptions(response, {}, {}, nullptr);
        EXPECT_EQ(links[0].dtlsActive, dtlsActive) << role.value_or("(none)");
        EXPECT_EQ(links[1].dtlsActive, dtlsActive) << role.value_or("(none)");
    }
}

TEST(ServerEndpoints, CandidateMustBeAnIpLiteralWithAPort) {
    const std::pair<const char*, std::int32_t> refused[] = {
        {"streamer.example.com", 3478}, {"", 3478}, {"192.0.2.10", 65536}, {"192.0.2.10", -1}};
    for (const auto& [address, port] : refused) {
        AuthResponse response = acceptedResponse();
        response.mutable_secondlinkcandidate()->set_address(address);
        response.mutable_secondlinkcandidate()->set_port(port);
        try {
            serverEndpointDescriptions(response, {}, {}, nullptr);
            ADD_FAILURE() << address << ":" << port << " accepted";
        } catch (const CommunicationException& error) {
            EXPECT_EQ(error.code(), 2007);
        }
    }
}

}  // namespace
}  // namespace tlv::comm::test
