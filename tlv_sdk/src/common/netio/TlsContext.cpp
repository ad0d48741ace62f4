#include "tlv_sdk/src/common/netio/TlsContext.h"

#include "tlv_sdk/src/common/Log.h"

#include <boost/asio/buffer.hpp>

namespace tlv::netio {
namespace {

constexpr const char* kCipherList =
    "EECDH+ECDSA+AESGCM EECDH+aRSA+AESGCM EECDH+ECDSA+SHA384 EECDH+ECDSA+SHA256 EECDH+aRSA+SHA384 "
    "EECDH+aRSA+SHA256 EECDH+aRSA+RC4 EECDH EDH+aRSA RC4 !aNULL !eNULL !LOW !3DES !MD5 !EXP !PSK !SRP "
    "!DSS !RC4 @STRENGTH";

}  // namespace

void setupTlsContext(const std::string& certificateAuthorityPem, boost::asio::ssl::context& context) {
    context.set_options(boost::asio::ssl::context::no_sslv2 | boost::asio::ssl::context::no_sslv3);
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    context.set_verify_mode(boost::asio::ssl::verify_peer);

    if (!certificateAuthorityPem.empty())
        context.add_certificate_authority(boost::asio::buffer(certificateAuthorityPem));

    if (SSL_CTX_set_cipher_list(context.native_handle(), kCipherList) != 1)
        TLV_LOG_ERROR("Failed to add cipher to the list");
}

}  // namespace tlv::netio
