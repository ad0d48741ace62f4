// What Return in the conversation widget's input does: a typed message reaches the peer,
// slash commands emit their signals instead, chat states follow the input, a message sent
// while the service is down is marked, and a message that cannot be sent stays in the input
// with the reason shown.
#include "tests/service/ChatService.h"
#include "tests/zindle/qtwidget/tabcontent/MessageBoxAnswer.h"
#include "tests/zindle/qtwidget/tabcontent/OneToOnePage.h"
#include "tests/zindle/roomnrostermodels/FedClient.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameEditor.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameLineEdit.h"
#include "zindle/qtwidget/tabcontent/ChatInput/NickCompleter.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Types the text into the widget's input and presses Return.
void typeAndSend(ZinWebView &view, const QString &text)
{
    // keyClicks sends a separate key press for every character, so the input's own key handling
    // runs as it does for a user. Setting the text directly would pass by the steps that replace
    // :smile:, report chat states and open the mention popup.
    QTest::keyClicks(view.input(), text);
    QTest::keyClick(view.input(), Qt::Key_Return);
}

// The widget's own logic with conversations that have no session.
class SendPathTest : public ::testing::Test
{
protected:
    // Runs once, before the first fixture object is built, so m_page is constructed with Utils
    // already initialized.
    static void SetUpTestSuite() { Utils::initialize(); }

    // The caller keeps ownership of the conversation and must keep it alive for as long as the
    // test needs it. The assertion returns from this helper alone: if the page does not load, the
    // test is marked as failed but its body still runs on.
    void show(Conversation *conversation)
    {
        m_page.show(conversation);
        ASSERT_TRUE(m_page.waitForPage());
    }

    ZinWebView &view() { return m_page.view(); }

    // As a fixture member the page outlives the locals of a test body, so the widget is still
    // there when a conversation declared in the body is destroyed.
    ChatPageDriver m_page;
};

// Three spaces and a Shift+Return go in before the plain Return, and together they must count as
// nothing to send. The input is emptied all the same.
TEST_F(SendPathTest, OnlyWhiteSpaceSendsNothingAndClearsTheInput)
{
    OneToOne conversation(bobJid, nullptr);
    show(&conversation);
    QTest::keyClicks(view().input(), QStringLiteral("   "));
    QTest::keyClick(view().input(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(view().input(), Qt::Key_Return);
    EXPECT_TRUE(view().input()->toPlainText().isEmpty());
    // The absence of a block cannot be waited for, so the test gives the page a fixed 50 ms in
    // which a wrongly sent message could still show up.
    QTest::qWait(50);
    EXPECT_TRUE(m_page.children().isEmpty());
}

TEST_F(SendPathTest, AnArchivedRoomRefusesAndTheInputKeepsItsText)
{
    ChatRoom room(QStringLiteral("lounge@conference.localhost"), ZinDiscoveryItem::Privacy(1), nullptr);
    // The property is set by its name as a string. A misspelt name would still compile and just
    // create a dynamic property, leaving the room unarchived.
    room.setProperty("isArchived", true);
    show(&room);
    // The answer object has to exist before Return is pressed. Title and text are read right after
    // the key click without any waiting, so the message box must have come and gone while the key
    // was being handled.
    MessageBoxAnswer box;
    typeAndSend(view(), QStringLiteral("anyone here?"));
    EXPECT_EQ(box.title, QStringLiteral("Message not sent"));
    // This room has no session either, so the text also fixes the order of the checks: the archive
    // reason is given before the one about not being signed in.
    EXPECT_EQ(box.text, QStringLiteral("This room is archived. Messages cannot be sent to it."));
    EXPECT_EQ(view().input()->toPlainText(), QStringLiteral("anyone here?"));
    EXPECT_TRUE(m_page.children().isEmpty());
}

TEST_F(SendPathTest, AClosedConversationSendsNothingAndSaysSoKeepingTheText)
{
    // Held by pointer rather than on the stack, so that the test can destroy the conversation
    // while the widget still shows it.
    auto conversation = std::make_unique<OneToOne>(bobJid, nullptr);
    show(conversation.get());
    QTest::keyClicks(view().input(), QStringLiteral("still there? :smile:"));
    // The order matters here: the text is typed while the conversation lives, and Return comes
    // after it is gone. The widget has to notice the missing object instead of using it, and give
    // a different reason than for a missing session.
    conversation.reset();
    MessageBoxAnswer box;
    QTest::keyClick(view().input(), Qt::Key_Return);
    EXPECT_EQ(box.title, QStringLiteral("Message not sent"));
    EXPECT_EQ(box.text, QStringLiteral("This conversation has been closed. The message was not sent."));
    // messageText() is compared instead of toPlainText() because it is expected to give the emoji
    // back as its text. The name is looked up in upper case although :smile: was typed in lower
    // case.
    EXPECT_EQ(view().input()->messageText(),
              QStringLiteral("still there? ") + Utils::emojiNames().value(QStringLiteral("SMILE")));
}

// A null session is refused before anything is sent, and the refused text stays in the input so
// that the user can try again without typing it anew.
TEST_F(SendPathTest, WithoutASessionNothingIsSentAndTheTextStays)
{
    OneToOne conversation(bobJid, nullptr);
    show(&conversation);
    MessageBoxAnswer box;
    typeAndSend(view(), QStringLiteral("hello?"));
    EXPECT_EQ(box.title, QStringLiteral("Message not sent"));
    EXPECT_EQ(box.text, QStringLiteral("You are not signed in. The message was not sent."));
    EXPECT_EQ(view().input()->toPlainText(), QStringLiteral("hello?"));
}

TEST_F(SendPathTest, ARoomsInputOffersMentionsInAPopupAboveTheInput)
{
    ChatRoom room(QStringLiteral("lounge@conference.localhost"), ZinDiscoveryItem::Privacy(1), nullptr);
    show(&room);
    // The declaration order counts: the roster uses objects of the client, so it is declared after
    // it and destroyed before it. Both go before the view, which belongs to the fixture.
    FedClient fed;
    RosterModel roster(fed.rosterManager(), fed.serviceRoster());
    // The person has to be in the roster before the typing starts, as the popup is checked
    // straight after the last key without waiting for names to arrive.
    fed.pushRoster({{QStringLiteral("alice@localhost"), QStringLiteral("Alice Smith"), QStringLiteral("alice")}});
    view().setupNickCompleter(AutoCompleteSortProxyModel::create(&view(), &roster));
    // The part after the at sign, "ali", is the beginning of "alice", while the leading "hi "
    // shows that a mention may start in the middle of a message.
    QTest::keyClicks(view().input(), QStringLiteral("hi @ali"));
    QListView *popup = view().nickCompleter()->view();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    const QRect inputFrame = view().findChild<QFrame *>(QStringLiteral("chatInputFrame"))->geometry();
    // QRect::bottom() is the last row inside the rectangle, so with a frame starting at row 300
    // the popup must end at row 299: the two touch without a gap or an overlap. Comparing the
    // numbers directly needs both widgets to use the same coordinate system.
    EXPECT_EQ(popup->geometry().bottom(), inputFrame.top() - 1);
    EXPECT_EQ(popup->geometry().left(), inputFrame.left());
    EXPECT_EQ(popup->geometry().width(), inputFrame.width());
    // Together with the bottom edge checked above, this means a popup more than 20 pixels high, so
    // a collapsed, empty list would not pass.
    EXPECT_LT(popup->geometry().top(), inputFrame.top() - 20);
    // While the popup is open, Return takes the offered name and does not send the message. The
    // text "hi @ali" becomes "hi @alice " with a space added, ready for typing on.
    QTest::keyClick(view().input(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view().input()->toPlainText() == QStringLiteral("hi @alice "); }));
}

TEST_F(SendPathTest, AttachedFilesBelowFiftyMebibytesWaitInTheFileNameEditor)
{
    OneToOne conversation(bobJid, nullptr);
    show(&conversation);
    QTemporaryDir dir;
    // The limit is 50 * 1024 * 1024 = 52428800 bytes and is itself refused: 52428799 bytes are
    // accepted, one byte more is not.
    const struct {
        const char *name;
        qint64 size;
        bool accepted;
    } cases[] = {{"just-below.bin", 52428799, true}, {"limit.bin", 52428800, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        QFile file(path);
        // resize() sets the length of the file without the test having to write 50 MB of content.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(c.size));
        file.close();
        // The box stays null for the accepted file, since no message is expected there. That is
        // why its title and text are read in the refused branch alone.
        std::unique_ptr<MessageBoxAnswer> box;
        if (!c.accepted)
            box = std::make_unique<MessageBoxAnswer>();
        view().attachFile(path);
        EXPECT_EQ(view().pendingFilePath(), c.accepted ? path : QString());
        EXPECT_EQ(view().fileNameEditor()->isVisible(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(view().fileNameEditor()->text(), QString::fromUtf8(c.name));
            EXPECT_EQ(view().fileNameEditor()->lineEdit()->size(), c.size);
        } else {
            EXPECT_EQ(box->title, QStringLiteral("Attachment is not allowed"));
            EXPECT_EQ(box->text, QStringLiteral("File attachments must be less than 50 mb."));
        }
        // Drops the accepted file before the next round. Otherwise its path would still be pending
        // when the refused file is expected to leave none.
        view().clearUploadStuff();
    }
    // A path without a file behind it must not open the editor.
    view().attachFile(dir.filePath(QStringLiteral("missing.bin")));
    EXPECT_FALSE(view().fileNameEditor()->isVisible());
}

TEST_F(SendPathTest, APastedImageWaitsAsUploadPngAndTheCloseButtonDropsIt)
{
    OneToOne conversation(bobJid, nullptr);
    show(&conversation);
    QImage screenshot(300, 200, QImage::Format_RGB32);
    screenshot.fill(Qt::blue);
    // The image travels through the application's clipboard and replaces whatever was there, so
    // the test covers the same paste() that serves text.
    QApplication::clipboard()->setImage(screenshot);
    view().input()->paste();
    EXPECT_EQ(view().pendingImage().size(), QSize(300, 200));
    EXPECT_TRUE(view().fileNameEditor()->isVisible());
    EXPECT_EQ(view().fileNameEditor()->text(), QStringLiteral("upload.png"));
    // The exact number of bytes depends on how the image gets encoded, so the test asks just for a
    // size above zero.
    EXPECT_GT(view().fileNameEditor()->lineEdit()->size(), 0);
    // The image becomes a pending upload and leaves no trace in the text of the input.
    EXPECT_TRUE(view().input()->toPlainText().isEmpty());

    // The button is found by its object name, so a rename in the widget has to be repeated here.
    QTest::mouseClick(view().findChild<QPushButton *>(QStringLiteral("fileEditorCloseButton")), Qt::LeftButton);
    EXPECT_TRUE(view().pendingImage().isNull());
    EXPECT_FALSE(view().fileNameEditor()->isVisible());
}

TEST_F(SendPathTest, DroppingAFileOnTheWidgetAttachesIt)
{
    OneToOne conversation(bobJid, nullptr);
    show(&conversation);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    // write() returns the number of bytes written, and "notes" has five, so a short write stops
    // the test here.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("notes") == 5);
    file.close();
    // The two events below keep a pointer to the mime data without owning it, so it has to outlive
    // both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint centre = view().rect().center();
    // The drag enter has to come first and be accepted, because Qt hands a drop to the widget that
    // accepted the enter before it.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view(), &drop);
    EXPECT_EQ(view().pendingFilePath(), path);
    EXPECT_EQ(view().fileNameEditor()->text(), QStringLiteral("notes.txt"));
}

TEST_F(SendPathTest, APendingUploadWithoutASessionKeepsTextAndFile)
{
    OneToOne conversation(bobJid, nullptr);
    show(&conversation);
    QImage screenshot(10, 10, QImage::Format_RGB32);
    screenshot.fill(Qt::green);
    // Calls the slot directly, since the way through the clipboard has its own test. What matters
    // here is an image and a text waiting together when Return is pressed.
    view().onImagePasted(screenshot);
    QTest::keyClicks(view().input(), QStringLiteral("look"));
    MessageBoxAnswer box;
    QTest::keyClick(view().input(), Qt::Key_Return);
    EXPECT_EQ(box.text, QStringLiteral("You are not signed in. The message was not sent."));
    EXPECT_EQ(view().input()->toPlainText(), QStringLiteral("look"));
    // A refused send must give up neither part: the text stays in the input and the image stays
    // pending for another try.
    EXPECT_FALSE(view().pendingImage().isNull());
}

// Alice writes to Bob through the widget on a private chat service of this test.
class SendPathServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }

    void SetUp() override
    {
        // A failed assertion in SetUp makes gtest skip the test body but still run TearDown, so
        // TearDown has to cope with a service that did not start and with a null m_chat.
        ASSERT_TRUE(m_service.start()) << m_service.errorText().toStdString();
        m_chat = std::make_unique<OneToOnePage>(m_service);
        ASSERT_TRUE(m_chat->open());
        // Connected after open(), so the list holds just what Bob receives from then on. The
        // lambda writes into this fixture without a context object, which means that Bob's client
        // has to be gone before m_bobReceived is.
        QObject::connect(m_chat->bob->client.get(), &QXmppClient::messageReceived,
                         [this](const QXmppMessage &message) { m_bobReceived << message; });
    }

    void TearDown() override
    {
        // The clients go first, while the service is still running. The explicit reset also
        // matters because m_bobReceived is declared after m_chat and would be destroyed before it,
        // leaving a late message with no list to go to. The reset does nothing if SetUp failed
        // early.
        m_chat.reset();
        // Also reached by the test that has already stopped the service itself, so a second stop()
        // must do no harm.
        m_service.stop();
    }

    ZinWebView &view() { return m_chat->page->view(); }

    // Looks through the whole list and not just at the last entry, because chat states arrive as
    // messages too and can follow the text. The body has to match exactly, leading spaces
    // included.
    bool bobGot(const QString &body) const
    {
        for (const QXmppMessage &message : m_bobReceived)
            if (message.body() == body)
                return true;
        return false;
    }

    ChatService m_service;
    std::unique_ptr<OneToOnePage> m_chat;
    QList<QXmppMessage> m_bobReceived;
};

TEST_F(SendPathServiceTest, ATypedMessageReachesThePeerWithItsEmojiAndChatStates)
{
    const QString smile = Utils::emojiNames().value(QStringLiteral("SMILE"));
    // With an empty emoji the comparison below would still look meaningful while expecting no
    // emoji at all, so the test stops here if the name is unknown.
    ASSERT_FALSE(smile.isEmpty());
    QTest::keyClicks(view().input(), QStringLiteral("hello bob :smile:"));
    // Waits before Return is pressed, which shows that Bob hears about the typing itself. The
    // check for an empty list has to come first, as last() may not be called on one.
    ASSERT_TRUE(waitUntil([&] {
        return !m_bobReceived.isEmpty() && m_bobReceived.last().state() == QXmppMessage::Composing;
    }));
    QTest::keyClick(view().input(), Qt::Key_Return);
    EXPECT_TRUE(view().input()->toPlainText().isEmpty());

    ASSERT_TRUE(waitUntil([&] { return bobGot(QStringLiteral("hello bob ") + smile); }));
    // Sending ends the composing state. Calling last() is fine here, since the list cannot be
    // empty after the wait above.
    EXPECT_TRUE(waitUntil([&] { return m_bobReceived.last().state() == QXmppMessage::Active; }));
    // The service's copy replaces the block: shown once, not marked.
    EXPECT_TRUE(waitUntil([&] { return m_chat->page->pageText().count(QStringLiteral("hello bob")) == 1; }));
    // An error mark could still arrive late, so the page gets another 100 ms before the marks are
    // counted.
    QTest::qWait(100);
    EXPECT_EQ(m_chat->page->js(QStringLiteral("document.getElementsByClassName('msgTextError').length")).toInt(), 0);
}

TEST_F(SendPathServiceTest, SendingWhileTheServiceIsDownMarksTheBlockWithTheWholeText)
{
    m_service.stop();
    // Stopping the service does not mean that the session has noticed. Without this wait the
    // message could be sent on a connection that still counts as open, and the block would not be
    // marked at once.
    ASSERT_TRUE(waitUntil([&] { return !m_chat->session->isConnected(); }));
    const QString typed = QStringLiteral("are you there?  two spaces kept");
    typeAndSend(view(), typed);
    EXPECT_TRUE(waitUntil([&] {
        return m_chat->page->js(QStringLiteral("document.getElementsByClassName('msgTextError').length")).toInt() == 1;
    }));
    EXPECT_TRUE(m_chat->page->pageText().contains(QStringLiteral("are you there?")));
    // Chat states without a body may have reached Bob, so the list need not be empty.
    EXPECT_TRUE(m_bobReceived.isEmpty() || m_bobReceived.last().body().isEmpty());
}

TEST_F(SendPathServiceTest, SlashCommandsEmitTheirSignalsAndOtherTextIsSent)
{
    // The three connections write into one list, so a command that emits the wrong signal, or two
    // signals, shows up in the same comparison as a missing one.
    QStringList emitted;
    QObject::connect(&view(), &ZinWebView::partSlashCommand,
                     [&](const QString &jid) { emitted << QStringLiteral("part ") + jid; });
    QObject::connect(&view(), &ZinWebView::topicSlashCommand,
                     [&](const QString &topic) { emitted << QStringLiteral("topic ") + topic; });
    QObject::connect(&view(), &ZinWebView::statusSlashCommand,
                     [&](QXmppPresence::AvailableStatusType presence, const QString &status) {
                         // The presence is written as its number in QXmpp: 0 is Online, 1 is Away
                         // and 3 is DND. "/away out for lunch" therefore becomes "status 1 out for
                         // lunch".
                         emitted << QStringLiteral("status %1 %2").arg(presence).arg(status);
                     });
    // An expected text that ends in a space, such as "topic " or "status 3 ", stands for a signal
    // with an empty argument. The last three rows show that a command counts just in lower case,
    // at the very start of the text and with a known name; anything else goes out as an ordinary
    // message.
    const struct {
        const char *typed;
        const char *signal; // empty: sent as a message
    } cases[] = {{"/part", "part 100_2@localhost"},
                 {"/topic", "topic "},
                 {"/topic new topic here", "topic new topic here"},
                 {"/away out for lunch", "status 1 out for lunch"},
                 {"/dnd", "status 3 "},
                 {"/here back again", "status 0 back again"},
                 {"/back", "status 0 "},
                 {"/available now", "status 0 now"},
                 {"/TOPIC shouted", ""},
                 {" /topic indented", ""},
                 {"/unknown thing", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        emitted.clear();
        // Counted anew in every round, because the rows sent as messages add blocks to the page
        // while a command must add none.
        const int blocks = m_chat->page->children().size();
        typeAndSend(view(), QString::fromUtf8(c.typed));
        EXPECT_TRUE(view().input()->toPlainText().isEmpty());
        if (*c.signal) {
            EXPECT_EQ(emitted, QStringList{QString::fromUtf8(c.signal)});
            EXPECT_EQ(m_chat->page->children().size(), blocks);
        } else {
            EXPECT_TRUE(emitted.isEmpty());
            EXPECT_TRUE(waitUntil([&] { return bobGot(QString::fromUtf8(c.typed)); }));
        }
    }
    // Commands went nowhere: Bob got only the texts sent as messages.
    int bodies = 0;
    // qAsConst keeps the loop from detaching, and so copying, the shared list.
    for (const QXmppMessage &message : qAsConst(m_bobReceived))
        bodies += message.body().isEmpty() ? 0 : 1;
    // The three are "/TOPIC shouted", " /topic indented" and "/unknown thing", the rows above
    // without a signal.
    EXPECT_EQ(bodies, 3);
    // Stands outside the table because its effect is seen on the page and not in a signal. It
    // comes last so that there are sent messages to remove.
    typeAndSend(view(), QStringLiteral("/clear"));
    EXPECT_TRUE(waitUntil([&] { return m_chat->page->children().isEmpty(); })) << m_chat->page->children().join(QLatin1Char('\n')).toStdString();
}

} // namespace
