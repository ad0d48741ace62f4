#pragma once

#include "tlv_sdk/src/client/core/comm/AuthExchange.h"
#include "tlv_sdk/src/client/core/comm/ClientManagementStream.h"
#include "tlv_sdk/src/client/core/comm/MediaEndpointDescription.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class LocalMediaService;

namespace tlv::comm {

// One client signed in to the local media service: its management link, the service's
// answer and the descriptions of its two media links towards the service.
struct SignedInLink {
    AuthResponse response;
    std::unique_ptr<ClientManagementStream> link;
    std::array<MediaEndpointDescription, 2> servers;

    SignedInLink() = default;
    SignedInLink(const SignedInLink&) = delete;
    SignedInLink& operator=(const SignedInLink&) = delete;
    ~SignedInLink();

    // Signs userId into scope over TLS (trusting the PEM authority), presenting `signalled` as
    // its DTLS fingerprint; its media links will use `identity`. Throws on a refusal.
    void signIn(const LocalMediaService& service, const std::string& authorityPem, const std::string& scope,
                std::int64_t userId, const std::string& signalled,
                const std::shared_ptr<const netio::TlsIdentity>& identity);
};

}  // namespace tlv::comm
