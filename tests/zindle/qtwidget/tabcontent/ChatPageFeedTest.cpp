// The chat page fed by a real one-to-one conversation: Alice's session against the local
// chat service, Bob on a plain client. Rendered under Xvfb; the screenshot is kept in the
// test's output folder.
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/qtwidget/tabcontent/OneToOnePage.h"
#include "tests/zindle/qtwidget/tabcontent/TabScreenshot.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QWebFrame>

#include <gtest/gtest.h>

namespace {

// Exchanges real messages between a plain XMPP client and Alice's session, and checks what her
// chat page makes of them. The fixture opens one OneToOnePage for each test and borrows the
// client, the conversation and the page driver from it. Bob's packets, mostly built by chat(),
// leave through his client, while Alice's texts go out through the conversation's sendMessage.
// Results are read back as page text, elements or script values. Delivery is asynchronous, so the
// tests wait for a state with waitUntil before they check exact counts.
QXmppMessage chat(const QString &body)
{
    QXmppMessage message(QString(), aliceJid, body);
    message.setType(QXmppMessage::Chat);
    return message;
}

class ChatPageFeedTest : public ChatServiceTest
{
protected:
    // The base fixture comes first because the page is built on its service(). The borrowed
    // pointers are taken after open() has succeeded; when it fails, the assertion leaves SetUp and
    // the test body does not run.
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        m_chat = std::make_unique<OneToOnePage>(service());
        ASSERT_TRUE(m_chat->open());
        m_bob = m_chat->bob.get();
        m_conversation = m_chat->conversation;
        m_page = m_chat->page.get();
    }

    // Drops the page while the base fixture still exists. The three pointers below must not be
    // used after this.
    void TearDown() override { m_chat.reset(); }

    std::unique_ptr<OneToOnePage> m_chat;
    // Borrowed from m_chat in SetUp, never deleted here.
    XmppTestClient *m_bob = nullptr;
    OneToOne *m_conversation = nullptr;
    ChatPageDriver *m_page = nullptr;
};

// Pixels other than the most common colour, and how many colours there are.
struct PixelCount {
    // Counts how often each colour occurs and takes the largest count as the background. A 10 x 10
    // image with 90 white, 6 black and 4 red pixels gives painted 10 and colours 3; an image of
    // one colour gives 0 and 1, an empty one 0 and 0.
    explicit PixelCount(const QImage &image)
    {
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        int background = 0;
        for (const int count : counts)
            background = std::max(background, count);
        painted = image.width() * image.height() - background;
        colours = counts.size();
    }
    int painted = 0;
    int colours = 0;
};

TEST_F(ChatPageFeedTest, ADozenMixedMessagesAreAllOnThePage)
{
    const QStringList fromBob{
        QStringLiteral("hello alice"),
        QStringLiteral("/me waves from the other side"),
        QStringLiteral("/code int main() { return 42; }"),
        QStringLiteral("/quote to be or not to be"),
        QStringLiteral("the notes are at https://localhost/docs/notes"),
        QStringLiteral("two lines:\nsecond line here"),
        QStringLiteral("see you there :)"),
        QStringLiteral("party time \U0001F389"),
    };
    const QStringList fromAlice{QStringLiteral("hi bob"), QStringLiteral("how are you?"),
                                QStringLiteral("<b>tags stay text</b>"), QStringLiteral("bye for now")};
    // Two texts from Bob, then one from Alice: round 1 sends fromBob[2], fromBob[3] and
    // fromAlice[1]. Four rounds use up both lists, and Bob's back-to-back pairs give the page
    // blocks to join.
    for (int i = 0; i < 4; ++i) {
        m_bob->client->sendPacket(chat(fromBob[2 * i]));
        m_bob->client->sendPacket(chat(fromBob[2 * i + 1]));
        m_conversation->sendMessage(fromAlice[i]);
    }
    // What a reader sees, not what was sent: the command words /me, /code and /quote are gone, and
    // the tags in Alice's third text stand as typed.
    const QStringList shown{QStringLiteral("hello alice"), QStringLiteral("waves from the other side"),
                            QStringLiteral("int main() { return 42; }"), QStringLiteral("to be or not to be"),
                            QStringLiteral("https://localhost/docs/notes"), QStringLiteral("second line here"),
                            QStringLiteral("see you there"), QStringLiteral("party time \U0001F389"),
                            QStringLiteral("hi bob"), QStringLiteral("how are you?"),
                            QStringLiteral("<b>tags stay text</b>"), QStringLiteral("bye for now")};
    // Arrival order between the two senders is not fixed, so this waits until the whole set is
    // there and prints the page's text if it never is.
    ASSERT_TRUE(waitUntil([&] {
        const QString text = m_page->pageText();
        for (const QString &line : shown)
            if (!text.contains(line))
                return false;
        return true;
    })) << m_page->pageText().toStdString();
    // Every sent message's copy came back and replaced its block: nothing twice.
    ASSERT_TRUE(waitUntil([&] { return m_page->pageText().count(QStringLiteral("bye for now")) == 1
                                       && m_page->js(QStringLiteral("document.getElementsByClassName('msgTextError').length")).toInt() == 0
                                       && m_page->children().size() >= 12; }));
    EXPECT_EQ(m_page->pageText().count(QStringLiteral("hi bob")), 1);
    // Joined blocks remain children of their own, so 8 texts from Bob and 4 from Alice make 12. A
    // day divider would count as a child too.
    EXPECT_EQ(m_page->children().size(), 12) << m_page->children().join('\n').toStdString();
    // Blocks of one sender close together were joined.
    EXPECT_GT(m_page->js(QStringLiteral("document.getElementsByClassName('chatBlockJoined').length")).toInt(), 0);
    EXPECT_FALSE(m_page->find(QStringLiteral("pre.prettyprinted")).isNull());

    m_page->view().resize(800, 900);
    // Lets the page take its new size before it is grabbed.
    QCoreApplication::processEvents();
    const QImage shot = m_page->view().grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/chat_page.png")));
    const PixelCount pixels(shot);
    // At 800 x 900 pixels this asks for more than 14400 painted ones. A blank page would have
    // none, and a single colour.
    EXPECT_GT(pixels.painted, shot.width() * shot.height() / 50);
    EXPECT_GT(pixels.colours, 20);
}

// A long text from Bob shows its start; clicked with the mouse, "Show full text" brings the
// rest part by part, each marked up by Alice's session when shown, until the whole text shows
// once, in order.
TEST_F(ChatPageFeedTest, ClickingShowFullTextShowsTheWholeTextOnceInOrder)
{
    QString body;
    for (int i = 0; body.size() < 20000; ++i)
        body += QStringLiteral("line %1 for @all at x.com/%1 <b>%1</b> \U0001F389 ").arg(i);
    body += QStringLiteral("the-end");
    m_bob->client->sendPacket(chat(body));
    // Kept as a script expression, not as an element, so each use looks the link up afresh.
    const QString link = QStringLiteral("document.getElementsByClassName('hidetextlink')[0]");
    ASSERT_TRUE(waitUntil([&] { return m_page->js(link + QStringLiteral(" !== undefined")).toBool(); }));
    EXPECT_FALSE(m_page->pageText().contains(QLatin1String("the-end")));

    m_page->view().resize(800, 900);
    ChatWebView *view = m_page->view().webView();
    QStringList offered;
    // Ends when the link offers to hide the text again, or after ten clicks, so a link that never
    // gets there fails the test instead of hanging it.
    while (offered.size() < 10 && !offered.contains(QStringLiteral("Hide full text"))) {
        // Each part shown pushes the link further down, so it is scrolled into view and measured
        // again before every click.
        m_page->js(link + QStringLiteral(".scrollIntoView(false)"));
        const QRect box = m_page->find(QStringLiteral(".hidetextlink")).geometry();
        // The element's geometry counts from the top of the document, the click from the top of
        // the view. With the page scrolled by 1500, a link centred at y 2350 is clicked at y 850.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, box.center() - view->page()->mainFrame()->scrollPosition());
        offered << m_page->js(link + QStringLiteral(".textContent")).toString();
    }
    ASSERT_EQ(offered.last(), QStringLiteral("Hide full text")) << offered.join(QLatin1Char(',')).toStdString();
    EXPECT_GT(offered.size(), 1);

    const QString block = QStringLiteral("document.getElementsByClassName('hidetextlink')[0].parentNode.parentNode");
    // The visible start followed by the hidden parts in document order. Comparing this with the
    // body catches a part that is lost, doubled or out of place.
    const QString shown = m_page->js(block + QStringLiteral(".getElementsByClassName('msgText')[0].textContent"
                                                            " + Array.prototype.map.call(") + block
                                     + QStringLiteral(".getElementsByClassName('hiddenText'), function (e) { return e.textContent; }).join('')"))
                              .toString();
    EXPECT_EQ(shown, body);
    EXPECT_EQ(m_page->pageText().count(QLatin1String("the-end")), 1);
    EXPECT_EQ(m_page->pageText().count(QLatin1String("line 1 for")), 1);
    // Every part holds mentions and links, and no element of the sender's.
    EXPECT_EQ(m_page->js(QStringLiteral("Array.prototype.filter.call(") + block
                         + QStringLiteral(".getElementsByClassName('hiddenText'), function (e) {"
                                          " return !e.querySelector('.atTag') || !e.querySelector('a[href]'); }).length"))
                  .toInt(),
              0);
    EXPECT_EQ(m_page->js(block + QStringLiteral(".querySelectorAll('b').length")).toInt(), 0);
    EXPECT_TRUE(saveScreenshot(&m_page->view(), QStringLiteral("chat_page_full_text")));
}

TEST_F(ChatPageFeedTest, TheServicesCopyReplacesTheBlockAndALostOneIsMarked)
{
    // sendMessage returns the id which the block carries on the page, so the block can be found by
    // it.
    const QString first = m_conversation->sendMessage(QStringLiteral("copied back"));
    ASSERT_TRUE(waitUntil([&] { return !m_page->find(QLatin1Char('#') + first).isNull(); }));

    ASSERT_TRUE(m_chat->controlSession(QStringLiteral("<drop-echo/>")));
    // Set before the send that is to run into it.
    m_conversation->setEchoTimeout(1000);
    const QString lost = m_conversation->sendMessage(QStringLiteral("never copied"));
    ASSERT_TRUE(waitUntil([&] { return !m_page->find(QLatin1Char('#') + lost + QStringLiteral(" p.msgTextError")).isNull(); }));
    EXPECT_TRUE(m_page->find(QLatin1Char('#') + first + QStringLiteral(" p.msgTextError")).isNull());
    EXPECT_EQ(m_page->pageText().count(QStringLiteral("copied back")), 1);
}

TEST_F(ChatPageFeedTest, ThePeersTypingShowsTheTypingLine)
{
    QXmppMessage composing(QString(), aliceJid);
    composing.setType(QXmppMessage::Chat);
    composing.setState(QXmppMessage::Composing);
    m_bob->client->sendPacket(composing);
    // Refers to the live element, so its style can be read again on each turn of the wait.
    const QWebElement typing = m_page->find(QStringLiteral("#chat_state"));
    ASSERT_TRUE(waitUntil([&] { return typing.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle) == QLatin1String("block"); }));
    EXPECT_TRUE(m_page->pageText().contains(QLatin1String("is typing...")));

    // The copy keeps the addresses and the type, so the state alone makes the line go away.
    QXmppMessage active = composing;
    active.setState(QXmppMessage::Active);
    m_bob->client->sendPacket(active);
    EXPECT_TRUE(waitUntil([&] { return typing.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle) == QLatin1String("none"); }));
}

} // namespace
