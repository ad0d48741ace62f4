#include "tlv_sdk/src/common/netio/QoSInternal.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

#include <netinet/in.h>
#include <netinet/ip.h>

#include <cerrno>

namespace tlv::netio {
namespace {

constexpr std::uint8_t kDscpExpeditedForwarding = 46;
constexpr std::uint8_t kDscpAssuredForwarding41 = 34;

// Packets to an IPv4-mapped address leave as IPv4 and take the IPv4 option.
bool leavesAsIpv6(const sockaddr& destination) {
    if (destination.sa_family != AF_INET6)
        return false;
    const auto& address = reinterpret_cast<const sockaddr_in6&>(destination).sin6_addr;
    return !IN6_IS_ADDR_V4MAPPED(&address);
}

}  // namespace

std::uint8_t dscpFor(MediaTrafficClass trafficClass) {
    return trafficClass == MediaTrafficClass::Audio ? kDscpExpeditedForwarding : kDscpAssuredForwarding41;
}

std::shared_ptr<QoSInternal> QoSInternal::create(MediaTrafficClass trafficClass) {
    return std::shared_ptr<QoSInternal>(new QoSInternal(dscpFor(trafficClass)));
}

bool QoSInternal::addSocket(NativeSocket socket, const sockaddr& destination) {
    // The DSCP occupies the upper six bits of the traffic class byte.
    const int trafficClassByte = dscp_ << 2;
    const int result = leavesAsIpv6(destination)
        ? setsockopt(socket, IPPROTO_IPV6, IPV6_TCLASS, &trafficClassByte, sizeof(trafficClassByte))
        : setsockopt(socket, IPPROTO_IP, IP_TOS, &trafficClassByte, sizeof(trafficClassByte));
    if (result != 0) {
        TLV_LOG_ERROR("Failed to set DSCP " << int(dscp_) << " on socket: " << utils::getSystemErrorText(errno));
        return false;
    }
    return true;
}

}  // namespace tlv::netio
