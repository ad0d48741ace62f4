#pragma once

#include <string>

#include <boost/asio/ip/udp.hpp>

namespace tlv::netio {
struct TlsIdentity;
}

namespace tlv::comm {

// The ICE user fragments and passwords of both ends of one media link.
struct LinkIceCredentials {
    std::string localUfrag;
    std::string localPwd;
    std::string remoteUfrag;
    std::string remotePwd;
};

// Where and how one media link connects: to the server's media endpoint, or to a peer.
struct MediaEndpointDescription {
    LinkIceCredentials iceCredentials;
    boost::asio::ip::udp::endpoint endpoint;
    bool iceControlling = false;
    const netio::TlsIdentity* identity = nullptr;  // the process's DTLS identity, not owned
    std::string remoteFingerprint;
    bool dtlsActive = false;  // this side starts the DTLS handshake
};

}  // namespace tlv::comm
