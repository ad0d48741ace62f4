// The roster and occupant models filled by the local chat service.
#include "tests/service/ChatService.h"
#include "tests/support/TestPaths.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QXmppMucManager.h>
#include <QXmppRosterManager.h>

#include <gtest/gtest.h>

namespace {
// With Fatal, a model that breaks the item model contract aborts the run at the faulty change
// instead of failing a later check.
constexpr auto fatal = QAbstractItemModelTester::FailureReportingMode::Fatal;
const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
const QString daveJid = QStringLiteral("100_4@localhost");

QStringList column(const QAbstractItemModel &model, int role = Qt::DisplayRole)
{
    // Values are compared as text, so a number reads as "4" and a boolean as "true".
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data(role).toString();
    return result;
}

int codeOf(const QAbstractItemModel &model, const QString &name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data().toString() == name)
            return model.index(row, 0).data(PresenceCodeRole).toInt();
    }
    // No row has this name yet. As -1 differs from the codes the tests wait for, a waitUntil() on
    // codeOf() simply keeps polling until the row appears.
    return -1;
}

RawIq setRole(const QString &nick, const char *role)
{
    // A muc#admin item that pairs a nick with a role asks the room to change that occupant's role,
    // so the sender needs the right to do so.
    return RawIq(lobbyJid, QStringLiteral("<query xmlns='http://jabber.org/protocol/muc#admin'>"
                                          "<item nick='%1' role='%2'/></query>")
                               .arg(nick, QLatin1String(role)));
}

class ModelsWithService : public ::testing::Test
{
public:
    // One service runs for the whole suite, so what a test changes on the server is still there
    // for the next one.
    static void SetUpTestSuite()
    {
        s_service = new ChatService;
        ChatService::Options options;
        options.directoryFile =
            QString::fromStdString(test_paths::source("tests/zindle/roomnrostermodels/people-directory.json"));
        s_service->start(options);
    }
    static void TearDownTestSuite()
    {
        delete s_service;
        s_service = nullptr;
    }

protected:
    void SetUp() override
    {
        // The start is checked here rather than in SetUpTestSuite(), so each test reports the
        // service's error text and skips its body.
        ASSERT_TRUE(s_service->isRunning()) << s_service->errorText().toStdString();
    }

    // Members are built in declaration order: the roster model takes its managers from alice's
    // client, and the tester needs the finished model. Keep this order.
    XmppTestClient alice{*s_service, QStringLiteral("alice@example.com"), QStringLiteral("alice-demo-pw")};
    RosterModel *roster = new RosterModel(alice.client->findExtension<QXmppRosterManager>(),
                                          alice.client->zinRosterManager());
    QAbstractItemModelTester rosterTester{roster, fatal};

    static ChatService *s_service;
};
ChatService *ModelsWithService::s_service = nullptr;
} // namespace

TEST_F(ModelsWithService, RosterWithMentionNamesMobileKindsAndARenamedContact)
{
    // The spy is in place before connecting, so the first roster cannot arrive unnoticed.
    QSignalSpy received(roster, &RosterModel::rosterReceived);
    ASSERT_TRUE(alice.connectAndWait());
    ASSERT_TRUE(waitUntil([&] { return received.count() > 0; }));
    // The order ignores case: a plain character comparison would put "Carol" before "bob".
    EXPECT_EQ(column(*roster), (QStringList{"bob Baker", "Carol Cook", "dave Dent"}));
    EXPECT_EQ(column(*roster, MentionNameRole), (QStringList{"bobby", "carol", "dd"}));
    // The mention name is stored as "dd", so this lookup must ignore case as well.
    EXPECT_TRUE(roster->containsMentionName(QStringLiteral("DD")));
    EXPECT_EQ(column(*roster, PresenceCodeRole), (QStringList{"4", "5", "6"}));
    EXPECT_EQ(RosterModel::jidForMention(QStringLiteral("dd")), daveJid);

    // dave comes online from a desktop, away
    XmppTestClient dave(*s_service, QStringLiteral("dave@example.com"), QStringLiteral("dave-demo-pw"));
    QXmppPresence away;
    away.setAvailableStatusType(QXmppPresence::Away);
    away.setStatusText(QStringLiteral("back soon"));
    ASSERT_TRUE(dave.connectAndWait(away));
    // dave's presence reaches alice over her own connection some time after his login completes,
    // hence the wait.
    ASSERT_TRUE(waitUntil([&] { return codeOf(*roster, QStringLiteral("dave Dent")) == PresenceAway; }));
    EXPECT_EQ(RosterModel::statusText(daveJid), QStringLiteral("back soon"));

    // a rename comes back as the server's roster push and moves the row
    QSignalSpy moved(roster, &QAbstractItemModel::rowsMoved);
    alice.client->findExtension<QXmppRosterManager>()->renameItem(bobJid, QStringLiteral("Zed Baker"));
    // Exactly one move is expected: bob goes from row 0 to row 2, behind carol and dave, without
    // the row being removed and added again.
    ASSERT_TRUE(waitUntil([&] { return moved.count() == 1; }));
    EXPECT_EQ(column(*roster), (QStringList{"Carol Cook", "dave Dent", "Zed Baker"}));
    EXPECT_EQ(roster->find(bobJid), 2);
    EXPECT_TRUE(roster->containsMentionName(QStringLiteral("bobby")));
    // The old name is put back because the service is shared: the occupants test expects "bob
    // Baker". Waiting for row 0 makes sure the server has handled it before the test ends.
    alice.client->findExtension<QXmppRosterManager>()->renameItem(bobJid, QStringLiteral("bob Baker"));
    ASSERT_TRUE(waitUntil([&] { return roster->find(bobJid) == 0; }));
}

TEST_F(ModelsWithService, OccupantsWithAffiliationsAndRolesAndAVisitorMadeParticipant)
{
    ASSERT_TRUE(alice.connectAndWait());
    ParticipantsModel occupants(roster, ZinDiscoveryItem::Public);
    QAbstractItemModelTester occupantsTester(&occupants, fatal);
    ZinMucRoom *aliceRoom = alice.client->zinMucManager()->addRoom(lobbyJid);
    aliceRoom->mucRoom()->setNickName(QStringLiteral("alice"));
    // The nickname and the model's room are set before join(), so the model is already listening
    // when alice's own occupant presence arrives.
    occupants.setRoom(aliceRoom->mucRoom());
    ASSERT_TRUE(aliceRoom->mucRoom()->join());
    ASSERT_TRUE(waitUntil([&] { return occupants.rowCount() == 1; }));

    XmppTestClient bob(*s_service, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"));
    ASSERT_TRUE(bob.connectAndWait());
    ZinMucRoom *bobRoom = bob.client->zinMucManager()->addRoom(lobbyJid);
    // An occupant is named by the account behind the nick, the nick beside it where they differ;
    // an account the roster does not name shows its address.
    const QString bobShown = QStringLiteral("bob Baker (Bob)");
    bobRoom->mucRoom()->setNickName(QStringLiteral("Bob"));
    ASSERT_TRUE(bobRoom->mucRoom()->join());
    // The row count alone would not do: the code is checked too, so that bob's name and presence
    // have settled before the columns are compared.
    ASSERT_TRUE(waitUntil([&] { return occupants.rowCount() == 2 && codeOf(occupants, bobShown) == PresenceAvailable; }));

    // alice is not in her own roster, so her row shows the nick and address, while bob's shows his
    // roster name and nick.
    EXPECT_EQ(column(occupants), (QStringList{"alice (100_1@localhost)", bobShown}));
    EXPECT_EQ(column(occupants, UserJidRole), (QStringList{"100_1@localhost", bobJid}));
    EXPECT_EQ(column(occupants, IsAdminRole), (QStringList{"true", "false"}));
    EXPECT_EQ(column(occupants, IsSelfRole), (QStringList{"true", "false"}));
    EXPECT_EQ(column(occupants, MentionNameRole), (QStringList{"", "bobby"}));
    EXPECT_TRUE(occupants.containsBareJid(bobJid));

    // the owner takes bob's voice and gives it back
    ASSERT_TRUE(alice.sendToServerAndWait(setRole(QStringLiteral("Bob"), "visitor")));
    // The reply to the request and the presence that carries the new role are separate stanzas, so
    // the row is polled after the reply.
    ASSERT_TRUE(waitUntil([&] { return codeOf(occupants, bobShown) == PresenceAvailableGuest; }));
    ASSERT_TRUE(alice.sendToServerAndWait(setRole(QStringLiteral("Bob"), "participant")));
    ASSERT_TRUE(waitUntil([&] { return codeOf(occupants, bobShown) == PresenceAvailable; }));

    bobRoom->mucRoom()->leave();
    ASSERT_TRUE(waitUntil([&] { return occupants.rowCount() == 1; }));
    EXPECT_FALSE(occupants.containsBareJid(bobJid));
}
