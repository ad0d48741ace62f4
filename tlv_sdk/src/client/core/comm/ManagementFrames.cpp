#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"

#include <limits>

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::comm {

void checkMessageDataSize(const std::string& data) {
    if (data.size() > kMaxMessageDataSize) {
        throw PluginException(
            "Cannot broadcast a message as it is larger then the limit (4046 8-bit characters)",
            error_code::kInvalidArgument);
    }
}

void checkClientMessageSize(std::size_t size) {
    if (size > kMaxManagementMessageSize) {
        TLV_LOG_ERROR("Too large management packet");
        throw CommunicationException("Too large management packet", error_code::kManagementProtocolError);
    }
}

std::string encodeClientMessage(const ClientMessage& message) {
    checkClientMessageSize(message.ByteSizeLong());
    // Required fields are the receiver's check; the sender does not abort on them.
    std::string bytes;
    message.SerializePartialToString(&bytes);
    return bytes;
}

bool parseServerMessage(const std::uint8_t* data, std::size_t size, ServerMessage& message) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    // Checked here rather than by ParseFromArray, which would also print to stderr.
    return message.ParsePartialFromArray(data, static_cast<int>(size)) && message.IsInitialized();
}

}  // namespace tlv::comm
