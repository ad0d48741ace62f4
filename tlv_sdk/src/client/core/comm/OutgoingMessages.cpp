#include "tlv_sdk/src/client/core/comm/OutgoingMessages.h"

#include "tlv_sdk/src/client/core/comm/MediaEventConversion.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::comm {

namespace {
UserEvent& newUserEvent(ClientMessage& message, UserEvent::UserEventType type) {
    message.set_type(ClientMessage::USER_EVENT);
    UserEvent& event = *message.mutable_userevent();
    event.set_type(type);
    return event;
}
}  // namespace

ClientMessage mediaStateMessage(std::int64_t ownUserId, const std::array<std::uint32_t, 4>& ssrcs,
                                const std::string& scopeId, bool audio, bool video, bool screen) {
    ClientMessage message;
    UserEvent& event = newUserEvent(message, UserEvent::USER_MEDIA_STATE);
    event.set_userid(ownUserId);
    event.set_audiossrc(ssrcs[0]);
    event.set_videossrc(ssrcs[1]);
    event.set_videolowssrc(ssrcs[2]);
    event.set_screenssrc(ssrcs[3]);
    event.set_scopeid(scopeId);
    event.set_audiopublished(audio);
    event.set_videopublished(video);
    event.set_screenpublished(screen);
    return message;
}

ClientMessage textMessage(const std::string& scopeId, const std::string& data,
                          std::optional<std::int64_t> recipient) {
    ClientMessage message;
    UserEvent& event = newUserEvent(message, UserEvent::USER_MESSAGE);
    if (recipient) {
        event.set_userid(*recipient);
    }
    event.set_scopeid(scopeId);
    event.set_data(data);
    return message;
}

ClientMessage p2pCandidateMessage(int link, const boost::asio::ip::address& address,
                                  std::uint16_t port) {
    if (link != 0 && link != 1) {
        throw logic::LogicException("No media link " + std::to_string(link),
                                    error_code::kInvalidArgument);
    }
    ClientMessage message;
    UserEvent& event = newUserEvent(message, UserEvent::P2P_CANDIDATE);
    IceLiteCandidate& candidate =
        link == 0 ? *event.mutable_firstlinkcandidate() : *event.mutable_secondlinkcandidate();
    candidate.set_address(address.to_string());
    candidate.set_port(port);
    return message;
}

ClientMessage keepAliveMessage() {
    ClientMessage message;
    newUserEvent(message, UserEvent::KEEP_ALIVE).set_keepalive(true);
    return message;
}

ClientMessage mediaEventMessage(const MediaEventInfo& event) {
    ClientMessage message;
    message.set_type(ClientMessage::MEDIA_EVENT);
    toProto(event, *message.mutable_mediaevent());
    return message;
}

}  // namespace tlv::comm
