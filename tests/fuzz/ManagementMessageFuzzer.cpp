// Frames of the management link as the streaming server sends them, and the records they
// turn into: the authentication answer and its media endpoints, user events (also in their
// JSON form) and media events, which must survive being written back unchanged.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/client/core/comm/AuthExchange.h"
#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"
#include "tlv_sdk/src/client/core/comm/MediaEventConversion.h"
#include "tlv_sdk/src/client/core/comm/OutgoingMessages.h"
#include "tlv_sdk/src/client/core/comm/ReceivedUserEvents.h"
#include "tlv_sdk/src/client/core/logic/records/RecordJson.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <stdexcept>

namespace comm = tlv::comm;

namespace {

void readAuthResponse(const comm::ServerMessage& message) {
    tlv::netio::IceCredentials firstLink;
    firstLink.localUserFragment = "first";
    firstLink.localPassword = "first-link-password";
    tlv::netio::IceCredentials secondLink = firstLink;
    secondLink.localUserFragment = "second";
    try {
        const comm::AuthResponse& response = comm::checkAuthReply(message);
        comm::serverEndpointDescriptions(response, firstLink, secondLink, nullptr);
    } catch (const comm::CommunicationException&) {
        // A refused or unusable answer.
    }
}

void readUserEvent(const comm::UserEvent& event) {
    tlv::logic::userEventToJson(comm::userRecordFromProto(event));
    try {
        comm::peerEndpointDescriptions(event, nullptr);
    } catch (const comm::CommunicationException&) {
        // Candidates that are no IP address literals.
    }
}

void readMediaEvent(const comm::MediaEvent& event) {
    const comm::MediaEventInfo info = comm::fromProto(event);
    comm::MediaEvent written;
    comm::toProto(info, written);
    comm::MediaEventInfo expected = info;
    // Only statistics events carry their parameter back to the streamer.
    if (info.type != comm::MEDIA_EVENT_PUSH_STATS) {
        expected.eventValue = 0;
    }
    FUZZ_CHECK(comm::fromProto(written) == expected);
    try {
        comm::encodeClientMessage(comm::mediaEventMessage(info));
    } catch (const std::logic_error&) {
        // Too large to send back.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    comm::ServerMessage message;
    if (!comm::parseServerMessage(data, size, message)) {
        return 0;
    }
    switch (message.type()) {
    case comm::ServerMessage::AUTH_RESPONSE:
        readAuthResponse(message);
        break;
    case comm::ServerMessage::USER_EVENT:
        readUserEvent(message.userevent());
        break;
    case comm::ServerMessage::MEDIA_EVENT:
        readMediaEvent(message.mediaevent());
        break;
    }
    return 0;
}
