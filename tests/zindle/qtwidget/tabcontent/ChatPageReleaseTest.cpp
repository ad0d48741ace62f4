// Conversation widgets in a stack, switched like tabs, with one page kept loaded: the page of
// a widget switched away from is dropped and built again from its blocks when shown, with
// the same blocks, the reader's place, what arrived meanwhile and a page script that works.
#include "tests/zindle/conversations/FixedRenderContext.h"
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/RecentChatPages.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QWebElement>
#include <QWebFrame>
#include <QWebSettings>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A reply that ends, not found, only when told.
class HeldReply : public QNetworkReply
{
public:
    HeldReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly);
    }
    void answer()
    {
        setError(ContentNotFoundError, QStringLiteral("held back"));
        setFinished(true);
        emit errorOccurred(ContentNotFoundError);
        emit finished();
    }
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// Holds every request of the pages it serves until answerAll.
class HeldNetwork : public QNetworkAccessManager
{
public:
    int heldCount() const { return m_held.size(); }
    void answerAll()
    {
        for (const QPointer<HeldReply> &reply : qAsConst(m_held))
            if (reply)
                reply->answer();
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *) override
    {
        auto *reply = new HeldReply(operation, request, this);
        m_held << reply;
        return reply;
    }

private:
    QList<QPointer<HeldReply>> m_held;
};

// Wednesday, March 4, 2015, 12:00 UTC (tests run in UTC).
const qint64 march4 = 1425470400000;
const qint64 day = 24 * 3600 * 1000;

class ChatPageReleaseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }

    void SetUp() override
    {
        RecentChatPages::instance().setLimit(1);
        m_stack.resize(640, 400);
        for (int i = 0; i < 2; ++i) {
            m_conversations.push_back(
                std::make_unique<OneToOne>(QStringLiteral("100_%1@localhost").arg(i + 2), nullptr));
            auto *view = new ZinWebView;
            m_stack.addWidget(view);
            OneToOne *conversation = m_conversations.back().get();
            QObject::connect(conversation, &Conversation::appendMessage, view, &ZinWebView::onAppendMessage);
            QObject::connect(conversation, &Conversation::updateMessage, view, &ZinWebView::onUpdateMessage);
            view->setConversation(conversation);
        }
        m_stack.show();
        ASSERT_TRUE(show(0));
    }

    void TearDown() override { RecentChatPages::instance().setLimit(RecentChatPages::defaultLimit); }

    ZinWebView *room() const { return static_cast<ZinWebView *>(m_stack.widget(0)); }

    bool show(int index)
    {
        m_stack.setCurrentIndex(index);
        auto *view = static_cast<ZinWebView *>(m_stack.widget(index));
        return waitUntil([view] { return view->isPageLoaded(); });
    }

    // Switches to the other widget until the first one's page has gone.
    bool release()
    {
        const ChatWebView *loaded = room()->webView();
        return show(1) && waitUntil([this] { return room()->isPageReleased(); }) && room()->webView() != loaded;
    }

    QWebFrame *frame() const { return room()->webView()->page()->mainFrame(); }
    QVariant js(const QString &script) const { return frame()->evaluateJavaScript(script); }
    QString blocksMarkup() const { return frame()->findFirstElement(QStringLiteral("div.chatText")).toInnerXml(); }
    QStringList ids() const
    {
        return js(QStringLiteral("Array.prototype.map.call(document.getElementById('chat_text').children,"
                                 " function (e) { return e.id || e.getAttribute('name') || e.className; })"))
            .toStringList();
    }
    void append(const Block &block) { room()->onAppendMessage(blockHtml(block)); }
    void appendMany(int count)
    {
        for (int i = 0; i < count; ++i)
            append({QStringLiteral("m%1").arg(i), QStringLiteral("%1").arg(i % 3 + 2), march4 + i * 20000});
    }

    // Declared before the stack: the widgets go first.
    std::vector<std::unique_ptr<OneToOne>> m_conversations;
    QStackedWidget m_stack;
};

TEST_F(ChatPageReleaseTest, ShownAgainThePageHoldsTheSameBlocksAsTheyWereArranged)
{
    // Joined blocks, a day divider, a corrected block and a long text expanded once.
    appendMany(6);
    append({QStringLiteral("nextDay"), QStringLiteral("2"), march4 + day});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    append({QStringLiteral("typo"), QStringLiteral("4"), now, QStringLiteral("teh end")});
    ASSERT_TRUE(m_conversations[0]->dispatchNinjas("4", QStringLiteral("s/teh/the/")));
    MessageParser parser(std::make_unique<FixedRenderContext>());
    QString longText;
    for (int i = 0; i < 1100; ++i)
        longText += QStringLiteral("@all x.com/%1 see ").arg(i);
    QXmppMessage message(QStringLiteral("100_2@localhost/x"), QStringLiteral("100_1@localhost"), longText);
    message.setId(QStringLiteral("long"));
    message.setStamp(QDateTime::fromMSecsSinceEpoch(now + 1000, Qt::UTC));
    room()->onAppendMessage(parser.messageToHtml(message, QStringLiteral("Bob"), nullptr, "2"));
    const QString expand = QStringLiteral(
        "(function () { var block = document.getElementById('long');"
        " var link = block.getElementsByClassName('hidetextlink')[0];"
        " textPreviewToggle(link.parentNode.parentNode, link); return link.textContent; })()");
    ASSERT_EQ(js(expand).toString(), QStringLiteral("Show more"));

    const QString markup = blocksMarkup();
    const QStringList shownIds = ids();
    const QString text = frame()->toPlainText();
    ASSERT_TRUE(shownIds.contains(QStringLiteral("dateDivider")));
    ASSERT_TRUE(release());
    EXPECT_TRUE(frame()->findFirstElement(QStringLiteral("div.chatText")).isNull());

    ASSERT_TRUE(show(0));
    EXPECT_FALSE(room()->isPageReleased());
    EXPECT_EQ(ids(), shownIds);
    EXPECT_EQ(blocksMarkup(), markup);
    EXPECT_EQ(frame()->toPlainText(), text);
    EXPECT_TRUE(text.contains(QLatin1String("the end")));
    // A correction finds the restored block of its sender, within the page's script.
    EXPECT_TRUE(m_conversations[0]->dispatchNinjas("4", QStringLiteral("s/end/finish/")));
    EXPECT_EQ(frame()->findFirstElement(QStringLiteral("#typo .msgText")).toPlainText(), QStringLiteral("the finish"));
    // The expansion goes on from the part it had reached.
    EXPECT_EQ(js(expand).toString(), QStringLiteral("Show more"));
    EXPECT_EQ(js(QStringLiteral("Array.prototype.filter.call(document.getElementById('long')"
                                ".getElementsByClassName('hiddenText'), function (p) { return p.style.display !== 'none'; }).length"))
                  .toInt(),
              2);
}

TEST_F(ChatPageReleaseTest, ReaderKeepsHisPlaceAndTheBottomStaysTheBottomWithWhatArrivedMeanwhile)
{
    const struct {
        const char *name;
        bool readerScrolledUp;
    } cases[] = {{"at the bottom", false}, {"scrolled up", true}};
    for (const auto &c : cases) {
        room()->clearBacklog();
        appendMany(60);
        ASSERT_TRUE(waitUntil([this] {
            return frame()->scrollBarMaximum(Qt::Vertical) > 400
                && frame()->scrollBarValue(Qt::Vertical) == frame()->scrollBarMaximum(Qt::Vertical);
        })) << c.name;
        const int place = frame()->scrollBarMaximum(Qt::Vertical) / 3;
        if (c.readerScrolledUp) {
            // As the reader does it: the page's scroll reaches the widget through the bridge.
            js(QStringLiteral("window.scrollTo(0, %1)").arg(place));
            ASSERT_TRUE(waitUntil([this] { return !room()->isScrolledToBottom(); })) << c.name;
        }
        ASSERT_TRUE(release()) << c.name;
        for (int i = 0; i < 10; ++i)
            append({QStringLiteral("late%1").arg(i), QStringLiteral("5"), march4 + day + i * 1000});

        ASSERT_TRUE(show(0)) << c.name;
        ASSERT_TRUE(waitUntil([this] { return ids().contains(QStringLiteral("late9")); })) << c.name;
        const int maximum = frame()->scrollBarMaximum(Qt::Vertical);
        if (c.readerScrolledUp) {
            EXPECT_EQ(frame()->scrollBarValue(Qt::Vertical), place) << c.name;
        } else {
            EXPECT_EQ(frame()->scrollBarValue(Qt::Vertical), maximum) << c.name;
        }
        ASSERT_TRUE(show(1)) << c.name;
        ASSERT_TRUE(show(0)) << c.name;
    }
}

TEST_F(ChatPageReleaseTest, PageSwitchedAwayFromWhileLoadingGoesOnceLoaded)
{
    // The other widget's page gets its style sheets and script only when the test lets it, not
    // from the engine's cache either.
    auto *other = static_cast<ZinWebView *>(m_stack.widget(1));
    HeldNetwork network;
    other->webView()->page()->setNetworkAccessManager(&network);
    QWebSettings::clearMemoryCaches();
    // Quick succession: shown and left before its page could load.
    m_stack.setCurrentIndex(1);
    m_stack.setCurrentIndex(0);
    ASSERT_TRUE(waitUntil([&network] { return network.heldCount() > 0; }));
    // The trim the switches asked for has run by now, the page still loading.
    QCoreApplication::sendPostedEvents();
    ASSERT_FALSE(other->isPageLoaded());
    ASSERT_FALSE(other->isPageReleased());

    // No further switch: the finished load alone lets it go.
    network.answerAll();
    EXPECT_TRUE(waitUntil([other] { return other->isPageReleased(); }));
    EXPECT_TRUE(room()->isPageLoaded());
    other->webView()->page()->setNetworkAccessManager(nullptr);
}

TEST_F(ChatPageReleaseTest, WhatArrivesWhileReleasedActsOnTheRestoredBlocksInOrder)
{
    const QString carol = QStringLiteral("100_3@localhost");
    const auto info = [](const QString &jid, const QString &text) {
        return blockHtml({jid, QString(), march4 + 5000, text, QStringLiteral(" infoBlock"), true});
    };
    append({QStringLiteral("b0"), QStringLiteral("2"), march4});
    append({QStringLiteral("b1"), QStringLiteral("1"), march4 + 1000, QStringLiteral("sending")});
    append({QStringLiteral("b2"), QStringLiteral("1"), march4 + 2000, QStringLiteral("lost")});
    room()->onAppendInfoMessage(carol, info(carol, QStringLiteral("carol joined")));
    ASSERT_TRUE(release());

    // Each of these finds a block of the page before changing it.
    emit m_conversations[0]->updateMessage(
        QStringLiteral("b1"), blockHtml({QStringLiteral("b1"), QStringLiteral("1"), march4 + 1000, QStringLiteral("delivered")}));
    emit m_conversations[0]->messageNotSent(QStringLiteral("b2"));
    room()->onAppendInfoMessage(carol, info(carol, QStringLiteral("carol left")));
    emit m_conversations[0]->appendMessage(blockHtml({QStringLiteral("n0"), QStringLiteral("2"), march4 + day}));
    EXPECT_TRUE(room()->isPageReleased());

    ASSERT_TRUE(show(0));
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("b0"), QStringLiteral("b1"), QStringLiteral("b2"),
                                  QStringLiteral("presence_") + carol, QStringLiteral("dateDivider"),
                                  QStringLiteral("n0")}));
    const QString text = frame()->toPlainText();
    EXPECT_TRUE(text.contains(QLatin1String("delivered")));
    EXPECT_FALSE(text.contains(QLatin1String("sending")));
    EXPECT_TRUE(text.contains(QLatin1String("carol left")));
    EXPECT_FALSE(text.contains(QLatin1String("carol joined")));
    EXPECT_FALSE(frame()->findFirstElement(QStringLiteral("#b2 p.msgTextError")).isNull());

    // The rebuilt page talks to the widget through its new bridge.
    QSignalSpy mentions(room(), &ZinWebView::mentionedNameClicked);
    js(QStringLiteral("mentionedNameClicked('ann')"));
    ASSERT_EQ(mentions.count(), 1);
    EXPECT_EQ(mentions.at(0).at(0).toString(), QStringLiteral("ann"));
    EXPECT_EQ(js(QStringLiteral("typeof WebBridge")).toString(), QStringLiteral("object"));
}

} // namespace
