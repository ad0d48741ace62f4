/*
 * Sets up one HTTPS stub and one chat service for the whole test program and gives tests signed-in
 * sessions on them. The stub has to start first, because its port is written into the directory
 * file that the service reads at its own start. A failed step leaves its reason in m_errorText and
 * ends the setup, and the fixture's SetUp() then fails each test with that text.
 */
#include "tests/zindle/session/ServiceWithApi.h"

#include "tests/support/TestPaths.h"
#include "tests/zindle/support/XmppTestClient.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSslCertificate>
#include <QXmppPingIq.h>

// A const at namespace scope is normally private to its file; the extern declarations in the
// header make these two visible to other tests.
const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");
const QString secretJid = QStringLiteral("100_secret@conference.localhost");

namespace {

// Registered while static objects are initialised, before the tests run. GoogleTest takes
// ownership and deletes the object, so a plain pointer is kept here only for instance().
ServiceWithApi *const environment =
    static_cast<ServiceWithApi *>(::testing::AddGlobalTestEnvironment(new ServiceWithApi));

// Encodes a small real picture, so that a client's image decoder accepts it.
QByteArray imageBytes(const char *format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

ServiceWithApi &ServiceWithApi::instance()
{
    return *environment;
}

// Usable only once the stub is listening, since the port is not known earlier; the result looks
// like localhost:40123.
QString ServiceWithApi::apiHost() const
{
    return QStringLiteral("localhost:%1").arg(m_stub->port());
}

QList<QSslCertificate> ServiceWithApi::authorities() const
{
    return m_service.caCertificates() + QSslCertificate::fromPath(caCertificatePath());
}

void ServiceWithApi::SetUp()
{
    // Created first, because the authority's files, the request log and the directory file all go
    // into it.
    m_dir = std::make_unique<QTemporaryDir>();
    m_ca = std::make_unique<TestCa>(m_dir->path(), QStringLiteral("api"));
    m_stub = std::make_unique<HttpsStub>(*m_ca, m_dir->filePath(QStringLiteral("requests.jsonl")));
    if (!m_ca->isValid() || !m_stub->start()) {
        m_errorText = QStringLiteral("HTTPS stub did not start");
        return;
    }
    m_stub->setRoute(QStringLiteral("/photos/alice.jpg"), {200, imageBytes("JPG"), "image/jpeg"});
    m_stub->setRoute(QStringLiteral("/photos/bob.png"), {200, imageBytes("PNG"), "image/png"});
    m_stub->setRoute(QStringLiteral("/photos/missing.jpg"), {404, "not here", "text/plain"});
    // Status and content type claim a picture but the body is text, so the error shows only when
    // it is decoded, unlike the 404 above.
    m_stub->setRoute(QStringLiteral("/photos/garbage.jpg"), {200, "no image at all", "image/jpeg"});

    QFile templateFile(QString::fromStdString(test_paths::source("tests/zindle/session/service-directory.json")));
    QFile directory(m_dir->filePath(QStringLiteral("directory.json")));
    if (!templateFile.open(QIODevice::ReadOnly) || !directory.open(QIODevice::WriteOnly)) {
        m_errorText = QStringLiteral("cannot write the service's directory");
        return;
    }
    directory.write(templateFile.readAll().replace("@API_HOST@", apiHost().toUtf8()));
    // Closing flushes the text to disk before the service opens the file by name.
    directory.close();

    ChatService::Options options;
    options.directoryFile = directory.fileName();
    if (!m_service.start(options))
        m_errorText = m_service.errorText();
}

void ServiceWithApi::TearDown()
{
    // Runs against the order of SetUp(): the service and the stub go before the directory that
    // holds their files.
    m_service.stop();
    m_stub.reset();
    m_dir.reset();
}

void ServiceWithApiTest::SetUp()
{
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs against a
    // service that is down.
    ASSERT_TRUE(service().isRunning()) << ServiceWithApi::instance().errorText().toStdString();
    m_environment.setServicePort(service().port());
    m_environment.trustOnly(ServiceWithApi::instance().authorities());
}

std::unique_ptr<ServerConnection> ServiceWithApiTest::signIn(const QString &name)
{
    auto session = SessionEnvironment::makeSession();
    if (!signInAndLoad(*session, name + QStringLiteral("@example.com"), name + QStringLiteral("-demo-pw")))
        return nullptr;
    return session;
}

bool ServiceWithApiTest::deliverFromAnotherUser(ServerConnection &session, QXmppIq iq)
{
    XmppTestClient bob(service(), QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
    if (!bob.connectAndWait())
        return false;
    const QString to = session.client()->configuration().jid();
    // Replaces any recipient the caller had set with the session's full JID.
    iq.setTo(to);
    bob.client->sendPacket(iq);
    // The session handles one sender's stanzas in order: its answer to this ping comes after.
    QXmppPingIq ping;
    ping.setTo(to);
    bool answered = false;
    // Once true the flag stays true, so a later IQ with another id cannot undo it.
    QObject::connect(bob.client.get(), &QXmppClient::iqReceived, bob.client.get(),
                     [&](const QXmppIq &reply) { answered = answered || reply.id() == ping.id(); });
    bob.client->sendPacket(ping);
    return waitUntil([&] { return answered; });
}
