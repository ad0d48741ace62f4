#include "tlv_sdk/src/client/core/comm/CandidateEndpoint.h"

#include <limits>

#include <boost/asio/ip/address.hpp>

#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::comm {

boost::asio::ip::udp::endpoint candidateEndpoint(const IceLiteCandidate& candidate) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(candidate.address(), error);
    if (error) {
        throw CommunicationException("Invalid media endpoint address: " + candidate.address(),
                                     error_code::kManagementProtocolError);
    }
    // A port outside the 16-bit range would otherwise wrap into an unrelated one.
    if (candidate.port() < 0 || candidate.port() > std::numeric_limits<std::uint16_t>::max()) {
        throw CommunicationException(
            "Invalid media endpoint port: " + std::to_string(candidate.port()),
            error_code::kManagementProtocolError);
    }
    return {address, static_cast<std::uint16_t>(candidate.port())};
}

}  // namespace tlv::comm
