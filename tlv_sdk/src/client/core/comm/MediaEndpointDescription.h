#pragma once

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
    const netio::TlsIdentity* identity = nullptr;  // the process's DTLS identity, not owned
    std::string remoteFingerprint;
    bool dtlsActive = false;  // this side starts the DTLS handshake
};

}  // namespace tlv::comm
