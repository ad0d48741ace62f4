#include <gtest/gtest.h>

#include "tlv_sdk/src/client/core/comm/ReceivedUserEvents.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::comm::test {
namespace {

UserEvent userEvent(UserEvent::UserEventType type) {
    UserEvent event;
    event.set_type(type);
    event.set_userid(9);
    event.set_audiossrc(1);
    event.set_videossrc(2);
    event.set_videolowssrc(3);
    event.set_screenssrc(4);
    event.set_audiopublished(true);
    event.set_videopublished(true);
    event.set_screenpublished(true);
    event.set_userflag34(true);
    return event;
}

TEST(UserRecord, UserWhoLeftPublishesNothing) {
    UserEvent event = userEvent(UserEvent::USER_CONNECTION);
    event.set_isconnected(false);
    const logic::UserEvent user = userRecordFromProto(event);
    EXPECT_EQ(user.userId, 9);
    EXPECT_EQ(user.ssrcs, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(user.isConnected);
    EXPECT_FALSE(user.audioPublished);
    EXPECT_FALSE(user.videoPublished);
    EXPECT_FALSE(user.screenPublished);
    EXPECT_TRUE(user.streamerFlag);
    EXPECT_TRUE(user.videoSinkId.empty());
}

TEST(UserRecord, UserWhoJoinedKeepsTheFlags) {
    UserEvent event = userEvent(UserEvent::USER_CONNECTION);
    event.set_isconnected(true);
    event.set_videopublished(false);
    const logic::UserEvent user = userRecordFromProto(event);
    EXPECT_TRUE(user.isConnected);
    EXPECT_TRUE(user.audioPublished);
    EXPECT_FALSE(user.videoPublished);
    EXPECT_TRUE(user.screenPublished);
}

TEST(UserRecord, MediaStateAlwaysDescribesAConnectedUser) {
    const logic::UserEvent user = userRecordFromProto(userEvent(UserEvent::USER_MEDIA_STATE));
    EXPECT_TRUE(user.isConnected);
    EXPECT_TRUE(user.audioPublished);
}

UserEvent p2pMode(bool controlling) {
    UserEvent event;
    event.set_type(UserEvent::P2P_MODE);
    event.set_enablep2p(true);
    event.set_p2pcontrolling(controlling);
    event.set_fingerprint("sha-256 AA:BB");
    event.mutable_localice()->set_ufrag("lu");
    event.mutable_localice()->set_pwd("lp");
    event.mutable_remoteice()->set_ufrag("ru");
    event.mutable_remoteice()->set_pwd("rp");
    event.mutable_firstlinkcandidate()->set_address("198.51.100.7");
    event.mutable_firstlinkcandidate()->set_port(40000);
    return event;
}

TEST(PeerEndpoints, BothLinksUseTheFirstAddress) {
    UserEvent event = p2pMode(true);
    event.mutable_secondlinkcandidate()->set_address("203.0.113.99");
    event.mutable_secondlinkcandidate()->set_port(40002);
    const auto links = peerEndpointDescriptions(event, nullptr);
    EXPECT_EQ(links[0].endpoint.address().to_string(), "198.51.100.7");
    EXPECT_EQ(links[0].endpoint.port(), 40000);
    EXPECT_EQ(links[1].endpoint.address().to_string(), "198.51.100.7");
    EXPECT_EQ(links[1].endpoint.port(), 40002);
    for (const auto& link : links) {
        EXPECT_EQ(link.iceCredentials.localUserFragment, "lu");
        EXPECT_EQ(link.iceCredentials.localPassword, "lp");
        EXPECT_EQ(link.iceCredentials.remoteUserFragment, "ru");
        EXPECT_EQ(link.iceCredentials.remotePassword, "rp");
        EXPECT_EQ(link.iceCredentials.expectedUserName, "lu:ru");
        EXPECT_EQ(link.remoteFingerprint, "sha-256 AA:BB");
        EXPECT_TRUE(link.iceControlling);
        EXPECT_TRUE(link.dtlsActive);
    }
}

TEST(PeerEndpoints, RolesFollowTheControllingFlag) {
    const auto links = peerEndpointDescriptions(p2pMode(false), nullptr);
    EXPECT_FALSE(links[0].iceControlling);
    EXPECT_FALSE(links[0].dtlsActive);
}

TEST(PeerEndpoints, MissingSecondCandidateGivesPortZero) {
    const auto links = peerEndpointDescriptions(p2pMode(true), nullptr);
    EXPECT_EQ(links[1].endpoint.port(), 0);
}

TEST(PeerEndpoints, AddressMustBeAnIpLiteral) {
    UserEvent event = p2pMode(true);
    event.mutable_firstlinkcandidate()->set_address("peer.example.org");
    EXPECT_THROW(peerEndpointDescriptions(event, nullptr), CommunicationException);
}

}  // namespace
}  // namespace tlv::comm::test
