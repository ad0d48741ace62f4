#include "tests/tlv_sdk/comm/SignedInLink.h"

#include "tests/tlv_sdk/comm/LoopbackLink.h"

namespace tlv::comm {
namespace {

constexpr unsigned kAuthTimeoutMs = 20000;

}  // namespace

SignedInLink::~SignedInLink() {
    if (link)
        link->close();
}

void SignedInLink::signIn(const LocalMediaService& service, const std::string& authorityPem, const std::string& scope,
                          std::int64_t userId, const std::string& signalled,
                          const std::shared_ptr<const netio::TlsIdentity>& identity) {
    ManagementLinkSettings settings;
    settings.tls.trustedAuthorityPem = authorityPem;
    link = std::make_unique<ClientManagementStream>(settings);
    link->connect("localhost", service.port());
    AuthRequestContents contents = signedContents(service.secret(), scope, userId);
    contents.streamerPort = service.port();
    contents.fingerprint = signalled;
    response = checkAuthReply(link->authenticate(buildAuthRequestMessage(contents), kAuthTimeoutMs));
    servers = serverEndpointDescriptions(response, contents.firstLinkIce, contents.secondLinkIce, identity);
}

}  // namespace tlv::comm
