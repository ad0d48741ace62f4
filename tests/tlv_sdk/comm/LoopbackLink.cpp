/*
 * Implements the fixture that the stream tests share: it starts the local service, builds streams
 * whose handlers write into the fixture's fields, and drives their I/O. The waiting all goes
 * through runUntil, which alternates between testing a condition and running one handler, so
 * handlers and test code never overlap and the fields need no locking.
 */
#include "tests/tlv_sdk/comm/LoopbackLink.h"

#include <QFile>

#include <ctime>

namespace tlv::comm {
namespace {

// Only a failing wait takes this long, as runUntil returns as soon as its condition holds.
constexpr auto kLimit = std::chrono::seconds(30);

}  // namespace

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

AuthRequestContents signedContents(const std::string &secret, const std::string &scope, std::int64_t userId,
                                   std::int64_t appId, std::int64_t expiresIn)
{
    AuthRequestContents contents;
    contents.scopeId = scope;
    contents.userId = userId;
    contents.appId = appId;
    contents.expires = std::time(nullptr) + expiresIn;
    contents.salt = "salt-" + std::to_string(userId);
    // The signature covers the expiry and the salt, so both must be set before this call. A
    // negative expiresIn yields correctly signed contents that have already expired.
    contents.signature = signCallCredentials(secret, appId, scope, userId, contents.expires, contents.salt);
    contents.firstLinkIce = {"ufrag1", "password1", "", "", ""};
    contents.secondLinkIce = {"ufrag2", "password2", "", "", ""};
    contents.streamerHost = "localhost";
    return contents;
}

void LoopbackLinkTest::SetUp()
{
    ASSERT_TRUE(directory.isValid());
    ASSERT_TRUE(authority.isValid());
    ASSERT_TRUE(service.start()) << service.output().toStdString();
}

std::shared_ptr<TlsRawStream> LoopbackLinkTest::makeStream(bool mediaChannel, std::chrono::milliseconds dropReportPeriod)
{
    TlsStreamSettings settings;
    settings.trustedAuthorityPem = readFile(authority.caCertificatePath());
    settings.dropReportPeriod = dropReportPeriod;
    // Copied at this point, so a test that wants its own resolver must set it before calling
    // makeStream.
    settings.resolve = resolve;
    auto stream = std::make_shared<TlsRawStream>(ioContext, mediaChannel, pool, settings);
    stream->setDataHandler([this](const std::uint8_t *data, std::uint32_t length) { received.emplace_back(data, data + length); });
    stream->setClosedHandler([this]() { ++closedNotifications; });
    return stream;
}

int LoopbackLinkTest::connect(const std::shared_ptr<TlsRawStream> &stream, const std::string &host, std::uint16_t port)
{
    bool done = false;
    // Stays -1 when the callback does not arrive in time.
    int result = -1;
    stream->connect(host, port, [&](int code, const std::string &message) {
        done = true;
        result = code;
        connectMessage = message;
    });
    EXPECT_TRUE(runUntil([&]() { return done; })) << "no connect result";
    return result;
}

bool LoopbackLinkTest::runUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // An io_context stops when it runs out of work, and a stopped one returns from run_one_for
        // at once without running later handlers.
        if (ioContext.stopped())
            ioContext.restart();
        // The 50 ms bound lets conditions that depend on the clock be tested again even when no
        // I/O happens.
        ioContext.run_one_for(std::chrono::milliseconds(50));
    }
    return true;
}

void LoopbackLinkTest::runReady()
{
    ioContext.restart();
    ioContext.poll();
}

}  // namespace tlv::comm
