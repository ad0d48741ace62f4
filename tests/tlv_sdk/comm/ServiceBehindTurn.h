#pragma once

#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/comm/TwoHosts.h"
#include "tests/tlv_sdk/links/TurnServer.h"
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"

#include <string>

namespace tlv::test {

// Two hosts with the local media service and coturn on host 0: the service listens on host 0's
// loopback only, so a client on host 1 reaches its media endpoint only through coturn, which
// also listens on host 0's address and is spoken to over TLS.
class ServiceBehindTurn {
public:
    ServiceBehindTurn(const QString& directory, const TestCa& authority);

    // False when the namespaces could not be made; hosts.reason() says why.
    bool create();
    // From inside host 0's namespace.
    bool start();
    // How a transport made on host 1 reaches coturn.
    comm::RMediaTransportOptions hostOneOptions() const;
    logic::TransportSettings hostOneSettings() const;

    TwoHosts hosts;
    LocalMediaService service;
    TurnServer turn;

private:
    const std::string authorityPem_;
};

}  // namespace tlv::test
