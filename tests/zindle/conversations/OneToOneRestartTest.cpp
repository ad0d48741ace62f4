/*
 * Takes one conversation through a stop and restart of the chat service and checks what its page
 * holds afterwards. Page listens to the conversation's signals and records the shown text, the ids
 * of updated blocks and the ids reported as not sent. The test sends one message while
 * disconnected, restarts the service, passes one message in each direction and then reloads the
 * history, which must hold those two once each and the offline one not at all.
 */
#include "tests/zindle/session/RelayedServiceTest.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/OneToOne.h"

#include <gtest/gtest.h>

namespace {

const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");

class OneToOneRestartTest : public RelayedServiceTest
{
protected:
    // Gives a null pointer when Bob cannot sign in, so the caller has to check it before use.
    std::unique_ptr<XmppTestClient> connectBob()
    {
        auto bob = std::make_unique<XmppTestClient>(m_chat.service, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
        return bob->connectAndWait() ? std::move(bob) : nullptr;
    }
};

// Every block the page holds, by its text; a reload empties the page first.
struct Page {
    explicit Page(Conversation *conversation)
    {
        // Without this reset the blocks shown live would stay in html, and the counts after the
        // reload would add them to the copies from the history.
        QObject::connect(conversation, &Conversation::clearBacklog, conversation, [this] { html.clear(); });
        QObject::connect(conversation, &Conversation::appendMessage, conversation, [this](const QString &block) { html += block; });
        QObject::connect(conversation, &Conversation::updateMessage, conversation,
                         [this](const QString &id, const QString &) { updated << id; });
        QObject::connect(conversation, &Conversation::messageNotSent, conversation, [this](const QString &id) { notSent << id; });
    }
    QString html;
    QStringList updated;
    QStringList notSent;
};

TEST_F(OneToOneRestartTest, MessagesSentOfflineAreReportedAndHistoryHasNoDuplicates)
{
    auto session = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*session, aliceEmail, alicePassword));
    OneToOne *conversation = session->startOneToOne(bobJid);
    Page page(conversation);
    ASSERT_TRUE(waitUntil([&] { return conversation->initialBacklogDone(); }));

    m_chat.service.stop();
    // The session has to notice the loss first; a message sent before that would not be one
    // written offline.
    ASSERT_TRUE(waitUntil([&] { return !session->isConnected(); }));
    const QString offline = conversation->sendMessage(QStringLiteral("sent while offline"));
    ASSERT_TRUE(waitUntil([&] { return page.notSent.contains(offline); }));

    ASSERT_TRUE(m_chat.startAgain(*session));
    ASSERT_TRUE(waitForState(*session, ServerConnection::LoadedState, 20000));
    ASSERT_TRUE(waitUntil([&] { return conversation->initialBacklogDone(); }));

    auto bob = connectBob();
    ASSERT_TRUE(bob);
    QXmppMessage fromBob(QString(), aliceJid, QStringLiteral("bob after restart"));
    fromBob.setType(QXmppMessage::Chat);
    bob->client->sendPacket(fromBob);
    const QString reply = conversation->sendMessage(QStringLiteral("alice after restart"));
    // Both messages must have passed through the service before the history is asked for again,
    // otherwise a count of 0 below could just mean that the request came too early.
    ASSERT_TRUE(waitUntil([&] { return page.updated.contains(reply) && page.html.contains(QStringLiteral("bob after restart")); }));

    // The next start-up shows the history again, each message once.
    conversation->reloadHistory();
    ASSERT_TRUE(waitUntil([&] { return conversation->initialBacklogDone(); }));
    EXPECT_EQ(page.html.count(QStringLiteral("bob after restart")), 1);
    EXPECT_EQ(page.html.count(QStringLiteral("alice after restart")), 1);
    EXPECT_FALSE(page.html.contains(QStringLiteral("sent while offline")));
}

} // namespace
