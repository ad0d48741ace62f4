#include "tlv_sdk/src/client/core/comm/ReceivedUserEvents.h"

#include "tlv_sdk/src/client/core/comm/CandidateEndpoint.h"

namespace tlv::comm {

logic::UserEvent userRecordFromProto(const UserEvent& event) {
    logic::UserEvent user;
    user.userId = event.userid();
    user.ssrcs = {event.audiossrc(), event.videossrc(), event.videolowssrc(), event.screenssrc()};
    user.isConnected = event.type() == UserEvent::USER_MEDIA_STATE || event.isconnected();
    if (user.isConnected) {
        user.audioPublished = event.audiopublished();
        user.videoPublished = event.videopublished();
        user.screenPublished = event.screenpublished();
    }
    user.streamerFlag = event.userflag34();
    return user;
}

std::array<MediaEndpointDescription, 2> peerEndpointDescriptions(
    const UserEvent& event, const std::shared_ptr<const netio::TlsIdentity>& identity) {
    MediaEndpointDescription first;
    first.iceCredentials.localUserFragment = event.localice().ufrag();
    first.iceCredentials.localPassword = event.localice().pwd();
    first.iceCredentials.setRemote(event.remoteice().ufrag(), event.remoteice().pwd());
    first.endpoint = candidateEndpoint(event.firstlinkcandidate());
    first.iceControlling = event.p2pcontrolling();
    first.identity = identity;
    first.remoteFingerprint = event.fingerprint();
    first.dtlsActive = event.p2pcontrolling();

    MediaEndpointDescription second = first;
    IceLiteCandidate secondCandidate = event.secondlinkcandidate();
    secondCandidate.set_address(event.firstlinkcandidate().address());
    second.endpoint = candidateEndpoint(secondCandidate);
    return {first, second};
}

}  // namespace tlv::comm
