#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"
#include "tlv_sdk/src/client/core/comm/StdStreamerCommunicator.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/TaskProcessor.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tests/tlv_sdk/comm/ScriptedManagementStream.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <mutex>

namespace tlv::comm {
namespace {

using ::tlv::test::codeOf;

// Remembers every call, in order, as text.
class RecordingListener : public StreamerEventListener {
public:
    void onConnectionLost(int code, const std::string &message) override
    {
        add("lost " + std::to_string(code) + " " + message);
    }
    void onUserConnectionChanged(const logic::UserEvent &user) override
    {
        add("connection " + std::to_string(user.userId) + (user.isConnected ? " in" : " out") +
            (user.audioPublished ? " audio" : ""));
    }
    void onUserMediaChanged(const logic::UserEvent &user) override
    {
        add("media " + std::to_string(user.userId) + (user.isConnected ? " in" : " out") +
            (user.videoPublished ? " video" : ""));
    }
    void onEnableP2P(const MediaEndpointDescription &peer, int link) override
    {
        std::ostringstream text;
        text << "p2p " << link << " " << peer.endpoint << (peer.iceControlling ? " controlling" : "");
        add(text.str());
    }
    void onDisableP2P() override { add("p2p off"); }
    void onMediaEvent(const MediaEventInfo &event) override { add("media event " + std::to_string(event.type)); }
    void onMessage(std::int64_t sender, const std::string &data) override
    {
        add("message " + std::to_string(sender) + " " + data);
    }
    void onRemoteMediaFailure(const RemoteMediaFailure &failure) override
    {
        add("failure " + std::to_string(failure.userId) + (failure.active ? " active " : " ended ") +
            std::to_string(failure.mediaType));
    }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void add(std::string call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class CommunicatorTest : public ::testing::Test {
protected:
    CommunicatorTest()
    {
        description.scopeId = "scope-1";
        description.autopublishAudio = true;
        description.autopublishVideo = false;
        description.authDetails = {77, 5, 1700000000, "salt-5", "secret-signature-value"};
        description.streamerHost = "streamer.test";
        description.streamerPort = 8443;
        description.connectionTimeout = 1234;
        description.userDevice = "Desk";
        stream->reply = acceptedReply();
        communicator->setEventListener(listener);
        communicator->setTlsIdentity(identity);
    }
    ~CommunicatorTest() override
    {
        communicator.reset();
        processor->stop(false);
    }

    AuthResult connect() { return communicator->connect(description, {"127.0.0.1", 9443}); }

    // Runs everything queued on the processor so far.
    void drain()
    {
        std::promise<void> done;
        processor->post([&done]() { done.set_value(); });
        done.get_future().wait();
    }

    ServerMessage userEvent(UserEvent::UserEventType type)
    {
        ServerMessage message;
        message.set_type(ServerMessage::USER_EVENT);
        message.mutable_userevent()->set_type(type);
        message.mutable_userevent()->set_userid(9);
        return message;
    }

    logic::ConnectionDescription description;
    std::shared_ptr<const netio::TlsIdentity> identity = std::make_shared<netio::TlsIdentity>();
    std::shared_ptr<utils::TaskProcessor> processor = std::make_shared<utils::TaskProcessor>("test scope");
    std::shared_ptr<ScriptedManagementStream> stream = std::make_shared<ScriptedManagementStream>();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<StdStreamerCommunicator> communicator =
        std::make_shared<StdStreamerCommunicator>(processor, [this]() { return stream; });
};

TEST_F(CommunicatorTest, NonPositiveTimeoutsAreRefusedBeforeConnecting)
{
    for (const int timeoutMs : {0, -1, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(timeoutMs);
        description.connectionTimeout = timeoutMs;
        EXPECT_EQ(codeOf([this]() { connect(); }), error_code::kInvalidArgument);
        EXPECT_EQ(stream->port, 0);
    }
}

TEST_F(CommunicatorTest, AuthenticationRequestCarriesEveryField)
{
    connect();
    EXPECT_EQ(stream->host, "127.0.0.1");
    EXPECT_EQ(stream->port, 9443);
    EXPECT_EQ(stream->timeoutMs, 1234u);
    ASSERT_EQ(stream->request.type(), ClientMessage::AUTH_REQUEST);
    const AuthRequest &request = stream->request.authrequest();
    EXPECT_TRUE(request.has_autopublishaudio() && request.autopublishaudio());
    EXPECT_TRUE(request.has_autopublishvideo() && !request.autopublishvideo());
    EXPECT_EQ(request.version(), utils::getClientVersion());
    EXPECT_TRUE(request.clientflag7());
    EXPECT_TRUE(request.clientflag8());
    EXPECT_EQ(request.clientvalue11(), 1);
    EXPECT_EQ(request.authrandom().size(), 16u);
    EXPECT_TRUE(request.has_clientflag17() && !request.clientflag17());
    EXPECT_EQ(request.fingerprint(), identity->fingerprint);
    EXPECT_EQ(request.streamerendpoint(), "streamer.test:8443");
    EXPECT_EQ(request.userdevice(), "Desk");
    EXPECT_FALSE(request.has_thirdlinkice());
    EXPECT_FALSE(request.has_clienttext25());

    const AuthDetails &details = request.authdetails();
    EXPECT_EQ(details.scopeid(), "scope-1");
    EXPECT_EQ(details.userid(), 5);
    EXPECT_EQ(details.appid(), 77);
    EXPECT_EQ(details.expires(), 1700000000);
    EXPECT_EQ(details.salt(), "salt-5");
    EXPECT_EQ(details.signature(), "secret-signature-value");

    for (const IceCredentials *ice : {&request.firstlinkice(), &request.secondlinkice()}) {
        EXPECT_EQ(ice->ufrag().size(), 16u);
        EXPECT_EQ(ice->pwd().size(), 24u);
    }
    EXPECT_NE(request.firstlinkice().ufrag(), request.secondlinkice().ufrag());
}

TEST_F(CommunicatorTest, AcceptedReplyDescribesBothLinks)
{
    const AuthResult result = connect();
    EXPECT_EQ(result.ssrcs, (std::array<std::uint32_t, 4>{11, 12, 13, 14}));
    EXPECT_EQ(result.audioLink.endpoint.address().to_string(), "127.0.0.1");
    EXPECT_EQ(result.audioLink.endpoint.port(), 40000);
    EXPECT_EQ(result.videoLink.endpoint.address().to_string(), "::1");
    EXPECT_EQ(result.videoLink.endpoint.port(), 40001);
    const AuthRequest &request = stream->request.authrequest();
    EXPECT_EQ(result.audioLink.iceCredentials.localPassword, request.firstlinkice().pwd());
    EXPECT_EQ(result.audioLink.iceCredentials.remotePassword, "server-audio-password");
    EXPECT_EQ(result.videoLink.iceCredentials.localUserFragment, request.secondlinkice().ufrag());
    EXPECT_EQ(result.videoLink.iceCredentials.remoteUserFragment, "srvV");
    EXPECT_TRUE(result.audioLink.iceControlling);
    EXPECT_EQ(result.videoLink.remoteFingerprint, "sha-256 AB:CD");
    EXPECT_EQ(result.audioLink.identity, identity);
    EXPECT_TRUE(result.audioLink.dtlsActive);
    EXPECT_EQ(communicator->state(), CommunicatorState::Connected);
}

TEST_F(CommunicatorTest, ReplyTable)
{
    struct Case {
        const char *name;
        std::function<void(ServerMessage &)> change;
        int code;
        const char *text;
    };
    auto refused = [](int reason) {
        return [reason](ServerMessage &reply) {
            reply.mutable_authresponse()->set_result(AuthResponse::AUTH_ERROR_2);
            reply.mutable_authresponse()->set_errorcode(reason);
        };
    };
    const Case cases[] = {
        {"accepted", [](ServerMessage &) {}, 0, ""},
        {"6001", refused(6001), 2004, "Failed to authenticate. The streamer rejected the auth request  as unsupported"},
        {"6003", refused(6003), 2011, "Failed to authenticate. Plug-in version not supported"},
        {"6005", refused(6005), 2003, "Failed to authenticate. The expiry timestamp"},
        {"6006", refused(6006), 2003, "Failed to authenticate. Application with given id"},
        {"6007", refused(6007), 2003, "Failed to authenticate. Invalid signature"},
        {"other reason", refused(6999), 2007, "Failed to authenticate. "},
        {"no reason", refused(0), 2007, "Failed to authenticate. "},
        {"wrong type", [](ServerMessage &reply) { reply.set_type(ServerMessage::USER_EVENT); }, 2007,
         "Got Internal system error - invalid message type, expected auth response and got: 3"},
        {"candidate not an address",
         [](ServerMessage &reply) { reply.mutable_authresponse()->mutable_firstlinkcandidate()->set_address("a.b"); },
         2007, "Invalid media endpoint address"},
    };
    for (const Case &c : cases) {
        stream = std::make_shared<ScriptedManagementStream>();
        stream->reply = acceptedReply();
        c.change(stream->reply);
        auto fresh = std::make_shared<StdStreamerCommunicator>(processor, [this]() { return stream; });
        try {
            fresh->connect(description, {"127.0.0.1", 9443});
            EXPECT_EQ(c.code, 0) << c.name;
            EXPECT_EQ(fresh->state(), CommunicatorState::Connected) << c.name;
        } catch (const CommunicationException &error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
            EXPECT_EQ(std::string(error.what()).rfind(c.text, 0), 0u) << c.name << ": " << error.what();
            EXPECT_EQ(fresh->state(), CommunicatorState::Idle) << c.name;
        }
    }
}

TEST_F(CommunicatorTest, DtlsRoleFollowsExactlyActive)
{
    const std::pair<const char *, bool> cases[] = {
        {"active", false}, {"ACTIVE", true}, {"active ", true}, {"passive", true}, {"", true}};
    for (const auto &[role, dtlsActive] : cases) {
        stream->reply.mutable_authresponse()->set_setuprole(role);
        const AuthResult result = connect();
        EXPECT_EQ(result.audioLink.dtlsActive, dtlsActive) << role;
        EXPECT_EQ(result.videoLink.dtlsActive, dtlsActive) << role;
    }
}

TEST_F(CommunicatorTest, LinkFailuresPropagateWithTheirCodes)
{
    stream->connectFailure = []() { throw CommunicationException("no link", error_code::kManagementConnectTimeout); };
    EXPECT_EQ(codeOf([this]() { connect(); }), 2002);
    stream->connectFailure = nullptr;
    stream->authenticateFailure = []() {
        throw CommunicationException("Failed to receive auth response", error_code::kNoAuthenticationResponse);
    };
    EXPECT_EQ(codeOf([this]() { connect(); }), 2004);
    EXPECT_EQ(communicator->state(), CommunicatorState::Idle);
}

TEST_F(CommunicatorTest, UserEventsReachTheListener)
{
    connect();
    ServerMessage joined = userEvent(UserEvent::USER_CONNECTION);
    joined.mutable_userevent()->set_isconnected(true);
    joined.mutable_userevent()->set_audiopublished(true);
    ServerMessage left = userEvent(UserEvent::USER_CONNECTION);
    left.mutable_userevent()->set_audiopublished(true);
    ServerMessage media = userEvent(UserEvent::USER_MEDIA_STATE);
    media.mutable_userevent()->set_videopublished(true);
    ServerMessage message = userEvent(UserEvent::USER_MESSAGE);
    message.mutable_userevent()->set_data("hello");
    ServerMessage failure = userEvent(UserEvent::MEDIA_UPLINK_ISSUE);
    failure.mutable_userevent()->set_isactive(true);
    failure.mutable_userevent()->set_mediatype(VIDEO);
    ServerMessage failureEnded = userEvent(UserEvent::MEDIA_UPLINK_ISSUE);
    ServerMessage reserved = userEvent(UserEvent::RESERVED_8);
    ServerMessage lateReply = acceptedReply();
    ServerMessage mediaEvent;
    mediaEvent.set_type(ServerMessage::MEDIA_EVENT);
    mediaEvent.mutable_mediaevent()->set_type(MediaEvent::SET_ALLOWED_USERS);

    test::LogCapture log;
    for (const ServerMessage &each :
         {joined, left, media, message, failure, failureEnded, reserved, lateReply, mediaEvent})
        stream->push(each);
    drain();
    EXPECT_EQ(listener->calls(),
              (std::vector<std::string>{"connection 9 in audio", "connection 9 out", "media 9 in video",
                                        "message 9 hello", "failure 9 active 1", "failure 9 ended 0",
                                        "media event 5"}));
    EXPECT_TRUE(log.contains(logging::WARN, "Got invalid user event. Type: 8"));
}

TEST_F(CommunicatorTest, P2pEventUsesTheFirstAddressForBothLinks)
{
    connect();
    ServerMessage enable = userEvent(UserEvent::P2P_MODE);
    UserEvent &event = *enable.mutable_userevent();
    event.set_enablep2p(true);
    event.set_p2pcontrolling(true);
    event.mutable_localice()->set_ufrag("l");
    event.mutable_localice()->set_pwd("lp");
    event.mutable_remoteice()->set_ufrag("r");
    event.mutable_remoteice()->set_pwd("rp");
    event.mutable_firstlinkcandidate()->set_address("192.0.2.7");
    event.mutable_firstlinkcandidate()->set_port(5000);
    event.mutable_secondlinkcandidate()->set_address("198.51.100.1");
    event.mutable_secondlinkcandidate()->set_port(5002);
    ServerMessage disable = userEvent(UserEvent::P2P_MODE);
    stream->push(enable);
    stream->push(disable);
    drain();
    EXPECT_EQ(listener->calls(), (std::vector<std::string>{"p2p 0 192.0.2.7:5000 controlling",
                                                           "p2p 1 192.0.2.7:5002 controlling", "p2p off"}));
}

TEST_F(CommunicatorTest, ServerErrorAndDroppedLinkReportOneLoss)
{
    connect();
    ServerMessage error = userEvent(UserEvent::SERVER_ERROR);
    error.mutable_userevent()->set_errcode(2015);
    error.mutable_userevent()->set_errmessage("replaced");
    stream->push(error);
    stream->drop();
    stream->push(userEvent(UserEvent::USER_MESSAGE));
    drain();
    EXPECT_EQ(listener->calls(), (std::vector<std::string>{"lost 2015 replaced"}));
    EXPECT_EQ(communicator->state(), CommunicatorState::Lost);
}

TEST_F(CommunicatorTest, DroppedLinkReportsLostOnce)
{
    connect();
    stream->drop();
    stream->drop();
    drain();
    EXPECT_EQ(listener->calls(), (std::vector<std::string>{"lost 2006 Streamer dropped the connection"}));
    test::LogCapture log;
    communicator->sendMessage(std::nullopt, "after the end");
    EXPECT_TRUE(log.contains(logging::WARN, "Trying to send an media event but the connection is already lost"));
    EXPECT_TRUE(stream->sent().empty());
}

TEST_F(CommunicatorTest, FailingQueuedSendEndsTheSession)
{
    connect();
    stream->close();
    communicator->sendMediaEvent(MediaEventInfo{});
    drain();
    const auto calls = listener->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("lost 2007 ", 0), 0u) << calls[0];
    EXPECT_EQ(communicator->state(), CommunicatorState::Lost);
}

TEST_F(CommunicatorTest, MessageLimitCountsTheWholeEnvelope)
{
    const std::size_t limit = kMaxManagementMessageSize;
    struct Case {
        const char *name;
        std::size_t scopeLength;
        std::optional<std::int64_t> recipient;
    };
    const Case cases[] = {
        {"short scope, to everybody", 8, std::nullopt},
        {"long scope, to everybody", 900, std::nullopt},
        {"long scope, to a user with a large id", 900, std::int64_t{1} << 62},
    };
    for (const Case &c : cases) {
        description.scopeId = std::string(c.scopeLength, 's');
        stream = std::make_shared<ScriptedManagementStream>();
        stream->reply = acceptedReply();
        connect();
        // The largest data that fits: grow until the envelope reaches the limit.
        std::string data;
        auto encodedSize = [&](const std::string &payload) {
            ClientMessage message;
            message.set_type(ClientMessage::USER_EVENT);
            UserEvent &event = *message.mutable_userevent();
            event.set_type(UserEvent::USER_MESSAGE);
            event.set_scopeid(description.scopeId);
            event.set_data(payload);
            if (c.recipient)
                event.set_userid(*c.recipient);
            return message.ByteSizeLong();
        };
        while (encodedSize(data + 'x') <= limit)
            data += 'x';
        EXPECT_EQ(codeOf([&]() { communicator->sendMessage(c.recipient, data); }), 0) << c.name;
        EXPECT_EQ(codeOf([&]() { communicator->sendMessage(c.recipient, data + 'x'); }), error_code::kInvalidArgument)
            << c.name;
        const auto sent = stream->sent();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].ByteSizeLong(), limit) << c.name;
        EXPECT_EQ(sent[0].userevent().has_userid(), c.recipient.has_value()) << c.name;
    }
}

TEST_F(CommunicatorTest, OutgoingEventsCarryTheirFields)
{
    connect();
    communicator->sendMediaState(true, false, true);
    communicator->sendMessage(std::int64_t{0}, "to zero");
    communicator->announceEndpoint({boost::asio::ip::make_address("203.0.113.5"), 6000}, 1);
    drain();
    const auto sent = stream->sent();
    ASSERT_EQ(sent.size(), 3u);
    const UserEvent &state = sent[0].userevent();
    EXPECT_EQ(state.type(), UserEvent::USER_MEDIA_STATE);
    EXPECT_EQ(state.userid(), 5);
    EXPECT_EQ(state.audiossrc(), 11u);
    EXPECT_EQ(state.screenssrc(), 14u);
    EXPECT_EQ(state.scopeid(), "scope-1");
    EXPECT_TRUE(state.audiopublished() && !state.videopublished() && state.screenpublished());
    EXPECT_TRUE(sent[1].userevent().has_userid());
    EXPECT_EQ(sent[1].userevent().userid(), 0);
    const UserEvent &endpoint = sent[2].userevent();
    EXPECT_EQ(endpoint.type(), UserEvent::P2P_CANDIDATE);
    EXPECT_FALSE(endpoint.has_firstlinkcandidate());
    EXPECT_EQ(endpoint.secondlinkcandidate().address(), "203.0.113.5");
    EXPECT_EQ(endpoint.secondlinkcandidate().port(), 6000);
    EXPECT_FALSE(endpoint.has_scopeid());
    EXPECT_FALSE(endpoint.has_userid());
}

TEST_F(CommunicatorTest, NothingIsHandledOrSentOutsideTheSession)
{
    connect();
    communicator->disconnect();
    test::LogCapture log;
    stream->push(userEvent(UserEvent::USER_MESSAGE));
    communicator->announceEndpoint({boost::asio::ip::make_address("203.0.113.5"), 6000}, 0);
    drain();
    EXPECT_TRUE(listener->calls().empty());
    EXPECT_TRUE(log.contains(logging::WARN, "Not in connected state already. Skipping message."));
    EXPECT_TRUE(log.contains(logging::WARN, "Trying to send an media event but the connection state is 0"));
    EXPECT_EQ(codeOf([this]() { communicator->sendMessage(std::nullopt, "late"); }), 2007);
}

TEST_F(CommunicatorTest, SecretsNeverReachTheLog)
{
    test::LogCapture log;
    connect();
    stream->reply.mutable_authresponse()->set_result(AuthResponse::AUTH_ERROR_1);
    stream->reply.mutable_authresponse()->set_errorcode(6007);
    EXPECT_EQ(codeOf([this]() { connect(); }), 2003);
    const std::string text = log.text();
    const AuthRequest &request = stream->request.authrequest();
    for (const std::string &secret : {std::string("secret-signature-value"), request.firstlinkice().pwd(),
                                      request.secondlinkice().pwd(), std::string("server-audio-password"),
                                      std::string("server-video-password")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace tlv::comm
