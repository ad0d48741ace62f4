// The widgets of the tab pages on their own: the topic editor, the sidebar's tab bar and row
// painting, the people list's menu and profile cards, and the links built from what the
// service sends.
#include "tests/zindle/qtwidget/tabcontent/MenuChoice.h"
#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/SidebarModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameEditor.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameLineEdit.h"
#include "zindle/qtwidget/tabcontent/ElideLabel.h"
#include "zindle/qtwidget/tabcontent/LinkMarkup.h"
#include "zindle/qtwidget/tabcontent/ProfileToolTip.h"
#include "zindle/qtwidget/tabcontent/RichTextDelegate.h"
#include "zindle/qtwidget/tabcontent/RosterDelegate.h"
#include "zindle/qtwidget/tabcontent/RosterListView.h"
#include "zindle/qtwidget/tabcontent/SidebarListDelegate.h"
#include "zindle/qtwidget/tabcontent/TopicWidget.h"
#include "zindle/qtwidget/tabcontent/ZinTabBar.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class TabPageWidgetsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }
};

// A topic widget in a window beside another widget to click on.
struct TopicWindow {
    // The layout makes both member widgets children of the window, although they are not on the
    // heap.
    TopicWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(&topic);
        layout->addWidget(&elsewhere);
        window.resize(500, 120);
        window.show();
    }
    // Removes the editor row that was scheduled for deletion.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Must stay the first member. Members are destroyed in reverse order, so the two children
    // leave the window before it goes; the other way round the window would delete widgets it did
    // not allocate.
    QWidget window;
    TopicWidget topic{nullptr, nullptr};
    QLineEdit elsewhere;
};

TEST_F(TabPageWidgetsTest, TopicEditorShowsTheTopicAsPlainTextAndSendsOnlyAChange)
{
    TopicWindow w;
    QSignalSpy sent(&w.topic, &TopicWidget::userChangedTopic);
    // The topic comes as HTML. The label keeps the markup, while the editor shows plain text:
    // &amp; becomes &, the link shrinks to its visible address, and &lt;b&gt; turns into a literal
    // <b>.
    w.topic.setTopic(QStringLiteral("Plans &amp; <a href='https://example.com/x'>https://example.com/x</a> &lt;b&gt;"));
    EXPECT_TRUE(w.topic.label()->text().contains(QStringLiteral("<a href=")));

    QTest::mouseDClick(&w.topic, Qt::LeftButton);
    // A QPointer becomes null when the editor is deleted, which is how the test sees later that
    // the editor is really gone.
    QPointer<QLineEdit> editor = w.topic.editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Plans & https://example.com/x <b>"));
    // A second double click keeps the one editor.
    QTest::mouseDClick(&w.topic, Qt::LeftButton);
    EXPECT_EQ(w.topic.editor(), editor);
    // One entry for the topic and one for the editor row; a second editor would make it three.
    EXPECT_EQ(w.topic.count(), 2);

    // The shown topic holds markup, so even an unchanged text goes out again.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), QStringLiteral("Plans & https://example.com/x <b>"));
    // The editor row is deleted later and not at once, so it still exists after Return until the
    // pending deletions are carried out.
    w.settle();
    EXPECT_FALSE(editor);
    EXPECT_EQ(w.topic.count(), 1);

    // A plain topic left as it is sends nothing.
    w.topic.setTopic(QStringLiteral("Plain"));
    // For a topic without markup the editor text equals the stored topic, so Return closes the
    // editor and the count stays at the one signal from before.
    w.topic.startEditingTopic();
    QTest::keyClick(w.topic.editor(), Qt::Key_Return);
    w.settle();
    EXPECT_EQ(sent.count(), 1);
    EXPECT_FALSE(w.topic.editor());

    w.topic.startEditingTopic();
    w.topic.editor()->setText(QStringLiteral("New plans"));
    // The search takes the first button box it finds, so the rows of earlier edits have to be gone
    // by now. The settle() calls see to that.
    auto *box = w.topic.findChild<QDialogButtonBox *>();
    ASSERT_TRUE(box);
    box->button(QDialogButtonBox::Ok)->click();
    ASSERT_EQ(sent.count(), 2);
    EXPECT_EQ(sent.at(1).at(0).toString(), QStringLiteral("New plans"));
}

TEST_F(TabPageWidgetsTest, TopicEditIsDroppedByEscapeCancelAndAClickOutside)
{
    TopicWindow w;
    // Watches the whole test, so one check at the end covers every way of leaving the editor.
    QSignalSpy sent(&w.topic, &TopicWidget::userChangedTopic);
    w.topic.setTopic(QStringLiteral("Old"));

    w.topic.startEditingTopic();
    w.topic.editor()->setText(QStringLiteral("typed"));
    QTest::keyClick(w.topic.editor(), Qt::Key_Escape);
    w.settle();
    EXPECT_FALSE(w.topic.editor());

    w.topic.startEditingTopic();
    w.topic.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    w.settle();
    EXPECT_FALSE(w.topic.editor());

    // Focus taken by a mouse click on the editor's own buttons keeps it open.
    w.topic.startEditingTopic();
    QPushButton *ok = w.topic.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    // The widget is told nothing about where the click went. The same focus event closes the
    // editor further down, and the cursor position is the one thing that differs, so it decides.
    QCursor::setPos(ok->mapToGlobal(ok->rect().center()));
    // The focus event is built by hand and sent straight to the editor, so the result does not
    // depend on the window manager moving the real focus.
    QFocusEvent inside(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(w.topic.editor(), &inside);
    w.settle();
    ASSERT_TRUE(w.topic.editor());

    // Focus left by keyboard keeps it too; a click elsewhere drops it.
    QCursor::setPos(w.elsewhere.mapToGlobal(w.elsewhere.rect().center()));
    // The cursor is already outside the editor, so it is the Tab reason alone that keeps the
    // editor open here.
    QFocusEvent byKeyboard(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w.topic.editor(), &byKeyboard);
    w.settle();
    ASSERT_TRUE(w.topic.editor());
    // Cursor outside and a mouse reason: both conditions are now met, and the edit is dropped
    // without a signal.
    QFocusEvent outside(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(w.topic.editor(), &outside);
    w.settle();
    EXPECT_FALSE(w.topic.editor());
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(w.topic.label()->text(), QStringLiteral("Old"));
}

TEST_F(TabPageWidgetsTest, TabBarMarksTheChosenButtonCurrent)
{
    ZinTabBar bar;
    for (const char *title : {"People", "Files", "Links"})
        bar.addTab(QString::fromLatin1(title));
    // The first tab added is the current one without being chosen. A current button gives up its
    // title as object name and is called "current" instead.
    EXPECT_EQ(bar.button(0)->objectName(), QStringLiteral("current"));
    EXPECT_TRUE(bar.button(0)->property("current").toBool());
    EXPECT_EQ(bar.button(2)->objectName(), QStringLiteral("Links"));
    // Every button carries its own index in the property "i", the same number that currentChanged
    // reports on a click.
    EXPECT_EQ(bar.button(2)->property("i").toInt(), 2);

    QSignalSpy changed(&bar, &ZinTabBar::currentChanged);
    bar.button(2)->click();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(bar.button(2)->objectName(), QStringLiteral("current"));
    EXPECT_TRUE(bar.button(2)->property("current").toBool());
    // The button that was current gets an empty object name, not its title back, so a button
    // cannot be looked up by title once it has been current.
    EXPECT_TRUE(bar.button(0)->objectName().isEmpty());
    EXPECT_FALSE(bar.button(0)->property("current").toBool());
}

TEST_F(TabPageWidgetsTest, SidebarRowsHaveTwoLinesAndATitleLink)
{
    // A plain item model is enough, because the delegate reads what it draws from the roles set
    // below.
    QStandardItemModel model;
    auto *link = new QStandardItem;
    link->setData(QStringLiteral("https://example.com/a"), SidebarModel::ItemNameRole);
    link->setData(QStringLiteral("Bob Baker"), SidebarModel::ItemSenderRole);
    link->setData(QDateTime(QDate(2026, 1, 2), QTime(3, 4)), SidebarModel::ItemDateRole);
    link->setData(SidebarModel::LinkSidebar, SidebarModel::SidebarTypeRole);
    model.appendRow(link);
    SidebarListDelegate delegate;
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    const QFontMetrics metrics(option.font);
    const QSize size = delegate.sizeHint(option, model.index(0, 0));
    // Two lines of text and 10 pixels of spacing: with a font 15 pixels high the row is 40.
    EXPECT_EQ(size.height(), 2 * metrics.height() + 10);
    // Checked as a lower bound, since the second line may be the wider one, depending on the font.
    EXPECT_GE(size.width(), metrics.horizontalAdvance(QStringLiteral("https://example.com/a")) + 10);

    // The title ends 5 pixels below the top plus one line of text. At a height of 15 that is 20,
    // so 19 is over the title and 21 is not. The height is a fraction cut to an integer here, so
    // the test keeps one pixel away from the edge on either side.
    const int titleBottom = QFontMetricsF(QApplication::font()).height() + 5;
    EXPECT_TRUE(delegate.isOverTitle(2));
    EXPECT_TRUE(delegate.isOverTitle(titleBottom - 1));
    EXPECT_FALSE(delegate.isOverTitle(titleBottom + 1));
}

QStandardItem *person(const QString &name, const QString &status, const QString &idle)
{
    auto *item = new QStandardItem(name);
    item->setData(name, UserNameRole);
    item->setData(name.toLower() + QStringLiteral("@localhost"), UserJidRole);
    item->setData(QStringLiteral("room@conference.localhost/") + name, ParticipantJidRole);
    item->setData(status, StatusTextRole);
    item->setData(idle, IdleTextRole);
    return item;
}

TEST_F(TabPageWidgetsTest, PersonRowsGrowByTheStatusLine)
{
    // One row with neither text, one with a status and one with an idle time. Either text alone is
    // enough to add the second line.
    QStandardItemModel model;
    model.appendRow(person(QStringLiteral("Ann"), QString(), QString()));
    model.appendRow(person(QStringLiteral("Ben"), QStringLiteral("at lunch"), QString()));
    model.appendRow(person(QStringLiteral("Cid"), QString(), QStringLiteral("idle 5m")));
    RosterDelegate delegate;
    QStyleOptionViewItem option;
    const QFontMetrics metrics(QApplication::font());
    QFont smaller = QApplication::font();
    // The second line uses a font 1.5 points smaller and adds just its ascent, so it takes less
    // height than a full line would.
    smaller.setPointSizeF(smaller.pointSizeF() - 1.5);
    EXPECT_EQ(delegate.sizeHint(option, model.index(0, 0)).height(), metrics.height() + 10);
    EXPECT_EQ(delegate.sizeHint(option, model.index(1, 0)).height(),
              metrics.height() + 10 + QFontMetrics(smaller).ascent());
    EXPECT_EQ(delegate.sizeHint(option, model.index(2, 0)).height(),
              metrics.height() + 10 + QFontMetrics(smaller).ascent());
    // The blank after the idle time stays even when no status follows it.
    EXPECT_EQ(RosterDelegate::detailLine(model.index(2, 0)), QStringLiteral("idle 5m "));
}

// Sizes measured once are measured again in a new application font.
TEST_F(TabPageWidgetsTest, PersonRowsFollowTheApplicationFont)
{
    QStandardItemModel model;
    model.appendRow(person(QStringLiteral("Bartholomew Longname"), QStringLiteral("at lunch"), QString()));
    RosterDelegate delegate;
    const QStyleOptionViewItem option;
    // Works out the size from whatever the application font is at the time of the call, so the
    // same lambda serves before and after the change.
    const auto expected = [] {
        const QFontMetrics metrics(QApplication::font());
        QFont smaller = QApplication::font();
        smaller.setPointSizeF(smaller.pointSizeF() - 1.5);
        return QSize(8 + metrics.horizontalAdvance(QStringLiteral("Bartholomew Longname")),
                     metrics.height() + 10 + QFontMetrics(smaller).ascent());
    };
    // This first call makes the delegate measure in the starting font. Without it there would be
    // no earlier size that could wrongly be used again below.
    EXPECT_EQ(delegate.sizeHint(option, model.index(0, 0)), expected());

    // The application font is shared by every test in the process. The destructor puts it back
    // even when an assertion leaves the test early, so that later tests measure in the font they
    // expect.
    struct FontBack
    {
        ~FontBack() { QApplication::setFont(font); }
        QFont font = QApplication::font();
    } fontBack;
    QFont larger = fontBack.font;
    larger.setPointSizeF(fontBack.font.pointSizeF() * 2);
    QApplication::setFont(larger);
    const QSize inLarger = delegate.sizeHint(option, model.index(0, 0));
    EXPECT_EQ(inLarger, expected());
    // Compares with the old font as well, to show that doubling the size really changed the width
    // and that the check above did not just match the same numbers twice.
    EXPECT_GT(inLarger.width(), 8 + QFontMetrics(fontBack.font).horizontalAdvance(QStringLiteral("Bartholomew Longname")));
}

TEST_F(TabPageWidgetsTest, ParticipantMenuCallsThePersonAndRemovesOnlyForAdmins)
{
    QStandardItemModel model;
    model.appendRow(person(QStringLiteral("Ann"), QString(), QString()));
    QStandardItem *me = person(QStringLiteral("Me"), QString(), QString());
    me->setData(true, IsSelfRole);
    model.appendRow(me);
    // The list starts without admin rights, so the first menu has no "Remove User" entry.
    // onUpdateAdminStatus(true) adds it further down without a new view.
    RosterListView view(RosterListView::Participants, false);
    view.setModel(&model);
    view.resize(300, 300);
    view.show();
    QSignalSpy calls(&view, &RosterListView::callRequested);
    QSignalSpy kicks(&view, &RosterListView::kickUser);
    QSignalSpy opened(&view, &RosterListView::activated);

    // chooseFromMenu returns the entries that the menu offered, so one call checks both the menu
    // and what the chosen entry does.
    EXPECT_EQ(chooseFromMenu(view, 0, QStringLiteral("Call")),
              (QStringList{QStringLiteral("Open Conversation"), QStringLiteral("Call")}));
    ASSERT_EQ(calls.count(), 1);
    EXPECT_EQ(calls.at(0).at(0).toString(), QStringLiteral("ann@localhost"));
    EXPECT_EQ(calls.at(0).at(1).value<CallNotificationWindow::Result>(), CallNotificationWindow::AcceptVideo);

    // An empty choice takes no entry and just reads the menu. The user's own row offers no call.
    EXPECT_EQ(chooseFromMenu(view, 1, QString()), QStringList{QStringLiteral("Open Conversation")});

    view.onUpdateAdminStatus(true);
    chooseFromMenu(view, 0, QStringLiteral("Remove User"));
    ASSERT_EQ(kicks.count(), 1);
    // Removing names the participant by the address within the room, whereas the call above uses
    // the person's own address.
    EXPECT_EQ(kicks.at(0).at(0).toString(), QStringLiteral("room@conference.localhost/Ann"));
    chooseFromMenu(view, 0, QStringLiteral("Open Conversation"));
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(TabPageWidgetsTest, ParticipantMenuActsOnThePersonItWasOpenedForWhenRowsMove)
{
    QStandardItemModel model;
    model.appendRow(person(QStringLiteral("Ann"), QString(), QString()));
    model.appendRow(person(QStringLiteral("Bea"), QString(), QString()));
    RosterListView view(RosterListView::Participants, true);
    view.setModel(&model);
    view.resize(300, 300);
    view.show();
    QSignalSpy kicks(&view, &RosterListView::kickUser);
    QSignalSpy calls(&view, &RosterListView::callRequested);
    QSignalSpy opened(&view, &RosterListView::activated);
    // Returns an action that puts a new person in row 0 while the menu is open. The name is
    // captured by value because it is a parameter that is gone by the time the action runs; the
    // model outlives the action and can be taken by reference.
    const auto joinsAhead = [&](const char *name) {
        return [&model, name] { model.insertRow(0, person(QString::fromLatin1(name), QString(), QString())); };
    };

    // The rows go from Ann, Bea to Cid, Ann, Bea while the menu for Ann is open. Going by the row
    // number would remove Cid.
    chooseFromMenu(view, 0, QStringLiteral("Remove User"), joinsAhead("Cid"));
    ASSERT_EQ(kicks.count(), 1);
    EXPECT_EQ(kicks.at(0).at(0).toString(), QStringLiteral("room@conference.localhost/Ann"));
    // The menu is now opened for Cid in row 0, and Dan pushes Cid down to row 1 before the choice
    // is made.
    chooseFromMenu(view, 0, QStringLiteral("Call"), joinsAhead("Dan"));
    ASSERT_EQ(calls.count(), 1);
    EXPECT_EQ(calls.at(0).at(0).toString(), QStringLiteral("cid@localhost"));
    // The list is Dan, Cid, Ann, Bea and the menu belongs to Cid in row 1. Removing Dan moves Cid
    // up to row 0, so a remembered row number would open Ann.
    chooseFromMenu(view, 1, QStringLiteral("Open Conversation"), [&] { model.removeRow(0); });
    ASSERT_EQ(opened.count(), 1);
    // The signal carries a model index, which is good just until the model changes again, so it is
    // read before anything else moves the rows.
    EXPECT_EQ(opened.at(0).at(0).value<QModelIndex>().data(Qt::DisplayRole).toString(), QStringLiteral("Cid"));
}

TEST_F(TabPageWidgetsTest, AFileNameEditorClosedWhileEditingSendsNothing)
{
    QWidget window;
    auto *editor = new FileNameEditor(&window);
    editor->setFile(QStringLiteral("notes.txt"), 10);
    window.show();
    window.activateWindow();
    // A widget gets the keyboard focus just in an active window, and without the focus the
    // deletion below would test nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->lineEdit()->setFocus();
    ASSERT_TRUE(editor->lineEdit()->hasFocus());
    // Created after the focus is set, so it counts just what the deletion causes.
    QSignalSpy finished(editor, &FileNameEditor::editingFinished);
    // Deleting a line edit that has the focus takes the focus away, and QLineEdit then reports the
    // end of editing. The half-destroyed editor must not pass that on as a finished file name.
    delete editor;
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(TabPageWidgetsTest, ProfileCardFollowsThePointerAndFitsThePhoto)
{
    QStandardItemModel model;
    model.appendRow(person(QStringLiteral("Ann"), QStringLiteral("busy"), QString()));
    model.appendRow(person(QStringLiteral("Ben"), QString(), QString()));
    RosterListView view(RosterListView::PlainList, false);
    view.setModel(&model);
    view.resize(300, 300);
    view.show();
    // visualRect() is given in the coordinates of the viewport, so the event goes to the viewport
    // with that point, and the global position is mapped from there too.
    auto hover = [&view](int row) {
        const QPoint at = view.visualRect(view.model()->index(row, 0)).center();
        QHelpEvent event(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &event);
    };
    hover(0);
    QPointer<ProfileToolTip> first = view.toolTip();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->jid(), QStringLiteral("ann@localhost"));
    hover(0);
    // Hovering over the same person again keeps the very same card and does not build a new one.
    EXPECT_EQ(view.toolTip(), first);
    hover(1);
    // The card of the previous person is deleted later, so the pending deletion has to run before
    // its pointer becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(view.toolTip());
    EXPECT_EQ(view.toolTip()->jid(), QStringLiteral("ben@localhost"));

    ProfileToolTip *card = view.toolTip();
    const struct {
        QSize photo;
        // Photos are fitted into 75 pixels with their proportions kept: 200 by 100 is scaled by
        // 0.375 to 75 by 37.5, cut to 37. A photo of 60 by 60 already fits and is not enlarged.
        QSize shown;
    } photos[] = {{{200, 100}, {75, 37}}, {{60, 60}, {60, 60}}};
    for (const auto &photo : photos) {
        Profile profile;
        profile.setJid(QStringLiteral("ben@localhost"));
        profile.setTitle(QStringLiteral("Baker"));
        QImage image(photo.photo, QImage::Format_RGB32);
        image.fill(Qt::red);
        profile.setPhoto(image);
        // Handed to the card directly, as if the profile had just arrived, so no service is
        // needed.
        card->profileRetrieved(profile);
        EXPECT_EQ(card->photoLabel()->pixmap()->size(), photo.shown);
        EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("Baker"));
    }
    Profile other;
    other.setJid(QStringLiteral("ann@localhost"));
    other.setTitle(QStringLiteral("Other"));
    // The card belongs to Ben, so a profile with Ann's address must leave it unchanged. This is
    // what happens when an answer arrives after the pointer has moved on.
    card->profileRetrieved(other);
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("Baker"));
    delete card;
}

TEST_F(TabPageWidgetsTest, RichTextRowsAreSizedByTheirHtml)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("<b>an</b>n")));
    model.appendRow(new QStandardItem(QStringLiteral("<b>an</b>n and a much longer name")));
    RichTextDelegate delegate;
    QStyleOptionViewItem option;
    // Gives the delegate a row 400 pixels wide to lay the text out in.
    option.rect = QRect(0, 0, 400, 20);
    const QSize shortRow = delegate.sizeHint(option, model.index(0, 0));
    const QSize longRow = delegate.sizeHint(option, model.index(1, 0));
    EXPECT_GT(shortRow.height(), 0);
    // Real widths depend on the font, so the two rows, which begin with the same markup, are
    // compared with each other and not with fixed numbers.
    EXPECT_GT(longRow.width(), shortRow.width());
}

TEST_F(TabPageWidgetsTest, OnlyWebAddressesAndBareMailAddressesBecomeLinks)
{
    const struct {
        const char *url;
        bool web;
    } urls[] = {{"https://www.localhost/guest/lobby", true},
                {"http://example.com/x?a=1&b=2", true},
                {"javascript:alert(1)", false},
                {"data:text/html,<b>x</b>", false},
                {"file:///etc/passwd", false},
                {"https://", false},
                {"//example.com/x", false}};
    for (const auto &url : urls)
        EXPECT_EQ(isWebAddress(QString::fromLatin1(url.url)), url.web) << url.url;

    // The refused addresses hold characters that mean something in a link: "?cc=" would add a
    // recipient, "&body=" a text, a quote would end the attribute, and angle brackets would start
    // a tag. A dot or a plus sign before the at sign is fine.
    const struct {
        const char *address;
        bool plain;
    } addresses[] = {{"alice@example.com", true},
                     {"a.b+c@mail.example.org", true},
                     {"alice@example.com?cc=eve@example.com", false},
                     {"alice@example.com&body=x", false},
                     {"<b>alice</b>@example.com", false},
                     {"alice @example.com", false},
                     {"alice'onmouseover='x'@example.com", false},
                     {"alice", false},
                     {"", false}};
    for (const auto &address : addresses)
        EXPECT_EQ(isPlainEmailAddress(QString::fromLatin1(address.address)), address.plain) << address.address;

    // The href stands in single quotes, so a quote inside the address has to become &#39; or it
    // would end the attribute early. The ampersand turns into &amp;, and the tags in the text are
    // escaped, so that <i> is shown as typed and not applied.
    EXPECT_EQ(anchorHtml(QStringLiteral("https://e.com/?a=1&b='2'"), QStringLiteral("<i>x</i>")),
              QStringLiteral("<a href='https://e.com/?a=1&amp;b=&#39;2&#39;'>&lt;i&gt;x&lt;/i&gt;</a>"));
}

} // namespace
