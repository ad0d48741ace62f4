#include "tests/tlv_sdk/comm/ServiceBehindTurn.h"

#include "tests/tlv_sdk/comm/LoopbackLink.h"

namespace tlv::test {

ServiceBehindTurn::ServiceBehindTurn(const QString& directory, const TestCa& authority)
    : service(directory, authority.serverCertificatePath(), authority.serverKeyPath()),
      turn(0, &authority),
      authorityPem_(comm::readFile(authority.caCertificatePath())) {
    turn.listenAlsoOn(QString::fromLatin1(TwoHosts::kFirstAddress));
}

bool ServiceBehindTurn::create() {
    if (!hosts.create()) {
        return false;
    }
    service.runInside({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), hosts.name(0)},
                      QStringLiteral("127.0.0.1"));
    return true;
}

bool ServiceBehindTurn::start() {
    return service.start() && turn.start();
}

comm::RMediaTransportOptions ServiceBehindTurn::hostOneOptions() const {
    comm::RMediaTransportOptions options;
    options.turnTls.trustedAuthorityPem = authorityPem_;
    // The certificate names "localhost"; from host 1 that is host 0's address.
    options.turnTls.resolve = [](const std::string&, std::uint16_t port, comm::TlsStreamSettings::ResolveHandler handler) {
        handler({}, {boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(TwoHosts::kFirstAddress), port)});
    };
    return options;
}

logic::TransportSettings ServiceBehindTurn::hostOneSettings() const {
    logic::TransportSettings settings;
    settings.turnServers = {{"localhost", turn.tlsPort(), 2, TurnServer::kUser, TurnServer::kPassword}};
    return settings;
}

}  // namespace tlv::test
