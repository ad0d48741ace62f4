// The mention completion models: special names, the join of two models and the two proxies.
#include "tests/zindle/roomnrostermodels/FedClient.h"
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/JoinModel.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/SpecialMentionNameModel.h"
#include "zindle/common/roomnrostermodels/TabCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTextEdit>
#include <QXmppMucManager.h>

#include <gtest/gtest.h>

namespace {
// With this mode a broken model rule, such as a wrong row count or a bad signal order, aborts the
// test program at once.
constexpr auto fatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// People rows as the roster gives them.
class People : public QStandardItemModel
{
public:
    // Fills in all roles before appending, so models on top see one insertion of a complete row.
    // Without a jid the mention supplies it: "sam" becomes "sam@localhost", the address that the
    // room occupants below are matched by.
    void add(const QString &name, const QString &mention, const QString &jid = QString())
    {
        auto *item = new QStandardItem(name);
        item->setData(name, UserNameRole);
        item->setData(mention, MentionNameRole);
        item->setData(jid.isEmpty() ? mention + QStringLiteral("@localhost") : jid, UserJidRole);
        item->setData(false, SpecialMentionRole);
        appendRow(item);
    }
};

// Reads one role down the first column as text, so numbers and HTML can be compared as string
// lists too.
QStringList column(const QAbstractItemModel &model, int role = Qt::DisplayRole)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data(role).toString();
    return result;
}

// The input's side of following a typed mention.
class MentionInput : public QTextEdit
{
    Q_OBJECT
    Q_PROPERTY(QString currentAutoComplete MEMBER m_typed NOTIFY currentAutoCompleteChanged)

public:
    void type(const QString &text)
    {
        // Stored before the signal goes out, so a slot that reads the property finds the new text.
        m_typed = text;
        emit currentAutoCompleteChanged(text);
    }

signals:
    void currentAutoCompleteChanged(const QString &text);

private:
    QString m_typed;
};
} // namespace

TEST(SpecialMentionNameModel, ListsTheThreeNames)
{
    SpecialMentionNameModel model;
    QAbstractItemModelTester tester(&model, fatal);
    // The order matters as well as the names, since the joined model shows them in source order.
    // The mention role below gives the same names without the "@".
    EXPECT_EQ(column(model), (QStringList{QStringLiteral("@here"), QStringLiteral("@all"), QStringLiteral("@zindle")}));
    EXPECT_EQ(column(model, Qt::EditRole), column(model));
    EXPECT_EQ(column(model, MentionNameRole),
              (QStringList{QStringLiteral("here"), QStringLiteral("all"), QStringLiteral("zindle")}));
    EXPECT_EQ(model.index(1, 0).data(SpecialMentionRole), QVariant(true));
    // Special names are no people, so they have no user name to offer.
    EXPECT_FALSE(model.index(1, 0).data(UserNameRole).isValid());
    // Row 3 is past the last of the three names, and must give an invalid value.
    EXPECT_FALSE(model.data(model.index(0, 0).sibling(3, 0), Qt::DisplayRole).isValid());
}

TEST(JoinModel, OffsetsRowsOfTheSecondModelAndForwardsItsChanges)
{
    // The first model's three rows are the offset for the second: its row n appears as row 3 + n.
    QStringListModel first({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QStringListModel second;
    JoinModel join(&first, &second, nullptr);
    QAbstractItemModelTester tester(&join, fatal);
    EXPECT_EQ(join.rowCount(), 3);

    QSignalSpy inserted(&join, &QAbstractItemModel::rowsInserted);
    // Rows 0 and 1 of the second model must be announced as rows 3 and 4 of the join.
    second.insertRows(0, 2);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 3);
    EXPECT_EQ(inserted.first().at(2).toInt(), 4);
    second.setData(second.index(0), QStringLiteral("x"));
    second.setData(second.index(1), QStringLiteral("y"));
    EXPECT_EQ(column(join), (QStringList{"a", "b", "c", "x", "y"}));
    // This role tells which model a row comes from, 0 for the first and 1 for the second.
    EXPECT_EQ(column(join, JoinModel::SourceModelRole), (QStringList{"0", "0", "0", "1", "1"}));

    QSignalSpy changed(&join, &QAbstractItemModel::dataChanged);
    // One change in the source must give one signal, with row 1 shifted to 4.
    second.setData(second.index(1), QStringLiteral("z"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toModelIndex().row(), 4);

    QSignalSpy moved(&join, &QAbstractItemModel::rowsMoved);
    // Moves the second model's row 1 in front of its row 0. The signal's arguments 1 and 4 are the
    // start and the destination row, so they become 4 and 3.
    second.moveRows(QModelIndex(), 1, 1, QModelIndex(), 0);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.first().at(1).toInt(), 4);
    EXPECT_EQ(moved.first().at(4).toInt(), 3);
    EXPECT_EQ(column(join), (QStringList{"a", "b", "c", "z", "x"}));

    // With "a" gone the offset drops to 2, and the join must use the new one for the rows that
    // follow.
    first.removeRows(0, 1);
    second.sort(0, Qt::AscendingOrder); // a layout change of the second model
    EXPECT_EQ(column(join), (QStringList{"b", "c", "x", "z"}));
    // Replacing the list resets the first model; the offset becomes 1 and the second model's rows
    // stay.
    first.setStringList({QStringLiteral("q")});
    EXPECT_EQ(column(join), (QStringList{"q", "x", "z"}));
}

TEST(JoinModel, DropsADestroyedModel)
{
    QObject owner;
    auto *first = new QStringListModel({QStringLiteral("a")});
    auto *second = new QStringListModel({QStringLiteral("b"), QStringLiteral("c")});
    // The owner is the parent of the join only; the two source models are deleted by hand below.
    auto *join = new JoinModel(first, second, &owner);
    QAbstractItemModelTester tester(join, fatal);
    QSignalSpy reset(join, &QAbstractItemModel::modelReset);

    delete first;
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(column(*join), (QStringList{"b", "c"}));
    // The remaining model keeps its number 1 although its rows now start at 0, so the number names
    // the model and not its place.
    EXPECT_EQ(column(*join, JoinModel::SourceModelRole), (QStringList{"1", "1"}));
    delete second;
    // With both models gone the join is empty but still usable, and keeps its parent.
    EXPECT_EQ(join->rowCount(), 0);
    EXPECT_EQ(join->parent(), &owner);
}

TEST(AutoCompleteSortProxyModel, FiltersScoresAndHighlights)
{
    QObject owner;
    People people;
    people.add(QStringLiteral("Sam Alton"), QStringLiteral("sam"));
    people.add(QStringLiteral("Alice Smith"), QStringLiteral("AliceS"));
    people.add(QStringLiteral("Zed Zorn"), QStringLiteral("al"));
    people.add(QStringLiteral("Bert Brown"), QStringLiteral("bert"));
    people.add(QStringLiteral("Al Gore"), QStringLiteral("gore"));
    // Joins the special names in front of the given people, which makes 3 + 5 = 8 rows.
    auto *proxy = AutoCompleteSortProxyModel::create(&owner, &people);
    QAbstractItemModelTester tester(proxy, fatal);
    QSignalSpy ready(proxy, &AutoCompleteSortProxyModel::autoCompleteReady);

    // no search: everything, plain, in source order
    EXPECT_EQ(proxy->rowCount(), 8);
    EXPECT_EQ(proxy->index(0, 0).data().toString(), QStringLiteral("@here"));
    EXPECT_EQ(proxy->index(3, 0).data().toString(), QStringLiteral("Sam Alton"));

    // the special names lead, then scores 4 (mention), 2 (first word), 0 by folded name
    MentionInput input;
    proxy->setTextEdit(&input);
    input.type(QStringLiteral("AL"));
    EXPECT_EQ(ready.count(), 1);
    // For "al", "here", "zindle" and "bert" drop out. The mention "al" equals the search and
    // scores 4, the first word of "Al Gore" equals it and scores 2. "AliceS" and "sam" match only
    // in part and score 0, so "Alice Smith" comes before "Sam Alton" by name.
    EXPECT_EQ(column(*proxy, MentionNameRole),
              (QStringList{"all", "al", "gore", "AliceS", "sam"}));
    // While searching, the text is HTML and gains the mention in brackets. Each match is marked,
    // in the name and the mention alike, and keeps its own letter case although "AL" was typed.
    EXPECT_EQ(column(*proxy),
              (QStringList{"@<u><b>al</b></u>l", "Zed Zorn (@<u><b>al</b></u>)", "<u><b>Al</b></u> Gore (@gore)",
                           "<u><b>Al</b></u>ice Smith (@<u><b>Al</b></u>iceS)", "Sam <u><b>Al</b></u>ton (@sam)"}));
    EXPECT_EQ(proxy->index(0, 0).data(SpecialMentionRole), QVariant(true));

    // people in the room now score 3 more
    FedClient fed;
    RosterModel roster(fed.rosterManager(), fed.serviceRoster());
    ParticipantsModel participants(&roster, ZinDiscoveryItem::Public);
    QXmppMucRoom *room = fed.room(QStringLiteral("r@conference.localhost"));
    participants.setRoom(room);
    // The occupant's address without its resource is that of Sam Alton. His score goes from 0 to
    // 3, which puts him between the 4 of "al" and the 2 of "gore".
    fed.receiveOccupant(QStringLiteral("r@conference.localhost/sam"), QStringLiteral("sam@localhost/x"),
                        QXmppMucItem::ParticipantRole);
    proxy->setSource(&participants);
    input.type(QStringLiteral("al"));
    EXPECT_EQ(column(*proxy, MentionNameRole), (QStringList{"all", "al", "sam", "gore", "AliceS"}));
    // This is Zed Zorn's address: 4 + 3 = 7. He already led the people, so the order does not
    // change.
    fed.receiveOccupant(QStringLiteral("r@conference.localhost/zed"), QStringLiteral("al@localhost/x"),
                        QXmppMucItem::ParticipantRole);
    input.type(QStringLiteral("al"));
    EXPECT_EQ(column(*proxy, MentionNameRole), (QStringList{"all", "al", "sam", "gore", "AliceS"}));

    // equal scores in folded name order; "a" leaves "all" as the only special name
    input.type(QStringLiteral("b"));
    EXPECT_EQ(column(*proxy, MentionNameRole), (QStringList{"bert"}));
    people.add(QStringLiteral("Carl Bo"), QStringLiteral("carl"));
    people.add(QStringLiteral("bob Smith"), QStringLiteral("bs"));
    input.type(QStringLiteral("Bo"));
    // Compared without case, "bob Smith" comes before "Carl Bo"; a plain comparison would put the
    // capital C first. The last word "Bo" of "Carl Bo" earns no extra score.
    EXPECT_EQ(column(*proxy, UserNameRole), (QStringList{"bob Smith", "Carl Bo"}));
    input.type(QStringLiteral("a"));
    const QStringList mentions = column(*proxy, MentionNameRole);
    EXPECT_EQ(mentions.first(), QStringLiteral("all"));
    EXPECT_FALSE(mentions.contains(QStringLiteral("here")) || mentions.contains(QStringLiteral("zindle")));

    // a null text keeps the search without re-filtering
    const int rows = proxy->rowCount();
    input.type(QString());
    EXPECT_EQ(proxy->rowCount(), rows);
    // One signal for each of the six texts typed: AL, al, al, b, Bo and a. The null text adds
    // none, and neither do changes of the source or the people.
    EXPECT_EQ(ready.count(), 6);
}

// While a search is on, the proxy keeps ordering and filtering by the people's current names
// as rows are added, renamed, removed and the whole list is replaced.
TEST(AutoCompleteSortProxyModel, FollowsTheSourceWhileSearching)
{
    People people;
    people.add(QStringLiteral("Dora Day"), QStringLiteral("dd"));
    people.add(QStringLiteral("Bea Dunn"), QStringLiteral("bd"));
    AutoCompleteSortProxyModel proxy;
    proxy.setSourceModel(&people);
    // Needed for the steps below: with it on, the proxy sorts and filters again when source rows
    // are added or change, without new typing.
    proxy.setDynamicSortFilter(true);
    QAbstractItemModelTester tester(&proxy, fatal);
    MentionInput input;
    proxy.setTextEdit(&input);
    input.type(QStringLiteral("d"));
    EXPECT_EQ(column(proxy, UserNameRole), (QStringList{"Bea Dunn", "Dora Day"}));

    // Unlike People::add, this puts in an empty row and fills it role by role, so the row must
    // come into the result through data changes after its insertion.
    people.insertRow(0, new QStandardItem());
    people.item(0)->setData(QStringLiteral("Ada Dee"), UserNameRole);
    people.item(0)->setData(QStringLiteral("ad"), MentionNameRole);
    people.item(0)->setData(false, SpecialMentionRole);
    EXPECT_EQ(column(proxy, UserNameRole), (QStringList{"Ada Dee", "Bea Dunn", "Dora Day"}));

    // Item numbers are source rows, not proxy rows: after the insertion Ada is 0, Dora 1 and Bea
    // 2.
    people.item(1)->setData(QStringLiteral("Cleo Dale"), UserNameRole); // was Dora Day
    EXPECT_EQ(column(proxy, UserNameRole), (QStringList{"Ada Dee", "Bea Dunn", "Cleo Dale"}));
    people.item(2)->setData(QStringLiteral("Zoe Zane"), UserNameRole); // was Bea Dunn, now filtered out
    // The mention has to change as well, because the old one, "bd", still contains the searched
    // letter.
    people.item(2)->setData(QStringLiteral("zz"), MentionNameRole);
    EXPECT_EQ(column(proxy, UserNameRole), (QStringList{"Ada Dee", "Cleo Dale"}));

    people.removeRow(0);
    // After the removal Zoe is source row 1. The new name alone brings the row back, as its
    // mention is still "zz".
    people.item(1)->setData(QStringLiteral("Dan Dix"), UserNameRole); // was Zoe Zane
    EXPECT_EQ(column(proxy, UserNameRole), (QStringList{"Cleo Dale", "Dan Dix"}));

    // Clearing resets the model, yet the search "d" must still hold for the rows added afterwards.
    people.clear();
    people.add(QStringLiteral("Eve Dorn"), QStringLiteral("ed"));
    people.add(QStringLiteral("Ann Doe"), QStringLiteral("ado"));
    EXPECT_EQ(column(proxy, UserNameRole), (QStringList{"Ann Doe", "Eve Dorn"}));
}

TEST(AutoCompleteSortProxyModel, HighlightsTheTypedTextLiterallyAndEscapesTheRest)
{
    // "." marks nothing because the text has no full stop; read as a pattern it would match each
    // character. "(" is found twice. "<b" shows that matching is done on the raw text and the
    // pieces are escaped afterwards: in already escaped text it would not be found. An empty
    // search marks nothing.
    const struct {
        const char *text;
        const char *search;
        const char *shown;
    } cases[] = {
        {"Alice Smith (@AliceS)", "ali", "<u><b>Ali</b></u>ce Smith (@<u><b>Ali</b></u>ceS)"},
        {"Dot Com (@dot)", ".", "Dot Com (@dot)"},
        {"Mr. T (@t)", "mr.", "<u><b>Mr.</b></u> T (@t)"},
        {"Jo (Work) (@jo)", "(", "Jo <u><b>(</b></u>Work) <u><b>(</b></u>@jo)"},
        {"a<b>c (@x&y)", "<b", "a<u><b>&lt;b</b></u>&gt;c (@x&amp;y)"},
        {"Ann (@ann)", "", "Ann (@ann)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(AutoCompleteSortProxyModel::highlighted(QString::fromUtf8(c.text), QString::fromUtf8(c.search)),
                  QString::fromUtf8(c.shown));
    }
}

TEST(AutoCompleteSortProxyModel, ForgetsADestroyedInput)
{
    AutoCompleteSortProxyModel proxy;
    People people;
    people.add(QStringLiteral("Ann"), QStringLiteral("ann"));
    people.add(QStringLiteral("Bob"), QStringLiteral("bob"));
    proxy.setSourceModel(&people);
    EXPECT_EQ(proxy.rowCount(), 2);
    auto input = std::make_unique<MentionInput>();
    // Typed before the proxy knows the input, so its text is already there when setTextEdit takes
    // it over.
    input->type(QStringLiteral("an"));
    proxy.setTextEdit(input.get());
    EXPECT_EQ(proxy.rowCount(), 2); // taken over without re-filtering
    input->type(QStringLiteral("bo"));
    EXPECT_EQ(proxy.rowCount(), 1);
    // Destroys the input while the proxy is still attached to it. Attaching the next one must not
    // touch the dead object, and typing there must filter as before.
    input.reset();
    MentionInput other;
    proxy.setTextEdit(&other);
    other.type(QStringLiteral("an"));
    EXPECT_EQ(column(proxy, UserNameRole), QStringList{"Ann"});
}

TEST(TabCompleteSortProxyModel, NameMatchesComeBeforeMentionMatches)
{
    People people;
    people.add(QStringLiteral("Ann"), QStringLiteral("jones"));
    people.add(QStringLiteral("John"), QStringLiteral("jsmith"));
    people.add(QStringLiteral("joe"), QStringLiteral("jo2"));
    people.add(QStringLiteral("Zed"), QStringLiteral("Joker"));
    people.add(QStringLiteral("Carl"), QStringLiteral("carl"));
    TabCompleteSortProxyModel proxy;
    proxy.setSourceModel(&people);
    QAbstractItemModelTester tester(&proxy, fatal);
    EXPECT_EQ(proxy.rowCount(), 5);

    proxy.setCompleteFrom(QStringLiteral("JO"));
    // "JO" matches without regard to case, but sorting does regard it: "John" comes before "joe"
    // because capitals sort first. The people matched by mention alone follow, ordered by mention,
    // so "Joker" and Zed come before "jones" and Ann.
    EXPECT_EQ(column(proxy, UserNameRole), (QStringList{"John", "joe", "Zed", "Ann"}));
    EXPECT_EQ(column(proxy, MentionNameRole), (QStringList{"jsmith", "jo2", "Joker", "jones"}));
    people.add(QStringLiteral("Jodie"), QStringLiteral("jd"));
    // A row added during completion goes to its sorted place, not to the end. "jd" does not match,
    // so the name alone brings it in.
    EXPECT_EQ(column(proxy, UserNameRole), (QStringList{"Jodie", "John", "joe", "Zed", "Ann"}));
    proxy.setCompleteFrom(QString());
    // A null text lifts the filter, so Carl is back and Jodie makes six.
    EXPECT_EQ(proxy.rowCount(), 6);
}

#include "CompletionModelsTest.moc"
