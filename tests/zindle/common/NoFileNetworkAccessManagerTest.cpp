/*
 * Runs requests through the client's shared network access manager and checks which addresses it
 * serves, when it adds the staging credentials and which session cookies it sets. The manager and
 * the settings are process-wide singletons, so each test names the settings it depends on or uses
 * hosts of its own. For HTTPS the fixture creates a certificate authority, makes it the default
 * trust and starts a local stub that records what arrives. The get() helper waits for a reply, and
 * tests then compare the reply, the recorded requests and the captured log.
 */
#include "tests/support/HttpsStub.h"
#include "tests/zindle/support/MessageLog.h"
#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/Settings.h"
#include "tests/support/TestCa.h"
#include "zindle/common/Utils.h"
#include "zindle/common/ZinCookieJar.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

// The shared manager against an HTTPS stub that stands for the staging web host.
class NoFileNetworkAccessManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The path and the two names together decide which settings file is used, so they are set
        // before a test touches Settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/config");
        QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Zindle"));
        // Makes the local stub count as the staging host. The cookie domain is likewise replaced
        // by a reserved test name.
        qputenv("ZINDLE_STAGING_WWW_HOST", "localhost");
        qputenv("ZINDLE_COOKIE_DOMAIN", ".cookies.test");
    }

    void TearDown() override
    {
        qunsetenv("ZINDLE_STAGING_WWW_HOST");
        qunsetenv("ZINDLE_COOKIE_DOMAIN");
        // The default TLS configuration belongs to the process; left in place, a later test would
        // go on trusting this test's authority.
        QSslConfiguration::setDefaultConfiguration(m_defaultTls);
    }

    // Returns null when the certificates cannot be made or the stub does not start, so callers
    // assert on the result before using it.
    std::unique_ptr<HttpsStub> startStagingStub()
    {
        m_ca = std::make_unique<TestCa>(m_dir.path(), QStringLiteral("staging"));
        if (!m_ca->isValid())
            return nullptr;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // This replaces the list of trusted authorities, so while it is in force only certificates
        // issued by the test authority are accepted.
        tls.setCaCertificates(QSslCertificate::fromPath(m_ca->caCertificatePath()));
        QSslConfiguration::setDefaultConfiguration(tls);
        auto stub = std::make_unique<HttpsStub>(*m_ca, m_dir.path() + QStringLiteral("/requests.jsonl"));
        return stub->start() ? std::move(stub) : nullptr;
    }

    // Runs a GET to the end; the reply is deleted with the test.
    QNetworkReply *get(const QUrl &url)
    {
        QNetworkReply *reply = NoFileNetworkAccessManager::instance()->get(QNetworkRequest(url));
        // The fixture owns the reply from here on. Tests may use the pointer until they end but
        // must not delete it.
        m_replies.emplace_back(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A refused request can be finished before the spy exists and would then never signal,
        // costing the full ten seconds. On a timeout the reply is returned unfinished.
        if (!reply->isFinished())
            finished.wait(10000);
        return reply;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TestCa> m_ca;
    // Taken when the fixture is built, before startStagingStub() changes the default.
    const QSslConfiguration m_defaultTls = QSslConfiguration::defaultConfiguration();
    // Declared last and so destroyed first: the replies are gone before the authority and the
    // temporary folder.
    std::vector<std::unique_ptr<QNetworkReply>> m_replies;
};

TEST_F(NoFileNetworkAccessManagerTest, ServesTheChatStyleSheetFromTheProgramDirectory)
{
    // The sheet is looked up beside the running program, so the test has to write it there and not
    // in its temporary folder.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/chat.css");
    QFile styleSheet(path);
    ASSERT_TRUE(styleSheet.open(QIODevice::WriteOnly));
    styleSheet.write("body { color: red; }");
    styleSheet.close();

    QNetworkReply *served = get(QUrl(QStringLiteral("local://chat.css")));
    // Removed ahead of the checks, so a failing one leaves no file in the program directory.
    QFile::remove(path);
    EXPECT_EQ(served->error(), QNetworkReply::NoError);
    EXPECT_EQ(served->readAll(), QByteArray("body { color: red; }"));

    QNetworkReply *other = get(QUrl(QStringLiteral("local://other.css")));
    // The local scheme is no general way to files: another name is refused, and the reply still
    // reports the address asked for.
    EXPECT_EQ(other->error(), QNetworkReply::ProtocolUnknownError);
    EXPECT_EQ(other->url(), QUrl(QStringLiteral("local://other.css")));
}

TEST_F(NoFileNetworkAccessManagerTest, RefusesLocalFilesButLoadsResources)
{
    const QString path = m_dir.path() + QStringLiteral("/secret.txt");
    QFile secret(path);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private");
    secret.close();

    // Must exist before the request, since it is to catch the line logged while the request is
    // refused.
    MessageLog log;
    QNetworkReply *blocked = get(QUrl::fromLocalFile(path));
    EXPECT_EQ(blocked->error(), QNetworkReply::ProtocolUnknownError);
    EXPECT_TRUE(blocked->readAll().isEmpty());
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("blocking request")));

    QNetworkReply *resource = get(QUrl(QStringLiteral("qrc:/icons/hicolor/16x16/zindle.png")));
    EXPECT_EQ(resource->error(), QNetworkReply::NoError);
    // The first four bytes of a PNG file, which shows that real content came back from the
    // compiled-in resource.
    EXPECT_TRUE(resource->readAll().startsWith("\x89PNG"));
}

TEST_F(NoFileNetworkAccessManagerTest, StagingCredentialsGoOnlyToTheStagingHostOverHttps)
{
    auto stub = startStagingStub();
    ASSERT_TRUE(stub);
    // Basic authentication is the base64 form of user, colon and password. These are the values in
    // use until the settings are changed at the end of the test.
    const QByteArray expected = "Basic " + QByteArray("x:plover7").toBase64();

    // The URL carries the stub's port while the configured staging host is a bare name, so the
    // port must not stop the two from matching.
    QNetworkReply *staging = get(QUrl(QStringLiteral("https://localhost:%1/page").arg(stub->port())));
    EXPECT_EQ(staging->error(), QNetworkReply::NoError) << qPrintable(staging->errorString());
    ASSERT_EQ(stub->requests().size(), 1);
    EXPECT_EQ(stub->requests().at(0).header("Authorization"), expected);

    // Same host in plain http, or another host: no credentials leave the client.
    const QUrl others[] = {QUrl(QStringLiteral("http://localhost:%1/page").arg(stub->port())),
                           QUrl(QStringLiteral("https://127.0.0.1:%1/page").arg(stub->port()))};
    for (const QUrl &url : others) {
        QNetworkReply *reply = get(url);
        // Checked on the client's own request because these may never reach the stub as readable
        // HTTP. Whether they succeed is left open.
        EXPECT_FALSE(reply->request().hasRawHeader("Authorization")) << qPrintable(url.toString());
    }
    // Skips the first request, the one that rightly carried the credentials.
    for (const RecordedRequest &request : stub->requests().mid(1))
        EXPECT_TRUE(request.header("Authorization").isEmpty());

    // The credentials are a setting.
    Settings::instance()->setValue(QStringLiteral("stagingUserName"), QStringLiteral("tester"));
    // No restart or new manager follows: the next request has to pick up the changed values.
    Settings::instance()->setValue(QStringLiteral("stagingPassword"), QStringLiteral("other"));
    get(QUrl(QStringLiteral("https://localhost:%1/again").arg(stub->port())));
    EXPECT_EQ(stub->requests().last().header("Authorization"), "Basic " + QByteArray("tester:other").toBase64());
}

TEST_F(NoFileNetworkAccessManagerTest, UntrustedCertificateFailsTheRequestAfterDiagnostics)
{
    auto stub = startStagingStub();
    ASSERT_TRUE(stub);
    // Has to come after the stub is started, as starting it installs the trust that this test
    // takes away.
    QSslConfiguration::setDefaultConfiguration(m_defaultTls); // the stub's CA is unknown again

    MessageLog log;
    QNetworkReply *reply = get(QUrl(QStringLiteral("https://localhost:%1/page").arg(stub->port())));
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
    // The handshake fails before any HTTP is sent, so the stub has nothing to record.
    EXPECT_TRUE(stub->requests().isEmpty());
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("peerCerts")));
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("known CA")));
}

// The jar applies the domain, path and secure rules, so this is the set that a request to the
// address would carry.
QList<QNetworkCookie> cookiesFor(const QString &url)
{
    return NoFileNetworkAccessManager::instance()->zinCookieJar()->cookiesForUrl(QUrl(url));
}

TEST_F(NoFileNetworkAccessManagerTest, SessionCookiesAreSecureHttpOnlyForTheRightDomain)
{
    NoFileNetworkAccessManager *manager = NoFileNetworkAccessManager::instance();

    // Hosted service: the service's cookie domain, whichever of its hosts is the web host.
    Settings::instance()->setValue(QStringLiteral("zindleComConnection"), true);
    manager->setZindleCookie("token-1", QStringLiteral("www.cookies.test"), "42");
    // Asks for a different host than the one passed in, so the cookies show up only if they were
    // set for the whole domain.
    const QList<QNetworkCookie> hosted = cookiesFor(QStringLiteral("https://api.cookies.test/"));
    ASSERT_EQ(hosted.size(), 3);
    QMap<QByteArray, QByteArray> values;
    for (const QNetworkCookie &cookie : hosted) {
        values.insert(cookie.name(), cookie.value());
        EXPECT_EQ(cookie.domain(), QStringLiteral(".cookies.test"));
        EXPECT_EQ(cookie.path(), QStringLiteral("/"));
        EXPECT_TRUE(cookie.isSecure());
        EXPECT_TRUE(cookie.isHttpOnly());
        EXPECT_TRUE(cookie.isSessionCookie());
    }
    EXPECT_EQ(values.value("auth-token"), "token-1");
    EXPECT_EQ(values.value("auth-uid"), "42");
    EXPECT_EQ(values.value("display-mode"), "minimal");
    // The secure flag keeps the cookies out of a plain http request to the same host.
    EXPECT_TRUE(cookiesFor(QStringLiteral("http://api.cookies.test/")).isEmpty());

    // The same token again inserts nothing: a removed cookie stays removed.
    manager->zinCookieJar()->deleteCookie(hosted.at(0));
    manager->setZindleCookie("token-1", QStringLiteral("www.cookies.test"), "42");
    // Three cookies less the deleted one. Setting them again would have brought the count back to
    // 3.
    EXPECT_EQ(cookiesFor(QStringLiteral("https://api.cookies.test/")).size(), 2);

    // Own server: that host only, with the new token.
    Settings::instance()->setValue(QStringLiteral("zindleComConnection"), false);
    // A new token is needed here, because a repeated one inserts nothing.
    manager->setZindleCookie("token-2", QStringLiteral("chat.own.test"), "7");
    const QList<QNetworkCookie> own = cookiesFor(QStringLiteral("https://chat.own.test/"));
    ASSERT_EQ(own.size(), 3);
    for (const QNetworkCookie &cookie : own)
        EXPECT_EQ(cookie.domain(), QStringLiteral("chat.own.test"));
    EXPECT_TRUE(cookiesFor(QStringLiteral("https://other.own.test/")).isEmpty());

    // An own server's web host with a port: the cookies are for its host name.
    manager->setZindleCookie("token-3", QStringLiteral("chat.port.test:8443"), "7");
    // Cookie domains have no port, so with ":8443" left in the domain none of the three would
    // match.
    EXPECT_EQ(cookiesFor(QStringLiteral("https://chat.port.test:8443/search")).size(), 3);
}

TEST_F(NoFileNetworkAccessManagerTest, TheTokenStaysOutOfTheLog)
{
    MessageLog log;
    NoFileNetworkAccessManager::instance()->setZindleCookie("very-secret-token", QStringLiteral("h.test"), "1");
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("setting session cookies")));
    // The line about the cookies is logged, as checked above, so the absence of the token is not
    // just an empty log.
    EXPECT_FALSE(log.contains(QtDebugMsg, QStringLiteral("very-secret-token")));
}

} // namespace
