// Alice and Bob each signed in with a session of their own to the suite's chat service, and
// what a conversation shows.
#pragma once

#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/common/conversations/ChatRoom.h"

#include <QStringList>

#include <memory>

extern const QString lobbyJid;
extern const QString aliceJid;
extern const QString bobJid;
extern const QString carolJid;

// Every block a conversation shows, in order; a cleared page starts over.
struct RoomPage {
    explicit RoomPage(Conversation *conversation);
    int count(const QString &text) const { return html.count(text); }

    QString html;
    QStringList appended;   // the blocks, each as one entry
    QStringList infoLines;
    int cleared = 0;
};

struct RecordingView : ConversationView {
    void onMessageNotification(const QString &sender, const QString &body, bool notify) override;
    QStringList received;
};

class TwoSessions : public ChatServiceTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<ServerConnection> signIn(const QString &email, const QString &password);
    // Joins through the session's directory and waits until the join-time history is shown.
    ChatRoom *joinAndWait(ServerConnection &session, const QString &roomJid);
    // A room of this test's own, made by Alice; waits until the directory lists it.
    ChatRoom *createRoom(const QString &name, ZinDiscoveryItem::Privacy privacy = ZinDiscoveryItem::Public);
    // Sends a test-control command from the session and waits for its answer.
    bool control(ServerConnection &session, const QString &commandXml);

    SessionEnvironment m_environment;
    std::unique_ptr<ServerConnection> alice;
    std::unique_ptr<ServerConnection> bob;
};
