// What leaves the chat page: clicked links (only web and mail addresses, never run in the
// page), the context menu, and which loads the page may make.
#include "tests/support/HttpsStub.h"
#include "tests/support/TestCa.h"
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "tests/zindle/qtwidget/tabcontent/OpenedUrls.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatPageNetworkAccess.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>

#include <gtest/gtest.h>

namespace {

// SetUp shows a new one-to-one conversation in the page for each test. A failed assertion there
// makes googletest skip the test body, so the tests can rely on a ready page.
class PageLinksTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }

    void SetUp() override
    {
        m_conversation = std::make_unique<OneToOne>(QStringLiteral("100_2@localhost"), nullptr);
        m_page.show(m_conversation.get());
        ASSERT_TRUE(m_page.waitForPage());
    }

    // Appends a block whose text is one link, and returns the link's centre in the view.
    QPoint linkAt(const QString &id, const QString &href)
    {
        Block block{id};
        block.text = QStringLiteral("<a id='link_") + id + QStringLiteral("' href='") + href + QStringLiteral("'>the link</a>");
        m_page.view().onAppendMessage(blockHtml(block));
        QWebFrame *frame = m_page.view().webView()->page()->mainFrame();
        // Laid out and scrolled into place once the link is what lies under its centre.
        QPoint centre;
        // The element's geometry is in document coordinates, so the scroll offset is taken off to
        // get a point in the view. It is measured again on each round because the page may still
        // be laying out or scrolling, and a click on an old centre would miss the link.
        waitUntil([&] {
            centre = m_page.find(QStringLiteral("#link_") + id).geometry().center() - frame->scrollPosition();
            return frame->hitTestContent(centre).linkElement().attribute(QStringLiteral("id")) == QStringLiteral("link_") + id;
        });
        return centre;
    }

    // Declared before the page driver so that it is destroyed after it: the driver holds a raw
    // pointer to the conversation it shows.
    std::unique_ptr<OneToOne> m_conversation;
    ChatPageDriver m_page;
};

TEST_F(PageLinksTest, OnlyWebAndMailLinksLeaveThePageAndNoneRunsInIt)
{
    // It takes over ftp as well, so an ftp link that did get out would be recorded here and break
    // the count of three instead of starting a desktop program.
    OpenedUrls opened;
    const struct {
        const char *href;
        bool opens;
    } cases[] = {
        {"https://localhost/a", true},
        {"http://example.com/b", true},
        {"mailto:bob@example.com", true},
        {"javascript:document.title='ran'", false},
        {"ftp://example.com/c", false},
        {"file:///etc/passwd", false},
    };
    ChatWebView *web = m_page.view().webView();
    QSignalSpy clicked(web->page(), &QWebPage::linkClicked);
    // Kept to compare at the end: a link followed inside the page would change the view's address.
    const QUrl pageUrl = web->url();
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.href);
        const QPoint centre = linkAt(QStringLiteral("l%1").arg(n++), QString::fromLatin1(c.href));
        // The wait below needs the list to grow past this size. For the mailto row it is 2, so the
        // wait ends at 3 and last() is the address just clicked, not one from an earlier row.
        const int before = opened.urls.size();
        QTest::mouseClick(web, Qt::LeftButton, Qt::NoModifier, centre);
        if (c.opens) {
            ASSERT_TRUE(waitUntil([&] { return opened.urls.size() > before; }));
            EXPECT_EQ(opened.urls.last(), QUrl(QString::fromLatin1(c.href)));
        }
    }
    // A refused link gives no event to wait for. Handling what is still queued lets a late opening
    // show up before the totals are compared with the three rows marked true.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.urls.size(), 3);
    // The page's own signal is counted too, because a file or javascript address would not pass
    // through the schemes OpenedUrls handles. The refused links must not raise it either.
    EXPECT_EQ(clicked.count(), 3);
    EXPECT_NE(m_page.js(QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
    EXPECT_EQ(web->url(), pageUrl);
}

TEST_F(PageLinksTest, ContextMenuOffersLinkActionsOnLinksAndCopyOnSelections)
{
    OpenedUrls opened;
    ChatWebView *web = m_page.view().webView();
    const QPoint link = linkAt(QStringLiteral("a"), QStringLiteral("https://localhost/menu"));

    std::unique_ptr<QMenu> menu = web->contextMenuAt(link);
    ASSERT_TRUE(menu);
    // Fatal, because the next lines index both actions.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Open Link"));
    // Compared by pointer: the entry has to be the page's own copy action, not another one with
    // the same text.
    EXPECT_EQ(menu->actions()[1], web->pageAction(QWebPage::CopyLinkToClipboard));
    // The action leads to QDesktopServices, so the address ends up in the recorder made at the
    // start of the test.
    menu->actions()[0]->trigger();
    ASSERT_TRUE(waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.first(), QUrl(QStringLiteral("https://localhost/menu")));

    // Nothing under the pointer: no menu at all.
    EXPECT_FALSE(web->contextMenuAt(QPoint(web->width() - 30, web->height() - 10)));

    // A link inside selected text offers copying only.
    web->triggerPageAction(QWebPage::SelectAll);
    // The assignment deletes the first menu. The same point over the same link now gives another
    // menu, since the whole page is selected.
    menu = web->contextMenuAt(link);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0], web->pageAction(QWebPage::Copy));
}

TEST_F(PageLinksTest, EachPageLoadsImagesFromItsOwnServiceHostsOnly)
{
    QTemporaryDir dir;
    TestCa ca(dir.path(), QStringLiteral("images"));
    ASSERT_TRUE(ca.isValid());
    // The default configuration is shared by the whole process, so the old one is kept and put
    // back on the last line of the test.
    const QSslConfiguration defaultTls = QSslConfiguration::defaultConfiguration();
    QSslConfiguration tls = defaultTls;
    // Replaces the list of authorities with the test's own, which the stub's certificate needs to
    // be accepted. It has to be the default before the pages ask for an image.
    tls.setCaCertificates(QSslCertificate::fromPath(ca.caCertificatePath()));
    QSslConfiguration::setDefaultConfiguration(tls);
    HttpsStub stub(ca, dir.path() + QStringLiteral("/requests.jsonl"));
    ASSERT_TRUE(stub.start());
    m_page.view().webView()->setServiceHostCheck([](const QString &host) { return host == QLatin1String("localhost"); });
    // Another page beside it, whose check allows no host: the pages share one network access manager.
    OneToOne otherConversation(QStringLiteral("100_3@localhost"), nullptr);
    ChatPageDriver otherPage;
    otherPage.show(&otherConversation);
    ASSERT_TRUE(otherPage.waitForPage());
    otherPage.view().webView()->setServiceHostCheck([](const QString &) { return false; });

    // The same server under a name that is not the service's.
    Block block{QStringLiteral("images")};
    block.text = QStringLiteral("<img id='foreign' src='https://127.0.0.1:%1/foreign.png'>"
                                "<img id='service' src='https://localhost:%1/service.png'>")
                     .arg(stub.port());
    m_page.view().onAppendMessage(blockHtml(block));
    Block otherBlock{QStringLiteral("otherImages")};
    otherBlock.text = QStringLiteral("<img id='other' src='https://localhost:%1/other-page.png'>").arg(stub.port());
    otherPage.view().onAppendMessage(blockHtml(otherBlock));
    const auto requested = [&stub](const QString &path) {
        for (const RecordedRequest &request : stub.requests())
            if (request.path == path)
                return true;
        return false;
    };
    // An image element is also complete when its load has failed. Waiting for the two refused
    // images to be complete means their loads are over, so a path still absent from the stub's
    // record was not merely late.
    ASSERT_TRUE(waitUntil([&] {
        return requested(QStringLiteral("/service.png"))
            && m_page.js(QStringLiteral("document.getElementById('service').complete && document.getElementById('foreign').complete")).toBool()
            && otherPage.js(QStringLiteral("document.getElementById('other').complete")).toBool();
    }));
    EXPECT_FALSE(requested(QStringLiteral("/foreign.png")));
    EXPECT_FALSE(requested(QStringLiteral("/other-page.png"))) << "a page loaded from a host only another page may reach";
    QSslConfiguration::setDefaultConfiguration(defaultTls);
}

// Asks isAllowed directly, so no request is sent and the hosts need not exist.
TEST(ChatPageNetworkAccessTest, LoadsOnlyOwnResourcesAndImagesOfThePagesServiceHosts)
{
    ChatPageNetworkAccess access;
    QWebPage page;
    // The check is stored for this one page; the same image address is refused further down for a
    // page that has none.
    access.setServiceHostCheck(&page, [](const QString &host) { return host == QLatin1String("files.localhost"); });
    // The rows differ from an allowed one in a single respect where possible: files.localhost is
    // accepted for a GET over http or https, but not for a POST or over ftp. In the local scheme
    // chat.css passes and other.css does not, so the scheme alone is not enough.
    const struct {
        const char *url;
        QNetworkAccessManager::Operation operation;
        bool allowed;
    } cases[] = {
        {"qrc:/web/chat.js", QNetworkAccessManager::GetOperation, true},
        {"local://chat.css", QNetworkAccessManager::GetOperation, true},
        {"local://other.css", QNetworkAccessManager::GetOperation, false},
        {"https://files.localhost/thumb.png", QNetworkAccessManager::GetOperation, true},
        {"http://files.localhost/thumb.png", QNetworkAccessManager::GetOperation, true},
        {"https://files.localhost/upload", QNetworkAccessManager::PostOperation, false},
        {"https://tracker.example/pixel.gif", QNetworkAccessManager::GetOperation, false},
        {"file:///etc/passwd", QNetworkAccessManager::GetOperation, false},
        {"ftp://files.localhost/x", QNetworkAccessManager::GetOperation, false},
        {"data:image/png;base64,AAAA", QNetworkAccessManager::GetOperation, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(access.isAllowed(c.operation, QUrl(QString::fromLatin1(c.url)), &page), c.allowed) << c.url;

    // A page whose session is not known yet, and a request no page made, reach no remote host.
    const QUrl image(QStringLiteral("https://files.localhost/a.png"));
    QWebPage fresh;
    EXPECT_FALSE(access.isAllowed(QNetworkAccessManager::GetOperation, image, &fresh));
    EXPECT_FALSE(access.isAllowed(QNetworkAccessManager::GetOperation, image, nullptr));
    // The program's own resources depend on no host check, so they load even when no page is
    // named.
    EXPECT_TRUE(access.isAllowed(QNetworkAccessManager::GetOperation, QUrl(QStringLiteral("qrc:/web/chat.js")), nullptr));
}

} // namespace

