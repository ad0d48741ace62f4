// Room occupants fed as room presences, over a roster fed as pushes.
#include "tests/zindle/roomnrostermodels/FedClient.h"
#include "tests/zindle/support/MessageLog.h"
#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/TabCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSignalSpy>
#include <QXmppMucManager.h>

#include <gtest/gtest.h>

namespace {
const QString roomJid = QStringLiteral("100_lobby@conference.localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
const QString carolJid = QStringLiteral("100_3@localhost");
// Not in the pushed roster, so this account has no name or mention name to show.
const QString guestJid = QStringLiteral("guest_7@localhost");

QString occupant(const char *nick)
{
    return roomJid + QLatin1Char('/') + QLatin1String(nick);
}

class ParticipantsModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fed.pushRoster({{bobJid, QStringLiteral("Bob Baker"), QStringLiteral("bobby"), 2},
                        {carolJid, QStringLiteral("Carol Cook"), QStringLiteral("carol"), 0}});
        // This makes the occupant "bob" the own one, which the IsSelfRole checks rely on. The
        // nickname is set without joining, as no server would answer.
        room->setNickName(QStringLiteral("bob"));
    }

    // Later members use earlier ones: the roster model reads from fed's managers and the
    // participants model from the roster. Destruction runs in reverse, so the tester goes before
    // the model and the client goes last.
    FedClient fed;
    RosterModel *roster = new RosterModel(fed.rosterManager(), fed.serviceRoster());
    QXmppMucRoom *room = fed.room(roomJid);
    ParticipantsModel model{roster, ZinDiscoveryItem::Public};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

QStringList nicks(const QAbstractItemModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data().toString();
    return result;
}
} // namespace

TEST_F(ParticipantsModelTest, FollowsTheRoomsOccupantsSortedByNickname)
{
    // carol enters before the model gets the room, so setRoom() has to pick up the occupants
    // already there, not just later arrivals.
    fed.receiveOccupant(occupant("carol"), carolJid, QXmppMucItem::ParticipantRole);
    model.setRoom(room);
    EXPECT_EQ(nicks(model), QStringList{QStringLiteral("Carol Cook (carol)")});
    EXPECT_TRUE(model.containsBareJid(carolJid));

    fed.receiveOccupant(occupant("Bob"), bobJid, QXmppMucItem::ModeratorRole, QXmppMucItem::OwnerAffiliation);
    fed.receiveOccupant(occupant("alf"), guestJid, QXmppMucItem::VisitorRole);
    // Each by the account's name, with a nick that differs beside it; a guest by nick and address.
    EXPECT_EQ(nicks(model), (QStringList{QStringLiteral("alf (guest_7@localhost)"), QStringLiteral("Bob Baker (Bob)"),
                                         QStringLiteral("Carol Cook (carol)")}));
    EXPECT_TRUE(model.containsMentionName(QStringLiteral("bobby")));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // This is a contact's presence, not a room presence. It must still find carol's occupant row
    // through her bare JID and report one change, on row 2.
    fed.receive(contactPresence(carolJid + QStringLiteral("/desk"), QXmppPresence::Available));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toModelIndex().row(), 2);

    fed.receiveOccupantLeaving(occupant("Bob"), bobJid);
    EXPECT_EQ(nicks(model), (QStringList{QStringLiteral("alf (guest_7@localhost)"), QStringLiteral("Carol Cook (carol)")}));
    EXPECT_FALSE(model.containsBareJid(bobJid));
    // bob is still in the roster here. The mention names the model answers for are those of the
    // occupants present.
    EXPECT_FALSE(model.containsMentionName(QStringLiteral("bobby")));

    model.setRoom(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    fed.receiveOccupant(occupant("dan"), guestJid, QXmppMucItem::ParticipantRole);
    EXPECT_EQ(model.rowCount(), 0); // the old room no longer reaches the model
}

TEST_F(ParticipantsModelTest, RolesOfAnOccupant)
{
    model.setRoom(room);
    fed.receiveOccupant(occupant("bob"), bobJid, QXmppMucItem::ModeratorRole, QXmppMucItem::AdminAffiliation,
                        QXmppPresence::Away);
    fed.receiveOccupant(occupant("carol"), carolJid, QXmppMucItem::ParticipantRole, QXmppMucItem::MemberAffiliation);
    // The room presence supplies the role and affiliation, while the status text and idle time
    // come from this presence of bob's own resource.
    ZinPresence bobOnline = contactPresence(bobJid + QStringLiteral("/desk"), QXmppPresence::Available,
                                            QXmppPresence::Away);
    bobOnline.setStatusText(QStringLiteral("lunch"));
    // The ten extra seconds must not show, since the text stops at minutes. They also put the
    // value inside a minute, so it stays "3h 5m" for nearly 50 seconds more, however slowly the
    // test runs.
    bobOnline.setIdleSince(QDateTime::currentDateTimeUtc().addSecs(-(3 * 3600 + 5 * 60 + 10)));
    fed.receive(bobOnline);

    const QModelIndex bob = model.index(0, 0);
    EXPECT_EQ(bob.data(Qt::DisplayRole).toString(), QStringLiteral("Bob Baker (bob)"));
    EXPECT_EQ(bob.data(UserNameRole).toString(), QStringLiteral("Bob Baker (bob)"));
    EXPECT_EQ(bob.data(UserJidRole).toString(), bobJid);
    EXPECT_EQ(bob.data(ParticipantJidRole).toString(), occupant("bob"));
    EXPECT_EQ(bob.data(MentionNameRole).toString(), QStringLiteral("bobby"));
    EXPECT_EQ(bob.data(PresenceCodeRole).toInt(), int(PresenceAway));
    EXPECT_EQ(bob.data(StatusTextRole).toString(), QStringLiteral("lunch"));
    EXPECT_EQ(bob.data(IsAdminRole), QVariant(true));
    // The admin's row has a heavier font. Other rows, like carol's below, return no font and so
    // keep the view's own.
    EXPECT_EQ(bob.data(Qt::FontRole).value<QFont>().weight(), 75);
    EXPECT_EQ(bob.data(IsSelfRole), QVariant(true));
    EXPECT_TRUE(bob.data(IdleSinceRole).toDateTime().isValid());
    EXPECT_EQ(bob.data(IdleTextRole).toString(), QStringLiteral("3h 5m"));
    EXPECT_FALSE(bob.data(SpecialMentionRole).isValid());
    EXPECT_FALSE(bob.data(Qt::EditRole).isValid());

    // carol is offline: her code comes from the roster (no mobile kind), no status or idle values
    const QModelIndex carol = model.index(1, 0);
    EXPECT_EQ(carol.data(PresenceCodeRole).toInt(), int(PresenceOffline));
    EXPECT_EQ(carol.data(IsAdminRole), QVariant(false));
    EXPECT_FALSE(carol.data(Qt::FontRole).isValid());
    EXPECT_EQ(carol.data(IsSelfRole), QVariant(false));
    EXPECT_FALSE(carol.data(StatusTextRole).isValid());
    EXPECT_FALSE(carol.data(IdleTextRole).isValid());

    MessageLog log;
    // Row 5 does not exist in this two-row model, and data() must answer with an invalid value
    // instead of reading past the end.
    EXPECT_FALSE(model.data(model.index(0, 0).sibling(5, 0), Qt::DisplayRole).isValid());
}

// Two accounts that go by one name show their addresses while both are known, whether the
// other one is in the roster, in the room or the own account, and no longer once one leaves
// or is renamed.
TEST_F(ParticipantsModelTest, AnAddressShowsWhileAnotherAccountSharesTheName)
{
    const QString ownJid = QStringLiteral("100_1@localhost");
    const QString twinJid = QStringLiteral("100_9@localhost");
    // The twin's name differs from "Bob Baker" in case and has two spaces, yet must count as the
    // same name. It is still displayed exactly as written.
    QHash<QString, QString> outsideRoster{{ownJid, QStringLiteral("Me")}, {twinJid, QStringLiteral("bob  BAKER")}};
    // The lambda reads the hash by reference, so later edits to it are seen. Accounts missing from
    // the hash fall back to their roster name.
    model.setAccountNames([&](const QString &bareJid) {
        return outsideRoster.contains(bareJid) ? outsideRoster.value(bareJid) : roster->name(bareJid);
    });
    model.setRoom(room);
    fed.receiveOccupant(occupant("bob"), bobJid, QXmppMucItem::ParticipantRole);
    fed.receiveOccupant(occupant("me"), ownJid, QXmppMucItem::ParticipantRole);
    const QString bobAlone = QStringLiteral("Bob Baker (bob)");
    const QString bobWithAddress = QStringLiteral("Bob Baker (bob) (100_2@localhost)");
    EXPECT_EQ(nicks(model), (QStringList{bobAlone, QStringLiteral("Me (me)")}));

    fed.receiveOccupant(occupant("twin"), twinJid, QXmppMucItem::ParticipantRole);
    // Rows follow the nick, not the displayed name: bob, me, twin. Sorting by displayed name would
    // put the two Bob Bakers next to each other.
    EXPECT_EQ(nicks(model), (QStringList{bobWithAddress, QStringLiteral("Me (me)"),
                                         QStringLiteral("bob  BAKER (twin) (100_9@localhost)")}));
    fed.receiveOccupantLeaving(occupant("twin"), twinJid);
    // Nothing was sent about bob himself; his row loses the address only because the twin has
    // left.
    EXPECT_EQ(nicks(model).first(), bobAlone);

    outsideRoster[ownJid] = QStringLiteral("Bob Baker");
    // A plain hash sends no signal, so the model has to be told to ask for the names again.
    model.forgetAccountNames();
    EXPECT_EQ(nicks(model), (QStringList{bobWithAddress, QStringLiteral("Bob Baker (me) (100_1@localhost)")}));

    // Only bob is renamed, yet both rows change: with the clash gone, the own account's row drops
    // its address too.
    fed.pushRoster({{bobJid, QStringLiteral("Robert"), QStringLiteral("bobby"), 2}});
    EXPECT_EQ(nicks(model), (QStringList{QStringLiteral("Robert (bob)"), QStringLiteral("Bob Baker (me)")}));
}

TEST_F(ParticipantsModelTest, OccupantCodes)
{
    // bob's roster presence: online on his desktop
    fed.receive(contactPresence(bobJid + QStringLiteral("/desk"), QXmppPresence::Available, QXmppPresence::DND));
    // For a visitor the room status decides: Chat and Online give the available guest code, Away
    // and DND the away one, whatever the roster says. For a participant the roster decides, except
    // when leaving a private room, which gives offline. Privacy does not affect the visitor or
    // staying participant cases shown.
    const struct {
        const char *what;
        ZinDiscoveryItem::Privacy privacy;
        QXmppMucItem::Role role;
        QXmppPresence::AvailableStatusType status;
        bool leaving;
        int code;
    } cases[] = {
        {"guest available", ZinDiscoveryItem::Public, QXmppMucItem::VisitorRole, QXmppPresence::Chat, false,
         PresenceAvailableGuest},
        {"guest online", ZinDiscoveryItem::Private, QXmppMucItem::VisitorRole, QXmppPresence::Online, false,
         PresenceAvailableGuest},
        {"guest away", ZinDiscoveryItem::Public, QXmppMucItem::VisitorRole, QXmppPresence::Away, false,
         PresenceAwayGuest},
        {"guest busy", ZinDiscoveryItem::Public, QXmppMucItem::VisitorRole, QXmppPresence::DND, false,
         PresenceAwayGuest},
        {"participant: the roster's code", ZinDiscoveryItem::Private, QXmppMucItem::ParticipantRole,
         QXmppPresence::Away, false, PresenceBusy},
        {"leaving a public room: the roster's code", ZinDiscoveryItem::Public, QXmppMucItem::ParticipantRole,
         QXmppPresence::Online, true, PresenceBusy},
        {"leaving a private room: offline", ZinDiscoveryItem::Private, QXmppMucItem::ParticipantRole,
         QXmppPresence::Online, true, PresenceOffline},
    };
    model.setRoom(room);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        model.setRoomPrivacy(c.privacy);
        // The cases share one occupant: the first five update the same row in turn, and the last
        // one adds bob again after the case before it removed him.
        fed.receiveOccupant(occupant("bob"), bobJid, c.role, QXmppMucItem::MemberAffiliation, c.status);
        // If the signal never fires, -1 remains and the comparison below fails.
        int code = -1;
        if (c.leaving) {
            // what the row shows while the room reports the occupant's unavailable presence
            auto connection = QObject::connect(room, &QXmppMucRoom::participantRemoved, [&](const QString &jid) {
                // The code has to be read inside the signal, as the occupant is gone from the
                // room's list once the presence has been handled.
                code = model.presenceStatus(jid);
            });
            fed.receiveOccupantLeaving(occupant("bob"), bobJid);
            // The lambda writes to this iteration's local variable, so it must not stay connected
            // for the next case.
            QObject::disconnect(connection);
        } else {
            code = model.index(0, 0).data(PresenceCodeRole).toInt();
        }
        EXPECT_EQ(code, c.code);
    }
}

TEST(ParticipantsModelIdleText, Durations)
{
    // A fixed UTC time keeps daylight saving changes out of the spans.
    const QDateTime since(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC);
    // Seconds are cut off, so 40 seconds give "0m", while no elapsed time at all gives an empty
    // text. Without days, zero parts are dropped, as in "2h", and a span of exactly 24 hours still
    // reads "24h". Once days appear, hours and minutes are both written even when zero: 27 hours
    // are 1 day and 3 hours, "1d 3h 0m".
    const struct {
        qint64 seconds;
        const char *text;
    } cases[] = {
        {0, ""},
        {40, "0m"},
        {5 * 60, "5m"},
        {2 * 3600, "2h"},
        {3 * 3600 + 5 * 60, "3h 5m"},
        {24 * 3600, "24h"},
        {27 * 3600, "1d 3h 0m"},
        {3 * 86400 + 3600 + 60, "3d 1h 1m"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ParticipantsModel::idleText(since, since.addSecs(c.seconds)), QString::fromLatin1(c.text));
    }
}

TEST(ParticipantsModelIdleText, SpanCrossingMoreMidnightsThanFullDaysCountsWholeDays)
{
    // From 22:00 to 01:00 two days later: 27 hours over two midnights.
    const QDateTime since(QDate(2026, 3, 10), QTime(22, 0), Qt::UTC);
    // Days must come from the elapsed time: 27 hours hold one full day and leave 3 hours.
    // Subtracting the dates, the 12th less the 10th, would give 2 days.
    EXPECT_EQ(ParticipantsModel::idleText(since, since.addSecs(27 * 3600)), QStringLiteral("1d 3h 0m"));
}

TEST_F(ParticipantsModelTest, TabCompletionListsSpecialNamesAndOccupants)
{
    model.setRoom(room);
    fed.receiveOccupant(occupant("carol"), carolJid, QXmppMucItem::ParticipantRole);
    TabCompleteSortProxyModel *completion = model.tabCompleteModel();
    // A second call returns the same proxy, so a filter set through one pointer applies to both.
    EXPECT_EQ(model.tabCompleteModel(), completion);
    QAbstractItemModelTester completionTester(completion, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With no filter set there is one row for carol and three for the special names.
    EXPECT_EQ(completion->rowCount(), 4);
    // The prefix matches regardless of case, and none of the special names begins with it.
    completion->setCompleteFrom(QStringLiteral("CA"));
    ASSERT_EQ(completion->rowCount(), 1);
    EXPECT_EQ(completion->index(0, 0).data(UserJidRole).toString(), carolJid);
    fed.receiveOccupant(occupant("cathy"), guestJid, QXmppMucItem::VisitorRole);
    // The filter stays live: "cathy" shows up without setCompleteFrom() being called again, and a
    // guest without a mention name can be completed too.
    EXPECT_EQ(completion->rowCount(), 2);
}
