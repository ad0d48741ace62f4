// The mention completer on a real chat input with a room fed to an unconnected client: the
// popup opens on "@al", Down+Return inserts the chosen name, Escape and the end of the
// mention close it, and Tab cycles through the room's names with the "@" and space rules.
#include "tests/zindle/qtwidget/tabcontent/ChatInput/InputFixture.h"
#include "tests/zindle/roomnrostermodels/FedClient.h"
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/TabCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatInput/NickCompleter.h"

#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

const QString roomJid = QStringLiteral("r@conference.localhost");

// Builds the completer with its two sources of names: a model over the roster for the popup and
// the room's participants for Tab. The order of the members matters: the roster is built from the
// client, the participants from the roster, and the completer from the input and the window. It is
// destroyed first, while both still exist.
class NickCompleterTest : public InputFixture
{
protected:
    NickCompleterTest()
        : m_roster(m_fed.rosterManager(), m_fed.serviceRoster())
        , m_participants(&m_roster, ZinDiscoveryItem::Public)
        , m_input(new ChatTextInput)
        , m_completer(m_input, &m_window)
    {
    }

    void SetUp() override
    {
        InputFixture::SetUp();
        // The three contacts also enter the room below under the same short names. Two start with
        // "al" and one does not, so a filter has something to keep and something to drop.
        m_fed.pushRoster({{QStringLiteral("alice@localhost"), QStringLiteral("Alice Smith"), QStringLiteral("alice")},
                          {QStringLiteral("alan@localhost"), QStringLiteral("Alan Turing"), QStringLiteral("alan")},
                          {QStringLiteral("bob@localhost"), QStringLiteral("Bob Jones"), QStringLiteral("bob")}});
        m_participants.setRoom(m_fed.room(roomJid));
        for (const char *nick : {"alice", "alan", "bob"}) {
            const QString name = QString::fromLatin1(nick);
            m_fed.receiveOccupant(roomJid + QLatin1Char('/') + name, name + QStringLiteral("@localhost/x"),
                                  QXmppMucItem::ParticipantRole);
        }
        auto *column = new QVBoxLayout(&m_window);
        // The layout makes the input a child of the window, which deletes it; the fixture must
        // not.
        column->addWidget(m_input);
        m_window.resize(400, 200);
        m_window.show();
        m_input->setFocus();
        m_completer.setTextEdit(m_input);
        m_completer.setModel(AutoCompleteSortProxyModel::create(&m_window, &m_roster));
        // Without this call the completer leaves Tab alone, as the last test shows.
        m_completer.setParticipants(&m_participants);
    }

    // Reads the name as it is inserted; the display text of a row may hold markup.
    QString mentionAt(const QAbstractItemModel *model, int row) const
    {
        return model->index(row, 0).data(MentionNameRole).toString();
    }

    FedClient m_fed;
    RosterModel m_roster;
    ParticipantsModel m_participants;
    QWidget m_window;
    ChatTextInput *m_input;
    NickCompleter m_completer;
};

// Follows one mention from the "@" to the inserted name. All keys go to the input, never to the
// list, so the completer has to take Down and Return away from it while the popup is open.
TEST_F(NickCompleterTest, PopupOpensOnAnAtAndDownReturnInsertsTheName)
{
    QSignalSpy created(&m_completer, &NickCompleter::viewCreated);
    QTest::keyClicks(m_input, QStringLiteral("hi @"));
    ASSERT_TRUE(m_completer.view());
    EXPECT_EQ(m_completer.view()->objectName(), QStringLiteral("autoCompleteView"));
    QTest::keyClicks(m_input, QStringLiteral("al"));
    // Still one after "al": further letters filter the open popup and do not make a new one.
    EXPECT_EQ(created.count(), 1);
    QListView *view = m_completer.view();
    ASSERT_TRUE(view);
    ASSERT_GE(view->model()->rowCount(), 3);
    EXPECT_EQ(view->currentIndex().row(), 0);
    // The highlighted part of a name is drawn, not shown as markup.
    const QModelIndex first = view->model()->index(0, 0);
    const QString markup = first.data(Qt::DisplayRole).toString();
    ASSERT_TRUE(markup.contains(QLatin1Char('<')));
    // The tags in the display text would take up room if drawn as they are, so a row narrower than
    // the raw text shows that they were rendered.
    const int rowWidth = view->itemDelegate()->sizeHint(QStyleOptionViewItem(), first).width();
    EXPECT_LT(rowWidth, view->fontMetrics().horizontalAdvance(markup));

    QTest::keyClick(m_input, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentIndex().row() == 1; }));
    // Read before Return is pressed, because the view is gone afterwards.
    const QString chosen = mentionAt(view->model(), 1);
    QSignalSpy sent(m_input, &ChatTextInput::returnPressed);
    QTest::keyClick(m_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_completer.view(); }));
    EXPECT_EQ(m_input->toPlainText(), QStringLiteral("hi @") + chosen + QLatin1Char(' '));
    // Return picks a name here and must not send the message as well.
    EXPECT_EQ(sent.count(), 0);
}

// Three ways to close the popup: Escape, which leaves the typed text alone, a space that ends the
// mention, and a prefix that fits no name.
TEST_F(NickCompleterTest, EscapeOrTheEndOfTheMentionClosesThePopup)
{
    QTest::keyClicks(m_input, QStringLiteral("@al"));
    ASSERT_TRUE(m_completer.view());
    QTest::keyClick(m_input, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_completer.view(); }));
    EXPECT_EQ(m_input->toPlainText(), QStringLiteral("@al"));

    QTest::keyClicks(m_input, QStringLiteral(" @b"));
    ASSERT_TRUE(m_completer.view());
    QTest::keyClicks(m_input, QStringLiteral(" "));
    // Checked without waiting: the popup has to be gone as soon as the space is typed.
    EXPECT_FALSE(m_completer.view());
    // No name matches: the popup closes by itself.
    QTest::keyClicks(m_input, QStringLiteral("@zzq"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_completer.view(); }));
}

TEST_F(NickCompleterTest, TabCyclesThroughTheRoomsNamesWithTheAtAndSpaceRules)
{
    // No "@" is typed, so Tab has to add it in front of the name as well as a space behind it.
    QTest::keyClicks(m_input, QStringLiteral("hi al"));
    QTest::keyClick(m_input, Qt::Key_Tab);
    // Read after the first Tab, which is what filters this model by "al"; the expected order is
    // the model's own.
    const TabCompleteSortProxyModel *candidates = m_participants.tabCompleteModel();
    ASSERT_GE(candidates->rowCount(), 2);
    QStringList cycle;
    for (int row = 0; row < candidates->rowCount(); ++row)
        cycle << mentionAt(candidates, row);
    EXPECT_TRUE(cycle.contains(QStringLiteral("alice")) && cycle.contains(QStringLiteral("alan")));
    EXPECT_FALSE(cycle.contains(QStringLiteral("bob")));
    EXPECT_EQ(m_input->toPlainText(), QStringLiteral("hi @") + cycle.at(0) + QLatin1Char(' '));
    // The first Tab already gave entry 0, so turn 1 expects entry 1. The last turn wraps round:
    // with two names, 2 % 2 gives entry 0 again.
    for (int turn = 1; turn <= cycle.size(); ++turn) {
        QTest::keyClick(m_input, Qt::Key_Tab);
        EXPECT_EQ(m_input->toPlainText(), QStringLiteral("hi @") + cycle.at(turn % cycle.size()) + QLatin1Char(' '));
    }

    // A typed "@" is kept, not doubled, and a following space is not doubled either.
    m_input->clear();
    QTest::keyClicks(m_input, QStringLiteral("@bo"));
    // Closes the popup that "@bo" opened, so that the Tab below completes in the text itself.
    QTest::keyClick(m_input, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_completer.view(); }));
    QTest::keyClicks(m_input, QStringLiteral(" there"));
    QTextCursor afterName = m_input->textCursor();
    // Right behind "@bo" and before the space, so the completion happens in the middle of the
    // text.
    afterName.setPosition(3);
    m_input->setTextCursor(afterName);
    QTest::keyClick(m_input, Qt::Key_Tab);
    EXPECT_EQ(m_input->toPlainText(), QStringLiteral("@bob there"));
    // Behind "@bob" and before the space that was already there.
    EXPECT_EQ(m_input->textCursor().position(), 4);
}

// A second completer gets an input of its own, so the fixture's completer, which does have
// participants, cannot answer the Tab. The key then does what it does in a plain text edit and
// inserts a tab character.
TEST_F(NickCompleterTest, WithoutParticipantsTabIsLeftToTheInput)
{
    NickCompleter bare(m_input, &m_window);
    ChatTextInput other;
    bare.setTextEdit(&other);
    QTest::keyClicks(&other, QStringLiteral("al"));
    QTest::keyClick(&other, Qt::Key_Tab);
    EXPECT_EQ(other.toPlainText(), QStringLiteral("al\t"));
}

} // namespace
