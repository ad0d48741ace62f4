// The chat page of a conversation widget in a real QtWebKit page: the skeleton, how blocks
// go in (append, prepend, update, info lines, before the page has loaded), what the page
// script does with them, and the bridge's hand-shakes.
#include "tests/zindle/conversations/FixedRenderContext.h"
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "tests/zindle/qtwidget/tabcontent/TabScreenshot.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/WebBridge.h"
#include "zindle/xmpp/ZinMessage.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QWebFrame>

#include <gtest/gtest.h>

namespace {

// Wednesday, March 4, 2015, 12:00 UTC (tests run in UTC).
const qint64 march4 = 1425470400000;
// In milliseconds. The product, 86400000, still fits an int before it is widened; multiples such
// as 400 * day are computed in 64 bits.
const qint64 day = 24 * 3600 * 1000;

// One loaded page of a conversation without a session. Tests call the widget's slots or emit the
// conversation's signals directly, then read the page back through the driver. On a loaded page
// the slots and signals take effect before they return, so most checks follow at once; waits are
// kept for scrolling and for images.
class ChatPageTest : public ::testing::Test
{
protected:
    // Tests outside this fixture have to call it themselves.
    static void SetUpTestSuite() { Utils::initialize(); }

    void SetUp() override
    {
        m_conversation = std::make_unique<OneToOne>(QStringLiteral("100_2@localhost"), nullptr);
        m_page.show(m_conversation.get());
        // Until the page has loaded, operations are held back, and checks made straight after an
        // append would find nothing.
        ASSERT_TRUE(m_page.waitForPage());
    }

    void append(const Block &block) { m_page.view().onAppendMessage(blockHtml(block)); }

    // Declared before the page so that it is destroyed after it: the widget never outlives the
    // conversation it shows.
    std::unique_ptr<OneToOne> m_conversation;
    ChatPageDriver m_page;
};

TEST_F(ChatPageTest, SkeletonRunsTheScriptsAndTheBuiltInStyleSheet)
{
    // The function exists only if the page's own script was loaded and run.
    EXPECT_EQ(m_page.js(QStringLiteral("typeof onDomInserted")).toString(), QStringLiteral("function"));
    // The prettifier runs once for all pages, not in each.
    EXPECT_EQ(m_page.js(QStringLiteral("typeof prettyPrint")).toString(), QStringLiteral("undefined"));
    // The style sheet for coloured code is still linked in each page, though the script that does
    // the colouring is not.
    EXPECT_EQ(m_page.js(QStringLiteral("document.querySelector(\"link[href='qrc:/prettify/prettify.css']\") !== null")).toBool(), true);
    EXPECT_EQ(m_page.js(QStringLiteral("document.querySelector(\"link[href='qrc:/web/chat.css']\") !== null")).toBool(), true);
    // The one-to-one typing line exists and the style sheet hides it.
    EXPECT_EQ(m_page.find(QStringLiteral("#chat_state")).styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle),
              QStringLiteral("none"));
    EXPECT_EQ(m_page.find(QStringLiteral("div.chatText")).styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle),
              QStringLiteral("block"));
}

// A first block is followed by a second one after gap milliseconds; joined tells whether the
// second should lose its own name and time.
struct JoinCase {
    const char *name;
    // "2" stands for the user of the first block, whatever he is called in that case; any other
    // value is used as it is.
    QString secondUser;
    qint64 gap;
    QString secondKind;
    bool joined;
};

TEST_F(ChatPageTest, BlocksOfOneUserJoinWithinSixtySeconds)
{
    // The first two cases hold both sides of the limit: 60000 ms still joins, one millisecond more
    // does not.
    const JoinCase cases[] = {
        {"same user at 60000 ms", QStringLiteral("2"), 60000, QString(), true},
        {"same user at 60001 ms", QStringLiteral("2"), 60001, QString(), false},
        {"other user", QStringLiteral("3"), 1000, QString(), false},
        {"system message", QStringLiteral("2"), 1000, QStringLiteral(" systemMessage"), false},
    };
    qint64 time = march4;
    int n = 0;
    for (const JoinCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A user nobody wrote as before starts each case.
        const QString first = QStringLiteral("first%1").arg(n);
        // The number moves on here, after both ids are made, so the two blocks of a case share it:
        // first0 and second0, then first1 and second1.
        const QString second = QStringLiteral("second%1").arg(n++);
        append({first, QStringLiteral("u") + first, time});
        const QString secondUser = c.secondUser == QLatin1String("2") ? QStringLiteral("u") + first : c.secondUser;
        append({second, secondUser, time + c.gap, QStringLiteral("hi"), c.secondKind});
        // The next case starts one second after this one's last block: the first ends at march4 +
        // 60000, the second begins at march4 + 61000. That is close enough to join, which is why
        // each case needs a user of its own.
        time += c.gap + 1000;

        const QWebElement block = m_page.find(QLatin1Char('#') + second);
        ASSERT_FALSE(block.isNull());
        EXPECT_EQ(block.hasClass(QStringLiteral("chatBlockJoined")), c.joined);
        EXPECT_EQ(block.hasClass(QStringLiteral("chatBlock")), !c.joined);
        // A joined block has no time element at all, while its name is merely required to be
        // empty.
        EXPECT_EQ(block.findFirst(QStringLiteral(".timeBlock")).isNull(), c.joined);
        EXPECT_EQ(block.findFirst(QStringLiteral(".nameBlock")).toPlainText().isEmpty(), c.joined);
    }
}

TEST_F(ChatPageTest, DateDividersSeparateCalendarDaysOnly)
{
    // One second short of 24 hours before the next block, yet on March 3. A rule that went by
    // elapsed time instead of the calendar would put no divider here.
    append({QStringLiteral("a"), QStringLiteral("2"), march4 - day + 1000});
    append({QStringLiteral("b"), QStringLiteral("3"), march4});
    append({QStringLiteral("c"), QStringLiteral("2"), march4 + 3600 * 1000});
    append({QStringLiteral("d"), QStringLiteral("3"), march4 + 400 * day});
    // History from further back goes in at the top: divided from the old top block too.
    m_page.view().onPrependMessage(blockHtml({QStringLiteral("z"), QStringLiteral("2"), march4 - 3 * day}));

    const QStringList children = m_page.children();
    // Five blocks and three dividers: z of March 1, a of March 3, b and c of March 4, d a year
    // later. No divider stands above the first block or between b and c.
    ASSERT_EQ(children.size(), 8) << children.join('\n').toStdString();
    EXPECT_TRUE(children[0].startsWith(QLatin1String("z ")));
    EXPECT_EQ(children[1], QStringLiteral(" dateDivider"));
    EXPECT_TRUE(children[2].startsWith(QLatin1String("a ")));
    EXPECT_EQ(children[3], QStringLiteral(" dateDivider"));
    EXPECT_TRUE(children[4].startsWith(QLatin1String("b ")));
    EXPECT_TRUE(children[5].startsWith(QLatin1String("c ")));
    EXPECT_EQ(children[6], QStringLiteral(" dateDivider"));
    // A divider carries the date of the block below it: the second one stands above b. The third
    // stands above d, 400 days after March 4, 2015: 366 days lead to March 4, 2016 because of the
    // leap day, 34 more to April 7.
    EXPECT_EQ(m_page.js(QStringLiteral("document.getElementsByClassName('dateDivider')[1].textContent")).toString(),
              QStringLiteral("Wednesday, March 4, 2015"));
    EXPECT_EQ(m_page.js(QStringLiteral("document.getElementsByClassName('dateDivider')[2].textContent")).toString(),
              QStringLiteral("Thursday, April 7, 2016"));
}

TEST_F(ChatPageTest, UpdateReplacesItsBlockAndAnUnknownIdAppends)
{
    append({QStringLiteral("message_1"), QStringLiteral("1"), march4, QStringLiteral("sending")});
    append({QStringLiteral("other"), QStringLiteral("3"), march4 + 1000});
    // The block is replaced where it stands, although another one has been written after it.
    m_page.view().onUpdateMessage(QStringLiteral("message_1"),
                                  blockHtml({QStringLiteral("message_1"), QStringLiteral("1"), march4, QStringLiteral("delivered")}));
    m_page.view().onUpdateMessage(QStringLiteral("message_9"),
                                  blockHtml({QStringLiteral("message_9"), QStringLiteral("1"), march4 + 2000, QStringLiteral("late")}));

    const QStringList children = m_page.children();
    ASSERT_EQ(children.size(), 3) << children.join('\n').toStdString();
    EXPECT_TRUE(children[0].startsWith(QLatin1String("message_1 ")));
    EXPECT_TRUE(children[1].startsWith(QLatin1String("other ")));
    EXPECT_TRUE(children[2].startsWith(QLatin1String("message_9 ")));
    EXPECT_TRUE(m_page.pageText().contains(QLatin1String("delivered")));
    EXPECT_FALSE(m_page.pageText().contains(QLatin1String("sending")));

    // A first message replaced by the history that ends with it: every block takes its place.
    m_page.view().onUpdateMessage(QStringLiteral("other"),
                                  blockHtml({QStringLiteral("h1"), QStringLiteral("3"), march4 + 1000})
                                      + blockHtml({QStringLiteral("h2"), QStringLiteral("4"), march4 + 1000}));
    QStringList ids;
    for (const QString &child : m_page.children())
        ids << child.section(QLatin1Char(' '), 0, 0);
    // Both new blocks stand where "other" stood, in the order they were handed over, ahead of the
    // later message_9.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("message_1"), QStringLiteral("h1"), QStringLiteral("h2"),
                                QStringLiteral("message_9")}));
    // childNodes counts text nodes as well, so 4 means that the replacement left no stray white
    // space between the blocks.
    EXPECT_EQ(m_page.js(QStringLiteral("document.getElementById('chat_text').childNodes.length")).toInt(), 4);
}

TEST_F(ChatPageTest, InfoLineReplacesOnlyATrailingPresenceLineOfThatUser)
{
    const QString carol = QStringLiteral("100_3@localhost");
    const QString dave = QStringLiteral("100_4@localhost");
    // Such a line has no sender. The page knows it by the name "presence_" followed by the jid.
    auto info = [](const QString &jid, const QString &text) {
        return blockHtml({jid, QString(), march4, text, QStringLiteral(" infoBlock"), true});
    };
    // The first child is never examined.
    m_page.view().onAppendInfoMessage(carol, info(carol, QStringLiteral("carol joined")));
    m_page.view().onAppendInfoMessage(carol, info(carol, QStringLiteral("carol left")));
    // Carol's first line is the first child, so her second one is added instead of taking its
    // place.
    EXPECT_EQ(m_page.children().size(), 2);

    m_page.view().onAppendInfoMessage(dave, info(dave, QStringLiteral("dave joined")));
    // The search goes back from the end, past Dave's line, to "carol left" and removes it. The new
    // line goes to the end and not into the old place, which leaves the order Carol, Dave, Carol.
    m_page.view().onAppendInfoMessage(carol, info(carol, QStringLiteral("carol joined again")));
    EXPECT_FALSE(m_page.pageText().contains(QLatin1String("carol left")));

    // Something else written after Dave's line keeps it.
    append({QStringLiteral("m"), QStringLiteral("2"), march4});
    m_page.view().onAppendInfoMessage(dave, info(dave, QStringLiteral("dave left")));
    QStringList names;
    for (const QString &child : m_page.children())
        names << child.section(QLatin1Char(' '), 0, 0);
    // The search for Dave's older line stopped at the message "m", so both of his lines are there,
    // one on each side of it.
    EXPECT_EQ(names, (QStringList{QStringLiteral("presence_") + carol, QStringLiteral("presence_") + dave,
                                  QStringLiteral("presence_") + carol, QStringLiteral("m"),
                                  QStringLiteral("presence_") + dave}));

    // Lines handed over together (history) leave no text between them: the walk reaches Carol's.
    m_page.view().onAppendMessage(info(carol, QStringLiteral("carol away")) + info(dave, QStringLiteral("dave away")));
    EXPECT_EQ(m_page.js(QStringLiteral("document.getElementById('chat_text').childNodes.length")).toInt(),
              m_page.children().size());
    // Only Dave's line lies between the end and Carol's, as in the case above, but this time both
    // came in a single append. A text node left between them would show up in the count before
    // this.
    m_page.view().onAppendInfoMessage(carol, info(carol, QStringLiteral("carol back")));
    EXPECT_FALSE(m_page.pageText().contains(QLatin1String("carol away")));
}

TEST_F(ChatPageTest, CorrectionHandShakeAnswersBeforeTheEmissionReturns)
{
    // Ages are judged against the clock, so a fixed date would make each of these blocks too old
    // to correct.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    append({QStringLiteral("old"), QStringLiteral("2"), now - 1000, QStringLiteral("teh first")});
    append({QStringLiteral("last"), QStringLiteral("2"), now, QStringLiteral("teh <b>second</b> teh")});
    append({QStringLiteral("stale"), QStringLiteral("3"), now - 60000, QStringLiteral("teh stale")});

    // The conversation asks the page by a signal and returns the page's answer, so the result must
    // be there before the call ends; no event loop runs in between.
    EXPECT_TRUE(m_conversation->dispatchNinjas("2", QStringLiteral("s/teh/the/")));
    // Just the first match changes, in the user's latest block: "teh second teh" becomes "the
    // second teh". The block is written back as plain text, so its bold element is gone.
    EXPECT_EQ(m_page.find(QStringLiteral("#last .msgText")).toPlainText(), QStringLiteral("the second teh"));
    EXPECT_EQ(m_page.find(QStringLiteral("#last .msgText b")).isNull(), true);
    // The same user's earlier block has the same typo and stays as it was.
    EXPECT_EQ(m_page.find(QStringLiteral("#old .msgText")).toPlainText(), QStringLiteral("teh first"));

    // Too old to correct, and a user without a block: both refused.
    EXPECT_FALSE(m_conversation->dispatchNinjas("3", QStringLiteral("s/teh/the/")));
    EXPECT_EQ(m_page.find(QStringLiteral("#stale .msgText")).toPlainText(), QStringLiteral("teh stale"));
    EXPECT_FALSE(m_conversation->dispatchNinjas("7", QStringLiteral("s/teh/the/")));
}

TEST_F(ChatPageTest, TroubleSendingMarksTheBlockAndTheTypingLineToggles)
{
    append({QStringLiteral("message_5"), QStringLiteral("1"), march4, QStringLiteral("lost")});
    // Goes to the page through the connections made by setConversation, not by a call of the
    // widget.
    emit m_conversation->messageNotSent(QStringLiteral("message_5"));
    EXPECT_TRUE(m_page.find(QStringLiteral("#message_5 p.msgTextError")).hasClass(QStringLiteral("msgTextError")));
    // The failed text changes its class instead of gaining one: a search for msgText no longer
    // finds it.
    EXPECT_TRUE(m_page.find(QStringLiteral("#message_5 .msgText")).isNull());

    // Looked up once and used to the end of the test, so the last check also proves that clearing
    // the page keeps this very element and does not build a new one.
    QWebElement typing = m_page.find(QStringLiteral("#chat_state"));
    emit m_conversation->othersChatStateChanged(QXmppMessage::Composing);
    EXPECT_EQ(typing.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle), QStringLiteral("block"));
    EXPECT_TRUE(m_page.pageText().contains(QLatin1String("is typing...")));
    emit m_conversation->othersChatStateChanged(QXmppMessage::Paused);
    EXPECT_EQ(typing.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle), QStringLiteral("none"));

    // Clearing the page keeps the typing line working.
    m_page.view().clearBacklog();
    // The typing line does not count among these children, so an empty list does not mean that it
    // has gone.
    EXPECT_TRUE(m_page.children().isEmpty());
    emit m_conversation->othersChatStateChanged(QXmppMessage::Composing);
    EXPECT_EQ(typing.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle), QStringLiteral("block"));
}

TEST_F(ChatPageTest, LongLinkTextsAreShortenedOutsideSystemMessages)
{
    // The limit is 100 characters. A text of 100 stays whole, one of 101 is cut to 97 and gets
    // three dots, which makes 100 again. System messages keep the full length.
    const QString hundred(100, QLatin1Char('x'));
    const QString hundredOne(101, QLatin1Char('y'));
    auto link = [](const QString &text) { return QStringLiteral("<a href='https://localhost/'>") + text + QStringLiteral("</a>"); };
    append({QStringLiteral("a"), QStringLiteral("2"), march4, link(hundred)});
    append({QStringLiteral("b"), QStringLiteral("3"), march4, link(hundredOne)});
    append({QStringLiteral("c"), QStringLiteral("4"), march4, link(hundredOne), QStringLiteral(" systemMessage")});
    EXPECT_EQ(m_page.find(QStringLiteral("#a a")).toPlainText(), hundred);
    EXPECT_EQ(m_page.find(QStringLiteral("#b a")).toPlainText(), QString(97, QLatin1Char('y')) + QStringLiteral("..."));
    EXPECT_EQ(m_page.find(QStringLiteral("#c a")).toPlainText(), hundredOne);
}

TEST_F(ChatPageTest, AtTheTopMoreHistoryIsAskedOnceAndPrependingKeepsTheTopBlockInPlace)
{
    // Two minutes apart and from alternating users, so no block joins another and the page grows
    // well beyond the height of the view. The last one is 78 minutes after noon, which adds no
    // divider.
    for (int i = 0; i < 40; ++i)
        append({QStringLiteral("m%1").arg(i), QStringLiteral("%1").arg(i % 2 + 2), march4 + i * 120000});
    // New blocks keep the view at the end.
    ASSERT_TRUE(waitUntil([&] { return m_page.scrollMaximum() > 0 && m_page.scrollValue() == m_page.scrollMaximum(); }));

    QSignalSpy more(&m_page.view(), &ZinWebView::moreBacklogRequested);
    QWebFrame *frame = m_page.view().webView()->page()->mainFrame();
    // The widget looks at the scroll position whenever the view gets an event.
    QEvent poke(QEvent::User);
    // Sent while the view is at the bottom: this one must ask for nothing. Of the two sent at the
    // top, the first asks and the second must not ask again.
    QCoreApplication::sendEvent(m_page.view().webView(), &poke);
    frame->setScrollBarValue(Qt::Vertical, 0);
    QCoreApplication::sendEvent(m_page.view().webView(), &poke);
    QCoreApplication::sendEvent(m_page.view().webView(), &poke);
    EXPECT_EQ(more.count(), 1);
    // Where the old top block appears in the view, which is its place in the document less the
    // scrolled distance. The reader should find it there again after the history has gone in above
    // it.
    const int topBefore = m_page.find(QStringLiteral("#m0")).geometry().top() - m_page.scrollValue();

    // Twenty blocks from 10:00 to 10:38 of the same day, two minutes apart: nothing is joined and
    // no day divider adds to the height.
    QString history;
    for (int i = 0; i < 20; ++i)
        history += blockHtml({QStringLiteral("h%1").arg(i), QStringLiteral("9"), march4 - 7200000 + i * 120000});
    m_page.view().onPrependMessage(history);
    // The view stood at 0 before, so any other value tells that the page has moved down to make up
    // for the history. Without that the reader would be looking at h0 instead of m0.
    ASSERT_TRUE(waitUntil([&] { return m_page.scrollValue() > 0; }));
    const int topAfter = m_page.find(QStringLiteral("#m0")).geometry().top() - m_page.scrollValue();
    EXPECT_LE(std::abs(topAfter - topBefore), 30) << topBefore << " " << topAfter;
    EXPECT_TRUE(m_page.children().first().startsWith(QLatin1String("h0 ")));
    // The mark used to find the old place again must not stay behind in the page.
    EXPECT_TRUE(m_page.find(QStringLiteral("a#oldspot")).isNull());

    // Scrolled back to the top: asked again.
    frame->setScrollBarValue(Qt::Vertical, 0);
    QCoreApplication::sendEvent(m_page.view().webView(), &poke);
    // Having left the top in between allows a new request; the count would stay at 1 if a single
    // request were made for the whole life of the page.
    EXPECT_EQ(more.count(), 2);
}

TEST_F(ChatPageTest, TypingIntoThePageGoesToTheInputButPagingKeysScroll)
{
    for (int i = 0; i < 40; ++i)
        append({QStringLiteral("m%1").arg(i), QStringLiteral("2"), march4 + i * 120000});
    ChatWebView *web = m_page.view().webView();
    web->setFocus();
    QTest::keyClicks(web, QStringLiteral("hi"));
    // The cursor key has to reach the input as well: typing "hi", one step left and "a" gives
    // "hai". Had the page kept the key, the result would be "hia".
    QTest::keyClick(web, Qt::Key_Left);
    QTest::keyClick(web, Qt::Key_A);
    EXPECT_EQ(m_page.view().input()->toPlainText(), QStringLiteral("hai"));

    const int bottom = m_page.scrollValue();
    // The opposite case: this key scrolls the page and must leave the input's text alone.
    QTest::keyClick(web, Qt::Key_PageUp);
    ASSERT_TRUE(waitUntil([&] { return m_page.scrollValue() < bottom; }));
    EXPECT_EQ(m_page.view().input()->toPlainText(), QStringLiteral("hai"));
}

// Nothing that comes before the page is ready is lost or reordered.
TEST(ChatPageBeforeLoadTest, OperationsWaitForThePageInOrder)
{
    Utils::initialize();
    OneToOne conversation(QStringLiteral("100_2@localhost"), nullptr);
    ChatPageDriver page;
    page.show(&conversation);
    // Guards the test itself: with the page already loaded, nothing below would have to wait.
    ASSERT_FALSE(page.view().isPageLoaded());
    for (int i = 0; i < 12; ++i)
        page.view().onAppendMessage(blockHtml({QStringLiteral("b%1").arg(i), QStringLiteral("%1").arg(i % 2), march4 + i}));
    // Must run after the append of b3. Run earlier it would find no such id, append a block of its
    // own and leave two of them.
    page.view().onUpdateMessage(QStringLiteral("b3"), blockHtml({QStringLiteral("b3"), QStringLiteral("1"), march4 + 3, QStringLiteral("updated")}));
    // One millisecond earlier but still the same day, so no divider joins the 12 blocks and the
    // count is 13.
    page.view().onPrependMessage(blockHtml({QStringLiteral("top"), QStringLiteral("5"), march4 - 1}));
    ASSERT_TRUE(page.waitForPage());

    const QStringList children = page.children();
    ASSERT_EQ(children.size(), 13) << children.join('\n').toStdString();
    EXPECT_TRUE(children[0].startsWith(QLatin1String("top ")));
    // b3 is checked along with the others: its update must not have moved it from the fourth place
    // among them.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(children[i + 1].startsWith(QStringLiteral("b%1 ").arg(i))) << children[i + 1].toStdString();
    EXPECT_TRUE(page.pageText().contains(QLatin1String("updated")));
}

// An image from a host the page may not load leaves no broken-image box: the strip where it
// would sit, at the start of the message cell, is plain background.
TEST_F(ChatPageTest, RefusedImageLeavesNoBrokenImageBox)
{
    append({QStringLiteral("pic"), QStringLiteral("2"), march4,
            QStringLiteral("<img src='https://elsewhere.example/x.png' width='40' height='40'>")});
    const QWebElement image = m_page.find(QStringLiteral("#pic img"));
    ASSERT_FALSE(image.isNull());
    // The refusal arrives after the block has been inserted, so the image is in the page at first
    // and is hidden later.
    ASSERT_TRUE(waitUntil([&] {
        return image.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle) == QLatin1String("none");
    }));

    const QRect cell = m_page.find(QStringLiteral("#pic td.messageBlock")).geometry();
    // The web view is grabbed, not the whole widget, so that the cell's geometry can be used as
    // pixel positions in the picture.
    const QImage shot = m_page.view().webView()->grab().toImage();
    EXPECT_TRUE(saveScreenshot(&m_page.view(), QStringLiteral("chat_page_refused_image")));
    // 44 pixels each way take in the 40 x 40 box and a little round it, even when the cell has
    // shrunk because the image is hidden.
    const QRect strip(cell.x() + 2, cell.y(), 44, qMax(cell.height(), 44));
    // The corner pixel serves as the background. Whatever is drawn inside the strip differs from
    // it and is counted.
    const QRgb background = shot.pixel(strip.topLeft());
    int others = 0;
    for (int y = strip.top(); y <= strip.bottom() && y < shot.height(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x)
            others += shot.pixel(x, y) != background;
    EXPECT_EQ(others, 0);
}

// In a page of a usual width, a joined line of a very long nickname takes no more room than one
// of a short nickname.
TEST_F(ChatPageTest, PresenceLineOfALongNicknameStaysOneLine)
{
    // Lines are made by the real parser, not by blockHtml, because the markup round the nickname
    // is what is being tested.
    MessageParser parser(std::make_unique<FixedRenderContext>());
    // Different senders, so the page joins neither line to the other.
    auto presenceLine = [&parser](const QString &jid, const QString &nick, const QByteArray &senderId) {
        ZinMessage message;
        message.setZinType(ZinMessage::Info);
        message.setBody(QStringLiteral(" joined the room."));
        message.setId(jid);
        message.setFrom(jid);
        return parser.messageToHtml(message, nick, nullptr, senderId);
    };
    // Set before the lines go in, so both are laid out in the same width.
    m_page.view().resize(1000, 400);
    const QString shortJid = QStringLiteral("100_2@localhost");
    const QString longJid = QStringLiteral("100_3@localhost");
    m_page.view().onAppendInfoMessage(shortJid, presenceLine(shortJid, QStringLiteral("Bob"), "2"));
    // A thousand letters without a space, which offers no place to break the line.
    m_page.view().onAppendInfoMessage(longJid, presenceLine(longJid, QString(1000, QLatin1Char('n')), "3"));

    const QWebElement shortLine = m_page.find(QStringLiteral("[name='presence_100_2@localhost']"));
    const QWebElement longLine = m_page.find(QStringLiteral("[name='presence_100_3@localhost']"));
    ASSERT_FALSE(shortLine.isNull());
    ASSERT_FALSE(longLine.isNull());
    EXPECT_TRUE(saveScreenshot(&m_page.view(), QStringLiteral("chat_page_long_nickname")));
    // Equal heights rule out a wrapped nickname; the check of the right edge rules out one that
    // stays on its line but runs out of the view.
    EXPECT_EQ(longLine.geometry().height(), shortLine.geometry().height());
    EXPECT_LT(longLine.geometry().right(), m_page.view().webView()->width());
}

// Code of two pages is coloured by the one prettifier behind the bridge, in every part of a
// long snippet once shown, and a block inserted again is not coloured twice.
TEST_F(ChatPageTest, CodeOfEveryPageIsColouredByTheSharedPrettifier)
{
    MessageParser parser(std::make_unique<FixedRenderContext>());
    // Like the fixture's own, this conversation is declared before its page and so outlives it.
    OneToOne otherConversation(QStringLiteral("100_3@localhost"), nullptr);
    ChatPageDriver otherPage;
    otherPage.show(&otherConversation);
    ASSERT_TRUE(otherPage.waitForPage());
    QString longCode = QStringLiteral("/code ");
    // About 29000 characters in lines that each hold a keyword and a comment. Wherever the text is
    // cut into parts, each part has something of both kinds to colour.
    for (int i = 0; i < 1200; ++i)
        longCode += QStringLiteral("int v%1 = \"s\"; // note\n").arg(i);
    const struct {
        const char *id;
        QString body;
    } cases[] = {{"short", QStringLiteral("/code int main() { return 0; } // done")}, {"long", longCode}};
    // The same two messages go into both pages. The second page must be coloured as well as the
    // first, though neither has the prettifier in its own script.
    for (ChatPageDriver *page : {&m_page, &otherPage}) {
        for (const auto &c : cases) {
            QXmppMessage message(QStringLiteral("100_2@localhost/x"), QStringLiteral("100_1@localhost"), c.body);
            message.setId(QString::fromLatin1(c.id));
            page->view().onAppendMessage(parser.messageToHtml(message, QStringLiteral("Bob"), nullptr, "2"));
            const QString block = QStringLiteral("document.getElementById('") + QString::fromLatin1(c.id)
                + QStringLiteral("')");
            const QString code = block + QStringLiteral(".getElementsByClassName('prettyprint')");
            // Hidden parts get their markup when shown: show them all.
            page->js(QStringLiteral("(function () { var link = ") + block
                     + QStringLiteral(".getElementsByClassName('hidetextlink')[0];"
                                      " for (var n = 0; link && n < 20 && link.textContent !== 'Hide full text'; ++n)"
                                      " textPreviewToggle(link.parentNode.parentNode, link); })()"));
            // Every part has its keywords and comments marked.
            const int parts = page->js(code + QStringLiteral(".length")).toInt();
            // Without this a page that holds no code at all would pass, as the loop below would
            // have nothing to check.
            ASSERT_GE(parts, 1) << c.id;
            for (int i = 0; i < parts; ++i) {
                const QString part = code + QStringLiteral("[%1]").arg(i);
                EXPECT_TRUE(page->js(part + QStringLiteral(".classList.contains('prettyprinted')")).toBool()) << c.id << i;
                EXPECT_GT(page->js(part + QStringLiteral(".getElementsByClassName('kwd').length")).toInt(), 0) << c.id << i;
                EXPECT_GT(page->js(part + QStringLiteral(".getElementsByClassName('com').length")).toInt(), 0) << c.id << i;
            }
            // Colouring must keep the text. The six characters of "/code " are skipped and the
            // next eight compared: "int main" for the short snippet, "int v0 =" for the long one.
            EXPECT_EQ(page->js(code + QStringLiteral("[0].textContent")).toString().left(8),
                      c.body.mid(6, 8)) << c.id;
        }
        const QString shortBlock = QStringLiteral("document.getElementById('short')");
        const QString marked = page->js(shortBlock + QStringLiteral(".innerHTML")).toString();
        // Reports the block as inserted a second time, as happens when it is put into the page
        // again. Markup that differs afterwards would mean that the code had been coloured twice.
        emit page->view().bridge()->domInsertedList({QVariant::fromValue(page->find(QStringLiteral("#short")))});
        EXPECT_EQ(page->js(shortBlock + QStringLiteral(".innerHTML")).toString(), marked);
    }
    EXPECT_TRUE(saveScreenshot(&m_page.view(), QStringLiteral("chat_page_code")));
}

// A long text's hidden rest shows one part per click, ending with the whole text; the next
// click folds it all again. A short rest shows whole at once. Parts hold no elements until
// shown, then their markup made by the session's renderer (code prettified), with outside
// text still text; alike for blocks appended, prepended and replaced.
TEST(ChatPageLongTextTest, ShowFullTextShowsOnePartOfTheRestPerClick)
{
    Utils::initialize();
    // Stands before the session so that it is there when the session is made and outlives it.
    SessionEnvironment environment;
    const std::unique_ptr<ServerConnection> session = SessionEnvironment::makeSession();
    OneToOne conversation(QStringLiteral("100_2@localhost"), session.get());
    ChatPageDriver page;
    page.show(&conversation);
    ASSERT_TRUE(page.waitForPage());
    // The session's own parser makes the blocks here, and the conversation holds the same session,
    // so the page can ask it for the markup of a hidden part when that part is shown.
    const MessageParser &parser = *session->parser();
    const auto longText = [](const QString &unit, int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += unit.arg(i);
        return text;
    };
    enum Insertion { Append, Prepend, Update };
    const struct {
        const char *id;
        QString body;
        // How many pieces the hidden rest should have. "short" has 1690 characters, of which 750
        // show at once, and the remaining 940 make one part; "long" has 20890 and makes three.
        int parts;
        Insertion insertion;
        // Length of the command word and its space, which are in the body but not on the page: 6
        // for "/code ".
        int commandLength = 0;
        QString partElements;  // elements every part holds once shown
    } cases[] = {
        {"short", longText(QStringLiteral("word %1 "), 200), 1, Append},
        // 20 KB of mentions, links and words: three parts.
        {"long", longText(QStringLiteral("@all x.com/%1 see "), 1100), 3, Append, 0, QStringLiteral(".atTag, a")},
        {"hostile", longText(QStringLiteral("<b>%1</b><script>WebBridge.debug('ran')</script><img src=x onerror=alert(1)> @all "), 250),
         3, Prepend, 0, QStringLiteral(".atTag")},
        {"code", QStringLiteral("/code ") + longText(QStringLiteral("int x%1 = 1; // <i>note</i>\n"), 600), 3, Update, 6,
         QStringLiteral("span.pln")},
    };
    for (const auto &c : cases) {
        QXmppMessage message(QStringLiteral("100_2@localhost/x"), QStringLiteral("100_1@localhost"), c.body);
        message.setId(QString::fromLatin1(c.id));
        message.setStamp(QDateTime::currentDateTimeUtc());
        const QString html = parser.messageToHtml(message, QStringLiteral("Bob"), nullptr, "2");
        if (c.insertion == Append) {
            page.view().onAppendMessage(html);
        } else if (c.insertion == Prepend) {
            page.view().onPrependMessage(html);
        } else {
            page.view().onAppendMessage(blockHtml({QString::fromLatin1(c.id)}));
            page.view().onUpdateMessage(QString::fromLatin1(c.id), html);
        }
        const QString block = QStringLiteral("document.getElementById('") + QString::fromLatin1(c.id) + QStringLiteral("')");
        // A script function that counts the parts holding no match for a selector. Called with '*'
        // it must give the number of parts, as none holds an element yet; called with partElements
        // after the clicks it must give 0.
        const QString partsWithout = QStringLiteral("(function (selector) { var parts = ") + block
            + QStringLiteral(".getElementsByClassName('hiddenText'), n = 0;"
                             " for (var i = 0; i < parts.length; ++i) if (!parts[i].querySelector(selector)) ++n; return n; })");
        EXPECT_EQ(page.js(partsWithout + QStringLiteral("('*')")).toInt(), c.parts) << c.id;
        // Does what a click on the link does, by the page's own function, and returns the link's
        // new text, the offer for the next click.
        const QString click = QStringLiteral("(function () { var link = ") + block
            + QStringLiteral(".getElementsByClassName('hidetextlink')[0]; textPreviewToggle(link.parentNode.parentNode, link);"
                             " return link.textContent; })()");
        const QString shown = QStringLiteral("(function () { var parts = ") + block
            + QStringLiteral(".getElementsByClassName('hiddenText'), n = 0;"
                             " for (var i = 0; i < parts.length; ++i) if (parts[i].style.display !== 'none') ++n; return n; })()");
        QStringList offered;
        QList<int> counts;
        // One click more than there are parts, so the last one folds the text again. Three parts
        // offer "Show more" twice, then "Hide full text", then "Show full text", with 1, 2, 3 and
        // 0 parts visible; a single part goes straight to "Hide full text".
        for (int k = 0; k <= c.parts; ++k) {
            offered << page.js(click).toString();
            counts << page.js(shown).toInt();
        }
        QStringList expectedOffers;
        for (int k = 1; k < c.parts; ++k)
            expectedOffers << QStringLiteral("Show more");
        expectedOffers << QStringLiteral("Hide full text") << QStringLiteral("Show full text");
        QList<int> expectedCounts;
        for (int k = 1; k <= c.parts; ++k)
            expectedCounts << k;
        expectedCounts << 0;
        EXPECT_EQ(offered, expectedOffers) << c.id;
        EXPECT_EQ(counts, expectedCounts) << c.id;
        // Together the parts hold the rest of the text, in order, as text. The prettifier may
        // drop the line feed that ends a part of code.
        QString rest = page.js(QStringLiteral("Array.prototype.map.call(") + block
                                 + QStringLiteral(".getElementsByClassName('hiddenText'), function (e) { return e.textContent; }).join('')"))
                           .toString();
        // The first 750 characters after the command show from the start, so the rest begins
        // there. The parts are folded again by now, but textContent reads hidden elements too.
        QString expectedRest = c.body.mid(c.commandLength + 750);
        if (c.commandLength > 0) {
            rest.remove(QLatin1Char('\n'));
            expectedRest.remove(QLatin1Char('\n'));
        }
        EXPECT_EQ(rest, expectedRest) << c.id;
        // Tags written by the sender must have stayed text even in parts that now have markup. The
        // selector names the sender's image by its source, so another image would not count.
        EXPECT_EQ(page.js(block + QStringLiteral(".querySelectorAll('b, i, script, img[src=x]').length")).toInt(), 0) << c.id;
        if (!c.partElements.isEmpty())
            EXPECT_EQ(page.js(partsWithout + QStringLiteral("('") + c.partElements + QStringLiteral("')")).toInt(), 0)
                << c.id;
    }
}

// Without its session the page still shows a hidden part, as the text it is: nothing in it
// becomes markup.
TEST_F(ChatPageTest, WithoutItsSessionAHiddenPartShowsAsText)
{
    // Neither this parser nor the fixture's conversation has a session, so there is nobody to ask
    // for the markup when the part is shown.
    MessageParser parser(std::make_unique<FixedRenderContext>());
    // Fills the visible start to its last character, so the hidden rest begins exactly with the
    // first tag.
    QString body = QString(750, QLatin1Char('a'));
    for (int i = 0; i < 40; ++i)
        body += QStringLiteral("<b>%1</b><img src=x onerror=WebBridge.debug('ran')> @all x.com &lt;i&gt; ").arg(i);
    QXmppMessage message(QStringLiteral("100_2@localhost/x"), QStringLiteral("100_1@localhost"), body);
    message.setId(QStringLiteral("long"));
    m_page.view().onAppendMessage(parser.messageToHtml(message, QStringLiteral("Bob"), nullptr, "2"));
    const QString block = QStringLiteral("document.getElementById('long')");
    EXPECT_EQ(m_page.js(QStringLiteral("(function () { var link = ") + block
                        + QStringLiteral(".getElementsByClassName('hidetextlink')[0]; textPreviewToggle(link.parentNode.parentNode, link);"
                                         " return link.textContent; })()"))
                  .toString(),
              QStringLiteral("Hide full text"));
    // The entities in the body must come back as they were typed: "&lt;i&gt;" read as markup would
    // turn into "<i>" and differ.
    EXPECT_EQ(m_page.js(block + QStringLiteral(".getElementsByClassName('hiddenText')[0].textContent")).toString(), body.mid(750));
    EXPECT_EQ(m_page.js(block + QStringLiteral(".querySelectorAll('.hiddenText *').length")).toInt(), 0);
}

// A conversation widget that was never shown holds no page and no script context (a room left
// unopened costs neither); it loads when first shown, with what arrived meanwhile in order.
TEST(ChatPageBeforeLoadTest, HiddenPageLoadsWhenFirstShown)
{
    Utils::initialize();
    OneToOne shownConversation(QStringLiteral("100_2@localhost"), nullptr);
    OneToOne hiddenConversation(QStringLiteral("100_3@localhost"), nullptr);
    // Declared after both conversations, so the widgets it owns are destroyed before them.
    QStackedWidget stack;
    auto *shown = new ZinWebView;
    auto *hidden = new ZinWebView;
    stack.addWidget(shown);
    stack.addWidget(hidden);
    stack.resize(640, 400);
    // Shows the current widget, the first one added; the second stays hidden until the stack is
    // switched.
    stack.show();
    // Set up before the conversations are given to the widgets, so that a load started by
    // setConversation would be counted too.
    QSignalSpy hiddenLoads(hidden->webView()->page(), &QWebPage::loadStarted);
    // The engine makes a frame's window object, and so its script context, on first use.
    QSignalSpy hiddenWindowObjects(hidden->webView()->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared);
    hidden->setConversation(&hiddenConversation);
    shown->setConversation(&shownConversation);
    for (int i = 0; i < 3; ++i)
        hidden->onAppendMessage(blockHtml({QStringLiteral("b%1").arg(i), QStringLiteral("%1").arg(i % 2), march4 + i}));
    // Running the event loop until the visible page has loaded also gives the hidden one its
    // chance to start a load, which it must not take.
    ASSERT_TRUE(waitUntil([shown] { return shown->isPageLoaded(); }));

    QWebFrame *hiddenFrame = hidden->webView()->page()->mainFrame();
    EXPECT_EQ(hiddenLoads.count(), 0);
    EXPECT_FALSE(hidden->isPageLoaded());
    EXPECT_TRUE(hiddenFrame->findFirstElement(QStringLiteral("div.chatText")).isNull());
    EXPECT_EQ(hiddenWindowObjects.count(), 0);
    // Makes the script context on purpose. The count going from 0 to 1 shows that there was none
    // before, and that the spy would have noticed one.
    hiddenFrame->evaluateJavaScript(QStringLiteral("1"));
    EXPECT_EQ(hiddenWindowObjects.count(), 1) << "the hidden widget already had a script context";

    stack.setCurrentWidget(hidden);
    ASSERT_TRUE(waitUntil([hidden] { return hidden->isPageLoaded(); }));
    // The bridge must be there although this test made the frame's script context before the page
    // was loaded.
    EXPECT_EQ(hiddenFrame->evaluateJavaScript(QStringLiteral("typeof WebBridge")).toString(), QStringLiteral("object"));
    const QStringList ids = hiddenFrame->evaluateJavaScript(QStringLiteral(
        "Array.prototype.map.call(document.getElementById('chat_text').children, function (e) { return e.id; })"))
                                .toStringList();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("b0"), QStringLiteral("b1"), QStringLiteral("b2")}));
}

TEST_F(ChatPageTest, SavedPageIsAPrivateFileInTheUsersCache)
{
    QTemporaryDir cache;
    // Set just for the save, so that the file lands in a folder which is removed with the test.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    append({QStringLiteral("a"), QStringLiteral("2"), march4, QStringLiteral("private words")});
    const QString path = m_page.view().saveWebPage();
    qunsetenv("XDG_CACHE_HOME");

    ASSERT_FALSE(path.isEmpty());
    // The slash keeps a neighbour whose name merely begins alike from passing: /tmp/ab is a prefix
    // of /tmp/abc, /tmp/ab/ is not.
    EXPECT_TRUE(path.startsWith(cache.path() + QLatin1Char('/'))) << path.toStdString();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // No bit for the group or for others may be set. The next check looks at reading and writing
    // by the owner and leaves his execute bit open.
    EXPECT_EQ(QFile::permissions(path) & others, QFile::Permissions());
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOwner | QFile::WriteOwner), QFile::ReadOwner | QFile::WriteOwner);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("private words"));
}

TEST(ChatPageClosingTest, ClosingAWidgetWhosePageStillLoadsRunsNothingOfIt)
{
    Utils::initialize();
    OneToOne conversation(QStringLiteral("100_2@localhost"), nullptr);
    // Held by a plain pointer because the test itself decides when the widget goes.
    auto *view = new ZinWebView;
    view->show();
    view->setConversation(&conversation);
    // Waits for the page; closing the widget ends the load.
    Block block;
    block.id = QStringLiteral("message_1");
    view->onAppendMessage(blockHtml(block));
    // The spy keeps its count after the bridge has gone with the widget, so it can still be asked
    // after the delete.
    QSignalSpy inserted(view->bridge(), &WebBridge::domInsertedList);
    // No event loop has run since the conversation was set, so the page is still loading and the
    // block still waiting. Ending the load from the destructor must not pass for a finished one
    // and insert the block into a widget that is half destroyed.
    delete view;
    EXPECT_EQ(inserted.count(), 0);
}

} // namespace
