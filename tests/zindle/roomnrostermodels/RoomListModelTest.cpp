// The room directory's order, sections and last-activity texts, and pushes applied to it.
#include "zindle/common/roomnrostermodels/RoomListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

namespace {

ZinDiscoveryItem room(const QString &node, const QString &name, ZinDiscoveryItem::Privacy privacy, bool archived = false)
{
    // The node alone tells rooms apart by JID, so two rooms may share a name.
    ZinDiscoveryItem item;
    item.setJid(node + QStringLiteral("@conference.localhost"));
    item.setName(name);
    item.setPrivacy(privacy);
    item.setArchived(archived);
    return item;
}

QStringList column(const RoomListModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.index(row).data(role).toString();
    return values;
}

TEST(RoomListModelTest, OpenThenPrivateThenArchivedEachByName)
{
    RoomListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The rooms go in out of order, so each insertion has to find its own place. "aardvark" comes
    // first by name but last in the list, because being archived outranks being public.
    model.insertItem(room(QStringLiteral("aardvark"), QStringLiteral("aardvark"), ZinDiscoveryItem::Public, true));
    model.insertItem(room(QStringLiteral("beta"), QStringLiteral("beta"), ZinDiscoveryItem::Private));
    model.insertItem(room(QStringLiteral("alpha"), QStringLiteral("Alpha"), ZinDiscoveryItem::Public));
    model.insertItem(room(QStringLiteral("beta2"), QStringLiteral("Beta"), ZinDiscoveryItem::Public));
    // "Beta" precedes "beta" because the open section comes before the private one; by name,
    // ignoring case, the two are equal.
    EXPECT_EQ(column(model, Qt::DisplayRole),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("beta"), QStringLiteral("aardvark")}));
    EXPECT_EQ(column(model, RoomListModel::ChannelTypeRole),
              (QStringList{QStringLiteral("Open rooms"), QStringLiteral("Open rooms"), QStringLiteral("Private rooms"),
                           QStringLiteral("Archived Rooms")}));
    EXPECT_EQ(model.index(2).data(RoomListModel::IconQrcRole).toString(), QStringLiteral("qrc:/icons/lock_white_background.png"));
    // The topic is left out of the role names, yet roomValue() can still read it by role, as the
    // push test does.
    EXPECT_FALSE(model.roleNames().contains(RoomListModel::TopicRole));
    EXPECT_FALSE(model.isRoomAdmin(QStringLiteral("alpha@conference.localhost"))); // no session
}

TEST(RoomListModelTest, PushesRenameChangeAndDelete)
{
    RoomListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.insertItem(room(QStringLiteral("a"), QStringLiteral("Alpha"), ZinDiscoveryItem::Public));
    model.insertItem(room(QStringLiteral("b"), QStringLiteral("Bravo"), ZinDiscoveryItem::Public));
    QSignalSpy renamed(&model, &RoomListModel::roomRenamed);
    QSignalSpy changed(&model, &RoomListModel::roomChanged);

    // A push is matched by JID: the same room "a" with another name is a rename, which also moves
    // its row behind Bravo.
    model.applyPush({room(QStringLiteral("a"), QStringLiteral("Zulu"), ZinDiscoveryItem::Public)});
    EXPECT_EQ(column(model, Qt::DisplayRole), (QStringList{QStringLiteral("Bravo"), QStringLiteral("Zulu")}));
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][1].toString(), QStringLiteral("Zulu"));

    ZinDiscoveryItem topic = room(QStringLiteral("b"), QStringLiteral("Bravo"), ZinDiscoveryItem::Public);
    topic.setTopic(QStringLiteral("new"));
    model.applyPush({topic});
    // The name is unchanged in this push, so it must not be announced as a rename.
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(model.roomValue(topic.jid(), RoomListModel::TopicRole).toString(), QStringLiteral("new"));

    // Deleting a room the model does not hold must neither add a row nor remove one.
    ZinDiscoveryItem deleted = room(QStringLiteral("ghost"), QString(), ZinDiscoveryItem::Public);
    deleted.setStatus(QStringLiteral("deleted"));
    model.applyPush({deleted});
    EXPECT_EQ(model.rowCount(), 2);
    deleted.setJid(topic.jid());
    model.applyPush({deleted});
    EXPECT_FALSE(model.contains(topic.jid()));
    // Four pushes were applied, but only two of them count as a change.
    EXPECT_EQ(changed.count(), 2);
}

struct LastActiveCase {
    // A negative value puts the last activity in the future.
    qint64 secondsAgo;
    const char *text;
};

class LastActiveText : public ::testing::TestWithParam<LastActiveCase>
{
};

TEST_P(LastActiveText, CountsWholeUnits)
{
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    // The activity time is in UTC and the current time in local time, so the age must come from
    // the instants and not from the clock readings.
    EXPECT_EQ(RoomListModel::lastActiveText(now.addSecs(-GetParam().secondsAgo), now.toLocalTime()),
              QString::fromUtf8(GetParam().text));
}

// The values sit on or near the unit limits: 59 seconds is still "now" and 60 is a minute. A time
// five seconds ahead also counts as active now. 364 days already read as a year although short of
// 365, which fits months of 30 days: 60 days make 2, and 364 make 12 full ones.
INSTANTIATE_TEST_SUITE_P(Ages, LastActiveText,
                         ::testing::Values(LastActiveCase{-5, "- Active now"}, LastActiveCase{59, "- Active now"},
                                           LastActiveCase{60, "- Active: 1 minute ago"},
                                           LastActiveCase{3 * 3600, "- Active: 3 hours ago"},
                                           LastActiveCase{2 * 86400, "- Active: 2 days ago"},
                                           LastActiveCase{14 * 86400, "- Active: 2 weeks ago"},
                                           LastActiveCase{60 * 86400, "- Active: 2 months ago"},
                                           LastActiveCase{364 * 86400, "- Active: 1 year ago"}),
                         [](const ::testing::TestParamInfo<LastActiveCase> &info) {
                             const qint64 seconds = info.param.secondsAgo;
                             // Test names may hold only letters, digits and underscores, so the
                             // minus sign is spelled out: -5 becomes "in_5_s" and 59 becomes
                             // "59_s".
                             return (seconds < 0 ? std::string("in_") + std::to_string(-seconds) : std::to_string(seconds)) + "_s";
                         });

TEST(LastActiveTextTest, NoDateNoText)
{
    // An invalid date means no activity is known, and the text stays empty instead of showing an
    // age.
    EXPECT_TRUE(RoomListModel::lastActiveText(QDateTime(), QDateTime::currentDateTime()).isEmpty());
}

} // namespace
