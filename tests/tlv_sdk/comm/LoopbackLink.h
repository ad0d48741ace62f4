#pragma once

#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"
#include "tlv_sdk/src/client/core/comm/AuthExchange.h"
#include "tlv_sdk/src/client/core/comm/TlsRawStream.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlv::comm {

std::string readFile(const QString &path);

// Sign-in contents for userId in scope, signed for appId with the secret, expiring after expiresIn
// seconds; both media links get fixed ICE credentials.
AuthRequestContents signedContents(const std::string &secret, const std::string &scope, std::int64_t userId,
                                   std::int64_t appId = LocalMediaService::kAppId, std::int64_t expiresIn = 600);

// A test CA, the local media service with its server certificate, and a TLS stream whose I/O
// the test runs itself on its own thread.
class LoopbackLinkTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::shared_ptr<TlsRawStream> makeStream(bool mediaChannel, std::chrono::milliseconds dropReportPeriod = std::chrono::seconds(3));
    // Connects and runs the I/O until the connect callback; returns its code.
    int connect(const std::shared_ptr<TlsRawStream> &stream, const std::string &host, std::uint16_t port);
    // Runs the I/O until done() holds; false when it did not within a generous limit.
    bool runUntil(const std::function<bool()> &done);
    // Runs whatever is ready now, without waiting.
    void runReady();

    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("streamer")};
    LocalMediaService service{directory.path(), authority.serverCertificatePath(), authority.serverKeyPath()};
    boost::asio::io_context ioContext;
    std::shared_ptr<netio::PacketPool> pool = std::make_shared<netio::PacketPool>(4096);
    std::vector<std::vector<std::uint8_t>> received;
    int closedNotifications = 0;
    std::string connectMessage;
    // Given to every stream made; empty: the system's resolver.
    TlsStreamSettings::Resolve resolve;
};

}  // namespace tlv::comm
