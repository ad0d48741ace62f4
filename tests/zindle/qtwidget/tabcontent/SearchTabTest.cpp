// The search tab against the local chat service's own web host: the page behind the session
// cookies, what it finds and how it shows it, the tab that waits for the cookies and shows a
// spinner per load, and where the page's links go.
#include "tests/zindle/qtwidget/tabcontent/OpenedUrls.h"
#include "tests/zindle/rooms/TwoSessions.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/Utils.h"
#include "zindle/common/ZinCookieJar.h"
#include "zindle/common/ZinHttpApi.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/qtwidget/tabcontent/SearchPageUrl.h"
#include "zindle/qtwidget/tabcontent/SearchResultConversation.h"
#include "zindle/qtwidget/tabcontent/SearchResultsView.h"
#include "zindle/qtwidget/tabcontent/SearchTabOpener.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>
#include <QWebElement>
#include <QWebFrame>

#include <gtest/gtest.h>

namespace {

// Lives from the suite's set-up to its teardown. Deleting it removes the directory from disk along
// with the file in it.
QTemporaryDir *directoryDir = nullptr;

// The service's demo directory, served on the service's own web host, with Carol's start-up
// data lacking a token (her client has to ask for one before it has session cookies) and Dave,
// whose tokens have expired when he gets them.
QString writeDirectory()
{
    QFile demo(ChatService::serviceDirectory() + QStringLiteral("/directory.json"));
    // An empty path tells the caller that the directory could not be read; the same goes for a
    // file that cannot be written.
    if (!demo.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject directory = QJsonDocument::fromJson(demo.readAll()).object();
    directory.remove(QStringLiteral("www_host"));
    QJsonArray accounts = directory.value(QStringLiteral("accounts")).toArray();
    // Goes by index because at() returns a copy: a change only counts once the start-up object is
    // put back into the account and the account back into the array.
    for (int i = 0; i < accounts.size(); ++i) {
        QJsonObject account = accounts.at(i).toObject();
        if (account.value(QStringLiteral("user")) == QLatin1String("3")) {
            QJsonObject startup = account.value(QStringLiteral("startup")).toObject();
            startup.insert(QStringLiteral("token"), false);
            account.insert(QStringLiteral("startup"), startup);
            accounts.replace(i, account);
        }
    }
    // Added after the loop, so the demo accounts keep their places. User id 4 is the auth-uid sent
    // with the expired token in the cookie test, and the negative lifetime puts the end of each of
    // his tokens in the past.
    accounts.append(QJsonObject{{QStringLiteral("email"), QStringLiteral("dave@example.com")},
                                {QStringLiteral("password"), QStringLiteral("dave-demo-pw")},
                                {QStringLiteral("group"), QStringLiteral("100")},
                                {QStringLiteral("user"), QStringLiteral("4")},
                                {QStringLiteral("name"), QStringLiteral("Dave Dunn")},
                                {QStringLiteral("token_lifetime"), -100}});
    directory.insert(QStringLiteral("accounts"), accounts);
    QFile file(directoryDir->filePath(QStringLiteral("directory.json")));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QJsonDocument(directory).toJson());
    // The local QFile closes when the function returns, so the content is flushed before the
    // caller uses the path.
    return file.fileName();
}

// A word no other test posts.
QString uniqueWord(const QString &stem)
{
    // Id128 is 32 hex digits without braces or dashes, of which ten are kept: "needle" becomes
    // something like "needle3f2a9c01be".
    return stem + QUuid::createUuid().toString(QUuid::Id128).left(10);
}

// Adds Carol as a third session to Alice and Bob. The service starts once for the suite, while
// Carol, the tab stack and the opener are made anew for each test, which is why the tests search
// for words of their own.
class SearchTabTest : public TwoSessions
{
public:
    static void SetUpTestSuite()
    {
        Utils::initialize();
        // Has to exist before writeDirectory puts its file there.
        directoryDir = new QTemporaryDir;
        ChatService::Options options;
        options.directoryFile = writeDirectory();
        startSuiteService(options);
    }
    static void TearDownTestSuite()
    {
        // This static method hides the one of the base class, so that has to be called by name.
        // The directory is deleted only after it has run.
        TwoSessions::TearDownTestSuite();
        delete directoryDir;
        directoryDir = nullptr;
    }

protected:
    void SetUp() override
    {
        TwoSessions::SetUp();
        // The search addresses are built from this host, so without it no test could load a page.
        ASSERT_FALSE(service().webHost().isEmpty());
        carol = signIn(QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
        ASSERT_TRUE(carol);
        m_tabs.resize(800, 600);
        // The tabs have to be on screen, since a spinner counts as visible only when its window is
        // shown.
        m_tabs.show();
        m_opener = new SearchTabOpener(&m_tabs, carol->tabModel());
    }

    void TearDown() override
    {
        // The opener was given Carol's tab model, so it goes before her session. If SetUp stopped
        // early it is still null, and deleting null does nothing.
        delete m_opener;
        carol.reset();
        TwoSessions::TearDown();
    }

    QUrl searchUrl(const QString &text) const { return searchPageUrl(service().webHost(), text, QStringLiteral("rid-1")); }

    // Searches as Carol through the search tab and waits until the page has loaded.
    SearchResultsView *search(const QString &text)
    {
        SearchResultsView *view = m_opener->open(searchUrl(text), carol->httpApi());
        QSignalSpy finished(view, &QWebView::loadFinished);
        // Null means that the load failed or took longer than 20 seconds; loadFinished carries the
        // success as its only argument.
        if (!finished.wait(20000) || !finished.first().first().toBool())
            return nullptr;
        return view;
    }

    // Searches until the page lists count results (messages reach the history on their own time).
    SearchResultsView *searchUntil(const QString &text, int count)
    {
        // Each round is a whole new search. When the time runs out, the last view is returned
        // whatever it lists, and null if its load failed, so a caller that relies on the count has
        // to check it again.
        SearchResultsView *view = nullptr;
        waitUntil([&] {
            view = search(text);
            return view && results(view).size() == count;
        }, 20000);
        return view;
    }

    static QWebElement find(SearchResultsView *view, const QString &selector)
    {
        // If nothing matches, the result is a null element rather than an error, which the tests
        // use to show that something is absent.
        return view->page()->mainFrame()->findFirstElement(selector);
    }

    static QStringList results(SearchResultsView *view)
    {
        QStringList texts;
        // toPlainText gives what the reader sees, so escaped markup comes back as its characters.
        // simplified() turns line breaks and runs of blanks into single blanks, which lets a
        // result be compared as one line.
        for (const QWebElement &result : view->page()->mainFrame()->findAllElements(QStringLiteral(".result")))
            texts << result.toPlainText().simplified();
        return texts;
    }

    // Clicks the element in the view, as a user would.
    static void click(SearchResultsView *view, const QWebElement &element)
    {
        // The geometry is in page coordinates, the click in view coordinates: an element centred
        // at y 900 on a page scrolled down by 500 is clicked at y 400. Nothing is scrolled into
        // view here.
        const QPoint centre = element.geometry().center() - view->page()->mainFrame()->scrollPosition();
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre);
    }

    // Sends the text into the room from the session and waits for the service's copy.
    static void say(ChatRoom *room, const QString &text)
    {
        QStringList echoed;
        QObject::connect(room, &Conversation::updateMessage, room, [&](const QString &id, const QString &) { echoed << id; });
        const QString id = room->sendMessage(text);
        // Waits for this message's own id, as copies of other messages may arrive in between. A
        // failure leaves only this helper; the calling test is marked as failed but runs on.
        ASSERT_TRUE(waitUntil([&] { return echoed.contains(id); }));
    }

    std::unique_ptr<ServerConnection> carol;
    QStackedWidget m_tabs;
    SearchTabOpener *m_opener = nullptr;
};

TEST_F(SearchTabTest, PageIsOnlyForTheSessionCookiesOfATokenTheServiceIssued)
{
    const QUrl url = searchUrl(QStringLiteral("anything"));
    // Reads the one cookie jar that the sessions of this process share, so the answer depends on
    // who set the cookies last.
    const auto tokenCookie = [&url] {
        for (const QNetworkCookie &cookie : NoFileNetworkAccessManager::instance()->zinCookieJar()->cookiesForUrl(url)) {
            if (cookie.name() == "auth-token")
                return cookie.value();
        }
        return QByteArray();
    };
    // Dave's client sets the cookies of the token he got, which has expired.
    auto dave = signIn(QStringLiteral("dave@example.com"), QStringLiteral("dave-demo-pw"));
    ASSERT_TRUE(dave);
    // Taken before Carol's search, which puts her own token into the same jar.
    const QByteArray expired = tokenCookie();
    // Carol's tab fetches her token; her cookies then hold it.
    ASSERT_TRUE(search(QStringLiteral("anything")));
    const QByteArray token = tokenCookie();
    // Without two different, non-empty tokens the cases below would not test what their names say.
    ASSERT_FALSE(token.isEmpty());
    ASSERT_FALSE(expired.isEmpty());
    ASSERT_NE(token, expired);

    // The refused cases each get one thing wrong: Carol's valid token fails with user id 1 or with
    // none, and her id 3 fails with a made-up token. Dave's own id does not help his expired one.
    const struct {
        const char *name;
        QByteArray cookies;
        int status;
    } cases[] = {
        {"no cookies", QByteArray(), 403},
        {"unknown token", "auth-token=made-up; auth-uid=3", 403},
        {"token of another user id", "auth-token=" + token + "; auth-uid=1", 403},
        {"token without user id", "auth-token=" + token, 403},
        {"expired token", "auth-token=" + expired + "; auth-uid=4", 403},
        {"token and its user id", "auth-token=" + token + "; auth-uid=3", 200},
    };
    // A manager of its own starts with an empty jar, so the requests carry just the cookies
    // written into the header and not those of the sessions.
    QNetworkAccessManager plain;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QNetworkRequest request(url);
        if (!c.cookies.isEmpty())
            request.setRawHeader("Cookie", c.cookies);
        // The reply belongs to the caller of get(), so it is freed at the end of each round.
        std::unique_ptr<QNetworkReply> reply(plain.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        // Checks both ways: the accepted request gets the results page, and a refused one must not
        // show any of it.
        EXPECT_EQ(reply->readAll().contains("Results for"), c.status == 200);
    }
}

TEST_F(SearchTabTest, FindsWhatTheReaderMayReadEscapedWithItsWebAddressesAsLinks)
{
    const QString word = uniqueWord(QStringLiteral("needle"));
    ChatRoom *lobby = joinAndWait(*alice, lobbyJid);
    ChatRoom *secret = joinAndWait(*bob, QStringLiteral("100_secret@conference.localhost"));
    ASSERT_TRUE(lobby && secret);
    // Of the four messages with this word Carol may find two. The other two, in Bob's room and in
    // his chat with Alice, are there to be left out.
    say(lobby, word + QStringLiteral(" <b>bold</b> & https://example.com/x?a=1&b=2"));
    say(secret, word + QStringLiteral(" in a private room of Bob's"));
    alice->startOneToOne(carolJid)->sendMessage(word + QStringLiteral(" for Carol"));
    alice->startOneToOne(bobJid)->sendMessage(word + QStringLiteral(" for Bob only"));

    // Carol reads the public lobby and her own chat with Alice.
    SearchResultsView *view = searchUntil(word.toUpper(), 2);
    ASSERT_TRUE(view);
    const QStringList found = results(view);
    ASSERT_EQ(found.size(), 2);
    // A result starts with the conversation's name and then the sender's. Carol's chat with Alice
    // is named after Alice, hence the name twice, while the lobby message starts with "Lobby Alice
    // Archer". The chat message was sent later and is listed first.
    EXPECT_TRUE(found.at(0).startsWith(QStringLiteral("Alice Archer Alice Archer"))) << found.at(0).toStdString();
    EXPECT_TRUE(found.at(0).endsWith(word + QStringLiteral(" for Carol"))) << found.at(0).toStdString();
    EXPECT_TRUE(found.at(1).startsWith(QStringLiteral("Lobby Alice Archer"))) << found.at(1).toStdString();
    EXPECT_TRUE(found.at(1).endsWith(word + QStringLiteral(" <b>bold</b> & https://example.com/x?a=1&b=2")))
        << found.at(1).toStdString();
    // The <b> was sent as text, so no such element may exist in the message body.
    EXPECT_TRUE(find(view, QStringLiteral(".body b")).isNull());
    const QWebElement link = find(view, QStringLiteral(".body a"));
    EXPECT_EQ(link.attribute(QStringLiteral("href")), QStringLiteral("https://example.com/x?a=1&b=2"));
    EXPECT_EQ(find(view, QStringLiteral("#query")).toPlainText(), word.toUpper());

}

TEST_F(SearchTabTest, TheSearchTextArrivesAsTyped)
{
    ChatRoom *lobby = joinAndWait(*alice, lobbyJid);
    ASSERT_TRUE(lobby);
    const QString word = uniqueWord(QStringLiteral("c"));
    say(lobby, word + QStringLiteral("++ & c# =100%"));
    say(lobby, word + QStringLiteral(" plain"));

    // The word alone finds both messages, and each addition narrows it to one. The last text
    // matches nothing but must still be shown unchanged: "%41" must not turn into "A", nor "#",
    // "&" or "+" cut or alter it.
    const struct {
        QString text;
        int found;
    } cases[] = {
        {word + QStringLiteral("++ & c# =100%"), 1},
        {word + QStringLiteral("++"), 1},
        {word + QStringLiteral(" plain"), 1},
        {word, 2},
        {QStringLiteral("%41 #x &y=1 +z"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SearchResultsView *view = searchUntil(c.text, c.found);
        ASSERT_TRUE(view);
        EXPECT_EQ(find(view, QStringLiteral("#query")).toPlainText(), c.text);
        EXPECT_EQ(results(view).size(), c.found);
    }
}

TEST_F(SearchTabTest, TabLoadsOnlyOnceTheCookiesAreReadyAndShowsASpinnerPerLoad)
{
    // One list for both signals keeps their order, which two separate spies would not show.
    QStringList events;
    QObject::connect(carol->httpApi(), &ZinHttpApi::cookieReady, [&] { events << QStringLiteral("cookie ready"); });
    SearchResultsView *view = m_opener->open(searchUrl(QStringLiteral("first")), carol->httpApi());
    QObject::connect(view, &QWebView::loadStarted, [&] { events << QStringLiteral("load started"); });
    QSignalSpy finished(view, &QWebView::loadFinished);

    // Carol has no token yet: the tab waits with its spinner turning.
    EXPECT_EQ(m_tabs.currentWidget(), view);
    EXPECT_EQ(view->objectName(), QStringLiteral("searchie"));
    // A QPointer turns null when the label is deleted, so the test can watch the spinner go
    // without touching freed memory.
    QPointer<QLabel> firstSpinner = view->spinner();
    ASSERT_TRUE(firstSpinner);
    EXPECT_TRUE(firstSpinner->isVisible());
    EXPECT_EQ(firstSpinner->geometry(), QRect(10, 10, 32, 32));
    ASSERT_TRUE(firstSpinner->movie());
    // Valid only if the animation was found and can be read, so this also covers the resource.
    EXPECT_TRUE(firstSpinner->movie()->isValid());
    EXPECT_EQ(firstSpinner->movie()->frameCount(), 8);
    EXPECT_EQ(firstSpinner->movie()->state(), QMovie::Running);
    // The test has not waited for anything since open(), so neither the cookies nor the load can
    // have been reported yet.
    EXPECT_TRUE(events.isEmpty());

    ASSERT_TRUE(finished.wait(20000));
    // A load begun too early would show here as well: started inside open() it would be missing
    // from the list, and started before the cookies it would come first.
    EXPECT_EQ(events, QStringList({QStringLiteral("cookie ready"), QStringLiteral("load started")}));
    EXPECT_EQ(view->url(), searchUrl(QStringLiteral("first")));
    EXPECT_TRUE(waitUntil([&] { return firstSpinner.isNull(); }));

    // The next search reuses the tab, with a spinner of its own, and needs no new token.
    SearchResultsView *again = m_opener->open(searchUrl(QStringLiteral("second")), carol->httpApi());
    EXPECT_EQ(again, view);
    EXPECT_EQ(m_tabs.count(), 1);
    QPointer<QLabel> secondSpinner = view->spinner();
    ASSERT_TRUE(secondSpinner);
    // wait() needs a new signal, so the first load, already recorded by this spy, does not satisfy
    // it.
    ASSERT_TRUE(finished.wait(20000));
    // The list runs on from the first search: one signal for each of the two calls of open().
    EXPECT_EQ(events.count(QStringLiteral("cookie ready")), 2);
    EXPECT_EQ(find(view, QStringLiteral("#query")).toPlainText(), QStringLiteral("second"));
    EXPECT_TRUE(waitUntil([&] { return secondSpinner.isNull(); }));
}

TEST_F(SearchTabTest, SameHostLinksLoadInTheTabAndOnlyWebAndMailAddressesGoToTheDesktop)
{
    OpenedUrls opened;
    ChatRoom *lobby = joinAndWait(*alice, lobbyJid);
    ASSERT_TRUE(lobby);
    const QString word = uniqueWord(QStringLiteral("links"));
    say(lobby, word + QStringLiteral(" see https://example.com/page"));
    SearchResultsView *view = searchUntil(word, 1);
    ASSERT_TRUE(view);
    const QUrl resultsUrl = view->url();
    // Made after the results have loaded, so both counts start at zero.
    QSignalSpy started(view, &QWebView::loadStarted);
    QSignalSpy finished(view, &QWebView::loadFinished);

    // An anchor of the page itself: nothing happens.
    click(view, find(view, QStringLiteral("#back-to-top")));
    // Nothing is expected, so there is no signal to wait for; the pause gives a wrongly started
    // load time to show itself.
    QTest::qWait(200);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(opened.urls.isEmpty());

    // Another address: the desktop opens it, the tab stays.
    click(view, find(view, QStringLiteral(".body a")));
    ASSERT_TRUE(waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls, QList<QUrl>({QUrl(QStringLiteral("https://example.com/page"))}));
    EXPECT_EQ(view->url(), resultsUrl);

    // A page of the same web host: loads in the tab, with a spinner.
    click(view, find(view, QStringLiteral(".conversation")));
    // The load starts within the click.
    ASSERT_EQ(started.count(), 1);
    QPointer<QLabel> spinner = view->spinner();
    EXPECT_TRUE(spinner);
    // Looks at the count instead of calling finished.wait(), which would miss a load that ended
    // before the call.
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000));
    // The conversation link leads to the search within that room, named by the "in" item, and that
    // page has a link back to searching everywhere.
    EXPECT_EQ(QUrlQuery(view->url()).queryItemValue(QStringLiteral("in"), QUrl::FullyDecoded), lobbyJid);
    EXPECT_FALSE(find(view, QStringLiteral("#everywhere")).isNull());
    EXPECT_TRUE(waitUntil([&] { return spinner.isNull(); }));

    // Links the page could hold: only web and mail addresses elsewhere leave.
    const QUrl pageUrl = view->url();
    // A port that surely differs from the page's own: 1, or 2 if the page is on 1. The same host
    // name on another port counts as elsewhere and goes to the desktop.
    const QString otherPort = QStringLiteral("https://localhost:%1/search").arg(view->url().port() == 1 ? 2 : 1);
    const struct {
        QString url;
        bool opens;
    } cases[] = {
        {QStringLiteral("http://example.com/plain"), true},
        {QStringLiteral("mailto:bob@example.com"), true},
        {otherPort, true},
        {QStringLiteral("ftp://example.com/file"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:document.title='ran'"), false},
    };
    opened.urls.clear();
    started.clear();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // The recorded addresses add up over the cases, so each case is measured from its own
        // start.
        const int before = opened.urls.size();
        // The page holds no such links, so the signal is emitted by hand. The outcome is checked
        // right after it, without waiting.
        emit view->page()->linkClicked(QUrl(c.url));
        EXPECT_EQ(opened.urls.size(), before + (c.opens ? 1 : 0));
    }
    QTest::qWait(200);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(view->url(), pageUrl);
    // The title would be "ran" if the script in the last address had been run in the page.
    EXPECT_NE(view->page()->mainFrame()->title(), QStringLiteral("ran"));
}

TEST_F(SearchTabTest, SearchTabIsListedAmongTheOpenConversationsWhileItLives)
{
    TabModel *tabModel = carol->tabModel();
    // Carol may have conversations open already, so the rows are counted from here. The new one
    // comes last: with two rows before, it is at index 2.
    const int rowsBefore = tabModel->rowCount();
    SearchResultsView *view = m_opener->open(searchUrl(QStringLiteral("x")), carol->httpApi());
    m_opener->open(searchUrl(QStringLiteral("y")), carol->httpApi());
    ASSERT_EQ(tabModel->rowCount(), rowsBefore + 1);
    const QModelIndex entry = tabModel->index(rowsBefore);
    EXPECT_EQ(entry.data(TabModel::JidRole).toString(), QStringLiteral("searchie"));
    EXPECT_EQ(entry.data(TabModel::NameRole).toString(), QStringLiteral("Search Results"));
    EXPECT_EQ(entry.data(TabModel::IconQrcRole).toString(), QStringLiteral("qrc:/icons/tabview_search.png"));
    // The model gives the address in its qrc:/ form, while QPixmap takes the same resource as
    // ":/". A null pixmap would mean that the icon is not built in.
    EXPECT_FALSE(QPixmap(QStringLiteral(":/icons/tabview_search.png")).isNull());
    const Conversation *conversation = tabModel->conversations().last();
    EXPECT_FALSE(conversation->notificationsEnabled());
    EXPECT_EQ(conversation->webId(), 0u);

    // Deleting the view must take its row out and clear the opener's pointer at once, as both are
    // checked without running the event loop.
    delete view;
    EXPECT_EQ(tabModel->rowCount(), rowsBefore);
    EXPECT_EQ(m_opener->view(), nullptr);
    SearchResultsView *reopened = m_opener->open(searchUrl(QStringLiteral("z")), carol->httpApi());
    // Compared with null and not with the old view, because a new object may get the address of
    // the deleted one.
    EXPECT_NE(reopened, nullptr);
    EXPECT_EQ(tabModel->rowCount(), rowsBefore + 1);
}

} // namespace
