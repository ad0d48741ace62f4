/*
 * Runs the updater's check against a local HTTPS server, from the download to the message box. Two
 * helpers build the feed's XML, and the fixture sets up a certificate authority, a stub server
 * that uses it and an updater pointed at that server. Each test passes a document to check(),
 * which publishes it, starts one check and waits for its end. The result is then read from the
 * updateOffered signal, the offer's box or the message log. The trusted authorities are changed in
 * the process-wide TLS default, which is put back after each test.
 */
#include "zindle/qtwidget/Updater.h"

#include "tests/support/HttpsStub.h"
#include "tests/support/TestCa.h"
#include "tests/zindle/support/MessageLog.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// With an empty string for the items this is still a complete feed, which the "no items" case
// uses.
QByteArray feed(const QString &items)
{
    return QStringLiteral("<?xml version='1.0'?><rss version='2.0' xmlns:zindle='urn:zindle:appcast'>"
                          "<channel><title>Zindle</title>%1</channel></rss>")
        .arg(items)
        .toUtf8();
}

// The values go into the XML as they are, so a caller must escape any markup in them. All three
// are filled in by one arg() call, so a percent sign in one value is not taken for another's
// placeholder.
QString item(const QString &version, const QString &link, const QString &title = QStringLiteral("Release"))
{
    return QStringLiteral("<item><title>%1</title><link>%2</link><zindle:version>%3</zindle:version></item>")
        .arg(title, link, version);
}

// The feed served by the HTTPS stub, trusted through its own authority; the running version
// is 1361.
class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the stub needs the authority, and the updater's address needs the
        // port of the running stub.
        m_ca = std::make_unique<TestCa>(m_dir.path(), QStringLiteral("updates"));
        ASSERT_TRUE(m_ca->isValid());
        m_stub = std::make_unique<HttpsStub>(*m_ca, m_dir.filePath(QStringLiteral("requests.jsonl")));
        ASSERT_TRUE(m_stub->start());
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // This replaces the list of authorities instead of adding to it, so only the test's own is
        // trusted during the test.
        tls.setCaCertificates(QSslCertificate::fromPath(m_ca->caCertificatePath()));
        QSslConfiguration::setDefaultConfiguration(tls);
        m_updater = std::make_unique<Updater>(QUrl(QStringLiteral("https://%1/appcast").arg(m_stub->hostAndPort())),
                                              &m_window);
        m_updater->setNetworkAccessManager(&m_network);
        m_updater->setVersion(QStringLiteral("1361"));
    }

    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_defaultTls); }

    // Serves the document as the feed and checks once; true when the check ended.
    bool check(const QByteArray &document)
    {
        HttpsStub::Reply reply;
        reply.body = document;
        reply.contentType = "application/rss+xml";
        // A route that could not be set counts as a check that did not end, so the caller's
        // assertion stops the test.
        if (!m_stub->setRoute(QStringLiteral("/appcast"), reply))
            return false;
        // The stub answers one request per connection.
        m_network.clearConnectionCache();
        // The spy is in place before the check starts, and is looked at before waiting: a signal
        // that came during checkNow() would otherwise be missed and the wait would run its full 20
        // seconds. True says only that the check ended, not that anything was offered.
        QSignalSpy finished(m_updater.get(), &Updater::checkFinished);
        m_updater->checkNow();
        return !finished.isEmpty() || finished.wait(20000);
    }

    // Taken when the fixture is constructed, which is before SetUp() replaces the default.
    const QSslConfiguration m_defaultTls = QSslConfiguration::defaultConfiguration();
    QTemporaryDir m_dir;
    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<HttpsStub> m_stub;
    QNetworkAccessManager m_network;
    QWidget m_window;
    // Declared last and so destroyed first, while the window and the network manager it was given
    // still exist.
    std::unique_ptr<Updater> m_updater;
};

TEST_F(UpdaterTest, OffersOnlyANewerReleaseWithAnHttpsPage)
{
    Updater &updater = *m_updater;
    const QString page = QStringLiteral("https://www.zindle.example/release/%1");
    // Every case is measured against version 1361. In "newest of several" the 1500 stands between
    // 1362 and 1399, so taking simply the first or the last item would fail, and 1361.1 has to
    // count as later than 1361. The three cases with other link schemes use 1400, which is offered
    // in the first case, so only the link can be what holds the offer back.
    const struct {
        const char *name;
        QString items;
        QString offered; // version, empty: no offer
    } cases[] = {
        {"newer", item(QStringLiteral("1400"), page.arg(1400)), QStringLiteral("1400")},
        {"newest of several", item(QStringLiteral("1362"), page.arg(1362)) + item(QStringLiteral("1500"), page.arg(1500))
                                  + item(QStringLiteral("1399"), page.arg(1399)),
         QStringLiteral("1500")},
        {"dotted newer", item(QStringLiteral("1361.1"), page.arg(QStringLiteral("1361.1"))), QStringLiteral("1361.1")},
        {"same", item(QStringLiteral("1361"), page.arg(1361)), QString()},
        {"older", item(QStringLiteral("1200"), page.arg(1200)), QString()},
        {"no items", QString(), QString()},
        {"newer but a plain http page", item(QStringLiteral("1400"), QStringLiteral("http://www.zindle.example/r")),
         QString()},
        {"newer but a local file", item(QStringLiteral("1400"), QStringLiteral("file:///bin/sh")), QString()},
        {"newer but a script link", item(QStringLiteral("1400"), QStringLiteral("javascript:alert(1)")), QString()},
        {"version not a number", item(QStringLiteral("latest"), page.arg(0)), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case, so the count of one below covers this check alone.
        QSignalSpy offered(&updater, &Updater::updateOffered);
        ASSERT_TRUE(check(feed(c.items)));
        if (c.offered.isEmpty()) {
            EXPECT_TRUE(offered.isEmpty());
            continue;
        }
        ASSERT_EQ(offered.count(), 1);
        EXPECT_EQ(offered.first().at(0).toString(), c.offered);
        // The page address is built from the expected version, so this also shows that the link
        // came from the same item as the version.
        EXPECT_EQ(offered.first().at(1).toUrl(), QUrl(page.arg(c.offered)));
        ASSERT_NE(updater.offer(), nullptr);
        EXPECT_TRUE(updater.offer()->isVisible());
        updater.offer()->close();
    }
}

TEST_F(UpdaterTest, TheFeedsTextIsShownAsPlainText)
{
    Updater &updater = *m_updater;
    // The title is escaped for the XML, so the parsed text holds literal tags. Both checks below
    // are needed: text() gives back the same string whatever the format, and only the plain format
    // keeps the tags from being rendered.
    ASSERT_TRUE(check(feed(item(QStringLiteral("1400"), QStringLiteral("https://www.zindle.example/r"),
                                QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; &lt;a href='x'&gt;link&lt;/a&gt;")))));
    ASSERT_NE(updater.offer(), nullptr);
    EXPECT_EQ(updater.offer()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(updater.offer()->text().contains(QStringLiteral("<b>Bold</b> <a href='x'>link</a>")));
}

TEST_F(UpdaterTest, AMalformedFeedIsLoggedAndOffersNothing)
{
    Updater &updater = *m_updater;
    // Different ways to be unreadable: no XML, well-formed markup that is no feed, a feed cut
    // short, a prefix that is never declared, and an empty body. The cut at 120 bytes falls inside
    // the item's title, after "Rel", so its elements stay open.
    const QByteArray documents[] = {
        "not xml at all",
        "<html><body>Service unavailable</body></html>",
        feed(item(QStringLiteral("1400"), QStringLiteral("https://www.zindle.example/r"))).left(120),
        "<rss><channel><item><zindle:version>1400</zindle:version></item></channel></rss>",
        QByteArray(),
    };
    for (const QByteArray &document : documents) {
        SCOPED_TRACE(document.toStdString());
        // The log is created anew for each document, before its check, so each one has to bring
        // its own warning.
        MessageLog log;
        QSignalSpy offered(&updater, &Updater::updateOffered);
        ASSERT_TRUE(check(document));
        EXPECT_TRUE(offered.isEmpty());
        EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("update feed unreadable")));
    }
}

} // namespace
