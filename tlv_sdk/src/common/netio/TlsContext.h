#pragma once

#include <boost/asio/ssl/context.hpp>

#include <string>

namespace tlv::netio {

// Prepares the context of a TLS client link to the streamer: TLS 1.2 or later (OpenSSL's
// default security level stays), peer verification on, the given certificate authority
// (PEM, may be empty) added to the trusted store, and the engine's cipher list.
// An unreadable authority raises boost::system::system_error ("add_certificate_authority").
// The link itself checks the host name of the peer.
void setupTlsContext(const std::string& certificateAuthorityPem, boost::asio::ssl::context& context);

}  // namespace tlv::netio
