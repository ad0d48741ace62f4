#include "tlv_sdk/src/common/mediapath/ice/IceConnectivityChecker.h"
#include "tlv_sdk/src/common/mediapath/ice/IceResponder.h"

#include "tests/tlv_sdk/mediapath/ice/StunTestMessages.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <stun/usages/ice.h>

#include <optional>

namespace tlv::netio {
namespace {

using test::Bytes;
using test::parseStun;
using boost::asio::ip::udp;

constexpr std::uint16_t kBindingSuccess = 0x0101;
constexpr std::uint16_t kBindingError = 0x0111;

// Our side: the RFC 5769 credentials, "evtj" local and "h6vY" remote.
IceCredentials ourCredentials() {
    return {"evtj", test::kRfc5769Password, "h6vY", "theirPasswordIsLong", test::kRfc5769UserName};
}

// The other side's credentials mirror ours.
IceCredentials peerCredentials(const std::string& passwordForUs = test::kRfc5769Password) {
    return {"h6vY", "theirPasswordIsLong", "evtj", passwordForUs, "h6vY:evtj"};
}

// A Binding request built by hand with libnice, for shapes our checker never sends.
struct RawRequest {
    bool integrity = true;
    std::optional<std::uint16_t> extraAttribute;
    bool controlling = true;
    std::uint64_t tieBreaker = 0;
};

Bytes buildRaw(const RawRequest& shape) {
    StunAgent agent;
    initIceStunAgent(agent);
    Bytes buffer(300);
    StunMessage message;
    stun_agent_init_request(&agent, &message, buffer.data(), buffer.size(), STUN_BINDING);
    const std::string userName = test::kRfc5769UserName;
    const std::string password = test::kRfc5769Password;
    stun_message_append_bytes(&message, STUN_ATTRIBUTE_USERNAME, userName.data(), userName.size());
    stun_message_append64(&message, shape.controlling ? STUN_ATTRIBUTE_ICE_CONTROLLING : STUN_ATTRIBUTE_ICE_CONTROLLED,
                          shape.tieBreaker);
    if (shape.extraAttribute) {
        stun_message_append32(&message, static_cast<StunAttribute>(*shape.extraAttribute), 0);
    }
    const std::size_t length =
        stun_agent_finish_message(&agent, &message, shape.integrity ? reinterpret_cast<const uint8_t*>(password.data()) : nullptr,
                                  shape.integrity ? password.size() : 0);
    buffer.resize(length);
    return buffer;
}

class IceResponderTest : public ::testing::Test {
protected:
    udp::endpoint source{boost::asio::ip::make_address_v4("192.0.2.1"), 32853};
    std::vector<Bytes> answers;

    bool handle(IceResponder& responder, const Bytes& packet) {
        return responder.handlePacket(packet.data(), packet.size(),
                                      [this](const std::uint8_t* bytes, std::size_t length) {
                                          answers.emplace_back(bytes, bytes + length);
                                      },
                                      source);
    }
    static std::unique_ptr<IceResponder> makeResponder(bool controlling) {
        auto responder = std::make_unique<IceResponder>(controlling);
        responder->setCredentials(ourCredentials());
        return responder;
    }
};

TEST_F(IceResponderTest, AnswersTheRfc5769SampleRequest) {
    auto responder = makeResponder(true);
    EXPECT_FALSE(handle(*responder, test::kRfc5769Request));
    ASSERT_EQ(answers.size(), 1u);
    const Bytes& answer = answers[0];
    const test::StunView view = parseStun(answer);
    EXPECT_EQ(view.type, kBindingSuccess);
    EXPECT_EQ(view.transactionId, Bytes(test::kRfc5769Request.begin() + 8, test::kRfc5769Request.begin() + 20));
    // The same XOR-MAPPED-ADDRESS as the sample response of RFC 5769 section 2.2.
    EXPECT_EQ(view.attributes.at(0x0020), (Bytes{0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43}));
    EXPECT_TRUE(test::integrityMatches(answer, view, test::kRfc5769Password));
    EXPECT_TRUE(test::fingerprintMatches(answer));
}

TEST_F(IceResponderTest, DamagedSampleRequests) {
    auto responder = makeResponder(true);

    Bytes badFingerprint = test::kRfc5769Request;
    badFingerprint.back() ^= 1;
    handle(*responder, badFingerprint);
    EXPECT_TRUE(answers.empty()) << "a broken FINGERPRINT is no STUN for us";

    Bytes badIntegrity = test::kRfc5769Request;
    badIntegrity[44] ^= 1;  // PRIORITY value, covered by MESSAGE-INTEGRITY
    test::refreshFingerprint(badIntegrity);
    handle(*responder, badIntegrity);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(parseStun(answers[0]).errorCode(), 401);
}

struct RejectCase {
    const char* name;
    Bytes request;
    bool responderControlling;
    int expectedError;  // 0: success answer, -1: no answer
};

TEST_F(IceResponderTest, AnswersAndRejections) {
    IceConnectivityChecker rightPassword(peerCredentials(), false);
    IceConnectivityChecker wrongPassword(peerCredentials("notThePassword"), false);
    Bytes good, wrong;
    rightPassword.createCheck(good);
    wrongPassword.createCheck(wrong);

    const std::vector<RejectCase> cases = {
        {"right credentials", good, true, 0},
        {"wrong password", wrong, true, 401},
        {"no MESSAGE-INTEGRITY", buildRaw({false, std::nullopt, false, 0}), true, 400},
        {"comprehension-required 0x000E", buildRaw({true, std::uint16_t{0x000E}, false, 0}), true, 420},
        {"optional 0x8055 is fine", buildRaw({true, std::uint16_t{0x8055}, false, 0}), true, 0},
        // libnice resolves a conflict with our tie-breaker 0 by switching roles: no answer.
        {"same role, tie-breaker 0", buildRaw({true, std::nullopt, true, 0}), true, -1},
        {"same role, tie-breaker above 0", buildRaw({true, std::nullopt, true, 77}), true, -1},
        {"same role controlled", buildRaw({true, std::nullopt, false, 0}), false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        auto responder = makeResponder(c.responderControlling);
        handle(*responder, c.request);
        if (c.expectedError < 0) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        ASSERT_EQ(answers.size(), 1u);
        const test::StunView view = parseStun(answers[0]);
        EXPECT_EQ(view.transactionId, parseStun(c.request).transactionId);
        EXPECT_TRUE(test::fingerprintMatches(answers[0]));
        if (c.expectedError == 0) {
            EXPECT_EQ(view.type, kBindingSuccess);
        } else {
            EXPECT_EQ(view.type, kBindingError);
            EXPECT_EQ(view.errorCode(), c.expectedError);
        }
        if (c.expectedError == 420) {
            EXPECT_EQ(view.attributes.at(0x000A), (Bytes{0x00, 0x0E}));
        }
    }
}

TEST_F(IceResponderTest, RoleConflictAndBadRequestsAreLogged) {
    auto responder = makeResponder(true);
    test::LogCapture log;
    handle(*responder, buildRaw({true, std::nullopt, true, 77}));
    EXPECT_TRUE(log.contains(logging::ERROR, "ICE role conflict discovered"));
    handle(*responder, buildRaw({true, std::uint16_t{0x000E}, false, 0}));
    EXPECT_TRUE(log.contains(logging::ERROR, "Reporting Unknown STUN request attribute error"));
}

TEST_F(IceResponderTest, ReportsUseCandidate) {
    IceConnectivityChecker nominating(peerCredentials(), false);
    nominating.setUseCandidate(true);
    Bytes request;
    nominating.createCheck(request);
    auto responder = makeResponder(true);
    EXPECT_TRUE(handle(*responder, request));
    EXPECT_EQ(parseStun(answers.at(0)).type, kBindingSuccess);
}

TEST_F(IceResponderTest, IgnoresEverythingWithoutCredentials) {
    IceResponder responder(true);
    handle(responder, test::kRfc5769Request);
    EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace tlv::netio
