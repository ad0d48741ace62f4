#pragma once

#include <memory>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "tlv_sdk/src/common/mediapath/ice/IceCredentials.h"

namespace tlv::netio {
struct TlsIdentity;
}

namespace tlv::comm {

// Where and how one media link connects: to the server's media endpoint, or to a peer.
struct MediaEndpointDescription {
    netio::IceCredentials iceCredentials;
    boost::asio::ip::udp::endpoint endpoint;
    bool iceControlling = false;
    // The process's DTLS identity, shared: a link's threads may outlive whoever created it.
    std::shared_ptr<const netio::TlsIdentity> identity;
    std::string remoteFingerprint;
    bool dtlsActive = false;  // this side starts the DTLS handshake
};

}  // namespace tlv::comm
