// The roster model and the sorted base under it, fed roster pushes and presences.
#include "tests/zindle/roomnrostermodels/FedClient.h"
#include "tests/zindle/support/MessageLog.h"
#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QXmppRosterManager.h>

#include <gtest/gtest.h>

namespace {
// The three jids differ only in the digit before the at sign, and all are bare. Tests append a
// resource such as "/desk" where a full address is needed.
const QString bobJid = QStringLiteral("100_2@localhost");
const QString aliceJid = QStringLiteral("100_1@localhost");
const QString carlJid = QStringLiteral("100_3@localhost");

// Reads column 0 of each top-level row through the default role, which is Qt::DisplayRole. The
// list therefore gives both the shown names and the row order, and one comparison checks the two
// together.
QStringList names(const QAbstractItemModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data().toString();
    return result;
}

// Ties a roster model to the roster manager and service roster of a client driven by the test, so
// what is pushed into fed comes back as rows of the model. Nothing here deletes the model; it goes
// with the client.
class RosterModelTest : public ::testing::Test
{
protected:
    // Declared first because the model's initializer reads it. Members are destroyed in reverse
    // order, so the tester is gone before the client and its model are.
    FedClient fed;
    RosterModel *model = new RosterModel(fed.rosterManager(), fed.serviceRoster());
    // Checks the model's signals and indexes after each change for as long as the fixture lives.
    // Fatal mode ends the run at the first inconsistency, so a test also fails on a wrong row
    // signal it does not look at itself.
    QAbstractItemModelTester tester{model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};
} // namespace

// Walks one model through its whole life, each step starting from the rows the last one left.
// Folded order means that case does not count: "alice" comes before "Bob", although a plain
// comparison of the characters would put the capital B first.
TEST_F(RosterModelTest, RowsFollowAddsRenamesRemovesAndResetsInFoldedNameOrder)
{
    fed.pushRoster({{bobJid, QStringLiteral("Bob"), QStringLiteral("bobby")}});
    // Alice arrives second but belongs in front, so this push needs an insertion at row 0 and not
    // an append.
    fed.pushRoster({{aliceJid, QStringLiteral("alice"), QStringLiteral("al")}});
    EXPECT_EQ(names(*model), (QStringList{QStringLiteral("alice"), QStringLiteral("Bob")}));
    fed.pushRoster({{carlJid, QStringLiteral("Carl"), QStringLiteral("carl")}});
    EXPECT_EQ(names(*model), (QStringList{QStringLiteral("alice"), QStringLiteral("Bob"), QStringLiteral("Carl")}));

    // a rename moves the row; the look-ups and the mention names follow it
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    // The jid is already listed, so the push is a rename. Alice's row goes from 0 to 2, behind Bob
    // and Carl, and her mention name changes from "al" to "zo" in the same push.
    fed.pushRoster({{aliceJid, QStringLiteral("Zoe"), QStringLiteral("zo")}});
    EXPECT_EQ(names(*model), (QStringList{QStringLiteral("Bob"), QStringLiteral("Carl"), QStringLiteral("Zoe")}));
    // Removing the row and inserting it again would give the same names. The single move signal is
    // what lets views keep their selection and persistent indexes on the row.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(model->find(aliceJid), 2);
    // The stored name is "zo" and the question is "ZO", so the look-up ignores case. The old "al"
    // must be forgotten, or it would still count as taken by someone.
    EXPECT_TRUE(model->containsMentionName(QStringLiteral("ZO")));
    EXPECT_FALSE(model->containsMentionName(QStringLiteral("al")));

    // The same in the other direction: Carl goes up from row 1 to row 0 under a new name while his
    // mention name stays.
    fed.pushRoster({{carlJid, QStringLiteral("Aaron"), QStringLiteral("carl")}});
    EXPECT_EQ(names(*model), (QStringList{QStringLiteral("Aaron"), QStringLiteral("Bob"), QStringLiteral("Zoe")}));
    fed.removeFromRoster(aliceJid);
    EXPECT_EQ(names(*model), (QStringList{QStringLiteral("Aaron"), QStringLiteral("Bob")}));
    EXPECT_FALSE(model->containsMentionName(QStringLiteral("zo")));

    // Empties the model alone. The roster manager still holds Bob and Carl, which the refill below
    // depends on.
    model->clear();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(model->containsMentionName(QStringLiteral("bobby")));
    QSignalSpy received(model, &RosterModel::rosterReceived);
    // Emitted by hand to make the model read the whole roster again. Alice was removed from the
    // roster earlier, so only two rows return, and the model passes the news on once through its
    // own signal of the same name.
    emit fed.rosterManager()->rosterReceived();
    EXPECT_EQ(names(*model), (QStringList{QStringLiteral("Aaron"), QStringLiteral("Bob")}));
    EXPECT_TRUE(model->containsMentionName(QStringLiteral("Bobby")));
    EXPECT_EQ(received.count(), 1);
}

TEST_F(RosterModelTest, RemovingAnUnlistedIdWarnsAndChangesNothing)
{
    fed.pushRoster({{bobJid, QStringLiteral("Bob"), QStringLiteral("bobby")}});
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    MessageLog log;
    // Calls the slot directly by name, because the roster has no such entry to remove. The slot
    // must stay invokable with a single QString, or nothing is called and the expected warning is
    // missing.
    QMetaObject::invokeMethod(model, "onItemRemoved", Q_ARG(QString, aliceJid));
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("could not find")));
    EXPECT_EQ(names(*model), QStringList{QStringLiteral("Bob")});
    EXPECT_EQ(removed.count(), 0);
}

TEST_F(RosterModelTest, RolesAndStaticsAnswerForTheRoster)
{
    // The fourth value is the mobile kind. Kind 2 would show as Android while Bob is offline, so
    // the busy code below also proves that a live presence wins.
    fed.pushRoster({{bobJid, QStringLiteral("Bob Baker"), QStringLiteral("bobby"), 2}});
    // The presence comes from a full address with the resource "/desk", while the row and the
    // static look-ups are asked by bare jid.
    ZinPresence presence = contactPresence(bobJid + QStringLiteral("/desk"), QXmppPresence::Available,
                                           QXmppPresence::DND);
    presence.setStatusText(QStringLiteral("in a meeting"));
    presence.setIdleSince(QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
    QSignalSpy presenceChanged(model, &RosterModel::presenceChanged);
    QSignalSpy dataChanged(model, &QAbstractItemModel::dataChanged);
    fed.receive(presence);
    // One stanza carries status, text and idle time together and must still be announced once on
    // each signal.
    EXPECT_EQ(presenceChanged.count(), 1);
    EXPECT_EQ(dataChanged.count(), 1);

    const QModelIndex row = model->index(0, 0);
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("Bob Baker"));
    EXPECT_EQ(row.data(Qt::EditRole).toString(), QStringLiteral("Bob Baker"));
    EXPECT_EQ(row.data(UserJidRole).toString(), bobJid);
    EXPECT_EQ(row.data(UserNameRole).toString(), QStringLiteral("Bob Baker"));
    EXPECT_EQ(row.data(MentionNameRole).toString(), QStringLiteral("bobby"));
    EXPECT_EQ(row.data(PresenceCodeRole).toInt(), int(PresenceBusy));
    EXPECT_EQ(row.data(StatusTextRole).toString(), QStringLiteral("in a meeting"));
    // The row answers this role with false, whereas the next two roles have no meaning for a
    // roster entry and give an invalid variant.
    EXPECT_EQ(row.data(SpecialMentionRole), QVariant(false));
    EXPECT_FALSE(row.data(IsAdminRole).isValid());
    EXPECT_FALSE(row.data(ParticipantJidRole).isValid());

    EXPECT_EQ(RosterModel::nameForJid(bobJid), QStringLiteral("Bob Baker"));
    EXPECT_EQ(RosterModel::mentionNameForJid(bobJid), QStringLiteral("bobby"));
    EXPECT_EQ(RosterModel::jidForMention(QStringLiteral("bobby")), bobJid);
    EXPECT_EQ(RosterModel::idleSince(bobJid), QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
    // An unknown jid is not an error: names come back empty and the idle time is an invalid date.
    EXPECT_EQ(RosterModel::nameForJid(aliceJid), QString());
    EXPECT_FALSE(RosterModel::idleSince(aliceJid).isValid());
}

TEST(RosterModelStatics, PresenceCodes)
{
    // The code depends on three inputs in turn. An unavailable type is offline whatever else is
    // set; then an Android or iOS client path decides, so DND from "/client/android" is
    // PresenceAndroid; only then does the status count, as for the desktop path with Away.
    const struct {
        const char *what;
        QXmppPresence::Type type;
        QXmppPresence::AvailableStatusType status;
        const char *clientPath;
        int code;
    } cases[] = {
        {"online", QXmppPresence::Available, QXmppPresence::Online, "", PresenceAvailable},
        {"chat", QXmppPresence::Available, QXmppPresence::Chat, "", PresenceAvailable},
        {"away", QXmppPresence::Available, QXmppPresence::Away, "", PresenceAway},
        {"extended away", QXmppPresence::Available, QXmppPresence::XA, "", PresenceAway},
        {"busy", QXmppPresence::Available, QXmppPresence::DND, "", PresenceBusy},
        {"invisible", QXmppPresence::Available, QXmppPresence::Invisible, "", PresenceOffline},
        {"android whatever the status", QXmppPresence::Available, QXmppPresence::DND, "/client/android",
         PresenceAndroid},
        {"ios", QXmppPresence::Available, QXmppPresence::Away, "/client/ios", PresenceIPhone},
        {"desktop client", QXmppPresence::Available, QXmppPresence::Away, "/client/qt/linux", PresenceAway},
        {"android unavailable", QXmppPresence::Unavailable, QXmppPresence::Online, "/client/android",
         PresenceOffline},
    };
    for (const auto &c : cases) {
        // Adds the name of the case to a failure, which would otherwise show just two numbers.
        SCOPED_TRACE(c.what);
        const ZinPresence presence = contactPresence(bobJid + QStringLiteral("/r"), c.type, c.status,
                                                     QString::fromLatin1(c.clientPath));
        EXPECT_EQ(RosterModel::statusForPresence(presence), c.code);
    }
}

TEST_F(RosterModelTest, OfflineUsersShowTheirMobileKind)
{
    // No presence has been received for Bob, so the mobile kind alone decides. Kind 0 and the
    // unlisted kind 7 both fall back to plain offline.
    const struct {
        int mobile;
        int code;
    } cases[] = {{0, PresenceOffline}, {1, PresenceIPhone}, {2, PresenceAndroid}, {3, PresenceMobile},
                 {7, PresenceOffline}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mobile);
        // Pushes the same jid each time with only the kind changed, so the look-up has to follow
        // an update of an existing entry.
        fed.pushRoster({{bobJid, QStringLiteral("Bob"), QStringLiteral("bobby"), c.mobile}});
        EXPECT_EQ(RosterModel::availableStatus(bobJid), c.code);
    }
    // online beats the mobile kind
    fed.receive(contactPresence(bobJid + QStringLiteral("/r"), QXmppPresence::Available, QXmppPresence::Away));
    EXPECT_EQ(RosterModel::availableStatus(bobJid), int(PresenceAway));
}

TEST(RosterModelStatics, AnswerEmptyOnceTheRosterIsGone)
{
    // Held by pointer and not in the fixture, so that the client can be destroyed in the middle of
    // the test.
    auto fed = std::make_unique<FedClient>();
    new RosterModel(fed->rosterManager(), fed->serviceRoster());
    fed->pushRoster({{bobJid, QStringLiteral("Bob"), QStringLiteral("bobby"), 2}});
    // Proves that the look-ups did work, so the empty answers below come from the deletion.
    ASSERT_EQ(RosterModel::nameForJid(bobJid), QStringLiteral("Bob"));

    fed.reset(); // signing out deletes the client with its roster (and the model)
    EXPECT_EQ(RosterModel::nameForJid(bobJid), QString());
    EXPECT_EQ(RosterModel::mentionNameForJid(bobJid), QString());
    EXPECT_EQ(RosterModel::jidForMention(QStringLiteral("bobby")), QString());
    EXPECT_EQ(RosterModel::statusText(bobJid), QString());
    EXPECT_FALSE(RosterModel::idleSince(bobJid).isValid());
    // Bob's kind was 2, so a leftover entry would give PresenceAndroid here.
    EXPECT_EQ(RosterModel::availableStatus(bobJid), int(PresenceOffline));
}
