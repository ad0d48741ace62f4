/*
 * Drives the main window as a real widget and checks its keys and mouse buttons, saved geometry,
 * style sheet, quitting, sign-out, settings dialog and spell-check language rule. The fixture
 * gives each test a settings environment and a fake call manager, which the first window built
 * with it takes over. Results are read from outside, through log messages, signal spies,
 * QSettings, the application's style sheet and QPointers that turn null. Objects released with
 * deleteLater() vanish only once DeferredDelete events are delivered, so several tests send those
 * by hand before looking at a QPointer.
 */
#include "zindle/qtwidget/ZinMainWindow.h"

#include "tests/zindle/qtwidget/FakeCallManager.h"
#include "tests/zindle/qtwidget/QuitRequest.h"
#include "tests/zindle/qtwidget/UserClose.h"
#include "tests/zindle/support/MessageLog.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/SpellCheckLanguage.h"
#include "zindle/qtwidget/dialogs/SettingsDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>

#include <Sonnet/Speller>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A quit is asked for at once; a cancelled one is waited for this long.
const int quitWaitMs = 2000;

// A window in a private settings store; closing windows never ends the test's application.
class MainWindowTest : public ::testing::Test
{
protected:
    // Qt's default is to quit when the last visible window closes, which would disturb tests that
    // merely close or destroy a window.
    void SetUp() override { QApplication::setQuitOnLastWindowClosed(false); }
    void TearDown() override
    {
        // A window that took the fake is its parent and deletes it, which also clears the
        // QPointer. Only a fake that no window took, as in the spell-check test, is deleted here.
        if (m_calls && !m_calls->parent())
            delete m_calls;
        QApplication::setQuitOnLastWindowClosed(true);
        // A null receiver means every object in this thread. Pending deletions run now, while
        // m_environment still exists, because fixture members are destroyed after TearDown().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Shown and active, so that window shortcuts apply.
    ZinMainWindow *showWindow(ZinMainWindow *window)
    {
        window->show();
        window->activateWindow();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need
        // a void function.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }

    // Declared before m_calls, so it is set up before the fake is created.
    SessionEnvironment m_environment;
    // Owned by the first window made with it.
    QPointer<FakeCallManager> m_calls = new FakeCallManager();
};

TEST_F(MainWindowTest, ShortcutsWorkWithTheMenuBarHidden)
{
    ZinMainWindow window(m_calls);
    showWindow(&window);
    ASSERT_FALSE(window.menuBar()->isVisible());

    // Pairs a key with the debug message that proves its handler ran.
    struct Command {
        QKeySequence key;
        const char *logged;
    };
    std::vector<Command> commands{
        {QKeySequence::New, "join dialog requested"},
        {QKeySequence(Qt::CTRL + Qt::Key_J), "join dialog requested"},
        {QKeySequence(Qt::CTRL + Qt::Key_T), "join dialog requested"},
        {QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_N), "create-room dialog requested"},
        {QKeySequence(Qt::CTRL + Qt::Key_I), "invite dialog requested"},
        {QKeySequence(Qt::CTRL + Qt::ALT + Qt::Key_T), "topic change requested"},
        {QKeySequence::Find, "room search requested"},
        {QKeySequence(Qt::CTRL + Qt::Key_W), "closeCurrentChannel"},
        {QKeySequence(Qt::CTRL + Qt::Key_F4), "closeCurrentChannel"},
        {QKeySequence(Qt::CTRL + Qt::ALT + Qt::SHIFT + Qt::Key_S), "loadStyleSheet"},
    };
    // Desktops without a settings key bind none to Preferences.
    if (!QKeySequence(QKeySequence::Preferences).isEmpty())
        commands.push_back({QKeySequence::Preferences, "settings dialog requested"});
    for (const auto &command : commands) {
        SCOPED_TRACE(command.key.toString().toStdString());
        // A standard key can have no binding on a platform; pressing an empty sequence would send
        // nothing and give a confusing failure.
        ASSERT_FALSE(command.key.isEmpty());
        // Made anew for each key: three rows expect "join dialog requested", so a log shared by
        // the whole loop could be satisfied by an earlier key.
        MessageLog log;
        QTest::keySequence(&window, command.key);
        EXPECT_TRUE(log.contains(QtDebugMsg, QString::fromLatin1(command.logged)));
    }
    // The loadStyleSheet row changed the sheet of the whole application, which would otherwise
    // outlive this window.
    qApp->setStyleSheet(QString());

    QSignalSpy next(&window, &ZinMainWindow::nextSidebarItem);
    QSignalSpy previous(&window, &ZinMainWindow::previousSidebarItem);
    // Each key names the spy that must fire; the other one must stay still.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QSignalSpy *spy;
    } cycling[] = {
        {Qt::Key_PageDown, Qt::ControlModifier, &next},
        {Qt::Key_Tab, Qt::ControlModifier, &next},
        {Qt::Key_Forward, Qt::NoModifier, &next},
        {Qt::Key_PageUp, Qt::ControlModifier, &previous},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, &previous},
        {Qt::Key_Back, Qt::NoModifier, &previous},
    };
    for (const auto &step : cycling) {
        SCOPED_TRACE(QKeySequence(step.key | int(step.modifiers)).toString().toStdString());
        const int before = step.spy->count();
        // The sum over both spies catches a key that fires the wrong signal as well as the right
        // one. For Ctrl+PageUp, next stands at 3 and previous at 0, so afterwards previous must be
        // 1 and the sum 4.
        const int all = next.count() + previous.count();
        QTest::keyClick(&window, step.key, step.modifiers);
        EXPECT_EQ(step.spy->count(), before + 1);
        EXPECT_EQ(next.count() + previous.count(), all + 1);
    }

    // The mouse's back and forward buttons cycle too, and go no further.
    QTest::mousePress(window.centralWidget(), Qt::ForwardButton);
    QTest::mousePress(window.centralWidget(), Qt::BackButton);
    // Three keys plus one mouse press in each direction make 4.
    EXPECT_EQ(next.count(), 4);
    EXPECT_EQ(previous.count(), 4);

    // Ctrl/Alt+1 the lobby, 2 to 8 the rows after it; without a session Ctrl+9 is row 8.
    QSignalSpy currentRoom(&window, &ZinMainWindow::setCurrentRoom);
    QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_3, Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_9, Qt::ControlModifier);
    // Fatal, because the at() calls below would run past the end of a shorter list.
    ASSERT_EQ(currentRoom.count(), 3);
    // The row is the digit less one: 1 gives 0, 3 gives 2 and 9 gives 8.
    EXPECT_EQ(currentRoom.at(0).at(0).toInt(), 0);
    EXPECT_EQ(currentRoom.at(1).at(0).toInt(), 2);
    EXPECT_EQ(currentRoom.at(2).at(0).toInt(), 8);
}

TEST_F(MainWindowTest, CtrlWClosesTheCurrentConversationButNeverTheLobby)
{
    // Declared before the window, so the session is destroyed after the window that points to it.
    std::unique_ptr<ServerConnection> session = SessionEnvironment::makeSession();
    ZinMainWindow window(m_calls);
    window.setServerConnection(session.get());
    showWindow(&window);
    // Closing a conversation is expected to delete its page, and the QPointer shows that by
    // turning null.
    QPointer<QWidget> page = new QWidget();
    page->setObjectName(QStringLiteral("100_team@conference.localhost"));
    window.addConversationPage(page);

    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    // Without this, a page wrongly marked for deletion would still exist and the next check would
    // pass for no reason.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page.isNull()); // the lobby is current

    // Adding a page does not bring it to the front, so the test selects it before trying the
    // second closing shortcut.
    window.pages()->setCurrentWidget(page);
    QTest::keyClick(&window, Qt::Key_F4, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    // The one page left is the lobby.
    EXPECT_EQ(window.pages()->count(), 1);
}

TEST_F(MainWindowTest, GeometryIsSavedOnCloseAndRestoredWhenSignedIn)
{
    std::unique_ptr<ServerConnection> session = SessionEnvironment::makeSession();
    {
        ZinMainWindow first(m_calls);
        first.setServerConnection(session.get());
        // The built-in size differs from the one set next, so the second window can only reach 700
        // by 520 through a restore.
        EXPECT_EQ(first.size(), QSize(800, 600)); // nothing saved yet
        first.setGeometry(40, 50, 700, 520);
        // The two sizes add up to the window's width of 700, so the splitter has little to adjust.
        first.leftSplitter()->setSizes({230, 470});
        // QWidget::close() delivers the close event even to a window that is not shown, so saving
        // does not depend on visibility.
        first.close();
    }
    QSettings settings;
    for (const char *key : {"mainWindowGeometry", "mainWindowState", "leftSplitterState"})
        EXPECT_TRUE(settings.contains(QString::fromLatin1(key))) << key;

    // The fake went with the first window, so this one is built without a call manager. Its
    // geometry is restored in setServerConnection().
    ZinMainWindow second;
    second.setServerConnection(session.get());
    EXPECT_EQ(second.size(), QSize(700, 520));
    EXPECT_EQ(second.leftSplitter()->sizes().value(0), 230);
}

// "zindle.css" beside the test program, removed again when it goes.
struct StyleSheetBesideProgram {
    QFile file{QCoreApplication::applicationDirPath() + QStringLiteral("/zindle.css")};
    // Replaces the whole file. A short write, or the -1 of a failed one, differs from the sheet's
    // size and returns false. Closing flushes the data before the window reads it and lets the
    // next call open the file again.
    bool write(const QByteArray &sheet)
    {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const bool written = file.write(sheet) == sheet.size();
        file.close();
        return written;
    }
    // Runs also when an ASSERT leaves the test early. A file left behind would override the
    // built-in sheet for whatever loads it next.
    ~StyleSheetBesideProgram()
    {
        file.remove();
        qApp->setStyleSheet(QString());
    }
};

TEST_F(MainWindowTest, AStyleSheetBesideTheProgramOverridesTheBuiltInOneAndReloads)
{
    StyleSheetBesideProgram beside;
    // A file left by an interrupted run would hide the built-in sheet that is checked first.
    beside.file.remove();
    ZinMainWindow::loadStyleSheet();
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("QSplitter::handle#leftMainSplitter")));

    ZinMainWindow window(m_calls);
    showWindow(&window);
    // The first sheet shows that the file wins over the built-in one; the second shows that the
    // key reads the file again instead of reusing what it loaded before.
    for (const QByteArray &sheet : {QByteArray("QLabel { color: red; }\n"), QByteArray("QLabel { color: blue; }\n")}) {
        ASSERT_TRUE(beside.write(sheet));
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        // Equality, not contains(): the file replaces the built-in sheet and is not appended to
        // it.
        EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(sheet));
    }
}

// A quit ends the process's event loops for good, so a test quits at most once.
TEST_F(MainWindowTest, QuitWithoutACallQuitsAtOnce)
{
    // On the heap, because quitting makes the window delete itself; a window on the stack would be
    // destroyed twice.
    QPointer<ZinMainWindow> window = showWindow(new ZinMainWindow(m_calls));
    const QKeySequence quitKey(QKeySequence::Quit);
    ASSERT_FALSE(quitKey.isEmpty());
    EXPECT_TRUE(asksToQuit([&] { QTest::keySequence(window, quitKey); }, quitWaitMs));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(MainWindowTest, TheUserClosingTheWindowQuitsUntilTheTrayExists)
{
    // Undoes SetUp() for this test, since here closing the last window is what should end the
    // application.
    QApplication::setQuitOnLastWindowClosed(true);
    QPointer<ZinMainWindow> window = showWindow(new ZinMainWindow(m_calls));
    // Inside the lambda a failing ASSERT leaves only the lambda, not the test.
    EXPECT_TRUE(asksToQuit([&] { ASSERT_TRUE(closeAsTheUser(window)); }, quitWaitMs));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(MainWindowTest, QuitDuringACallAsksFirst)
{
    // Cancel leaves everything running, Quit quits.
    m_calls->active = true;
    // The fake is already in a call when the window is built, so quitting has something to ask
    // about.
    QPointer<ZinMainWindow> window = showWindow(new ZinMainWindow(m_calls));
    // Asks to quit, then looks for the question among the window's children. This works only
    // because quit() returns while the box is still open. A missing, hidden or differently titled
    // box gives null.
    const auto question = [&]() -> QMessageBox * {
        window->quit();
        auto *box = window->findChild<QMessageBox *>();
        return box && box->isVisible() && box->windowTitle() == QStringLiteral("Are you sure you want to quit?") ? box
                                                                                                              : nullptr;
    };
    QMessageBox *box = question();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isModal()); // the call goes on meanwhile
    EXPECT_FALSE(asksToQuit([&] { box->button(QMessageBox::Cancel)->click(); }, quitWaitMs));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    // The cancelled box has to be gone, or the next question() could find it in place of the new
    // one.
    EXPECT_EQ(window->findChild<QMessageBox *>(), nullptr);

    box = question();
    ASSERT_NE(box, nullptr);
    // QMessageBox::button() finds standard buttons such as Cancel; the quit button is looked up by
    // its role instead.
    QAbstractButton *quitButton = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::AcceptRole)
            quitButton = button;
    ASSERT_NE(quitButton, nullptr);
    EXPECT_TRUE(asksToQuit([&] { quitButton->click(); }, quitWaitMs));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(MainWindowTest, SignOutEndsPagesThenSessionThenWindowAndStartsAgain)
{
    // Two ways out of a session, each with the flag that the sign-in starter must then receive.
    const struct {
        const char *name;
        std::function<void(ZinMainWindow &, ServerConnection &)> signOut;
        bool passwordChanged;
    } ways[] = {
        {"log out", [](ZinMainWindow &window, ServerConnection &) { window.signOut(); }, false},
        {"password refused", [](ZinMainWindow &, ServerConnection &session) { emit session.authorizationFailure(); },
         true},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        // Stored first, so that finding it empty later proves that signing out cleared it.
        Settings::instance()->setPassword(QStringLiteral("secret"));
        // Ownership is given up because signing out deletes the session; a unique_ptr would delete
        // it a second time.
        QPointer<ServerConnection> session = SessionEnvironment::makeSession().release();
        // Each round needs its own fake, because the window takes it along when it dies.
        QPointer<ZinMainWindow> window = new ZinMainWindow(new FakeCallManager());
        window->setServerConnection(session);
        auto *page = new QWidget();
        page->setObjectName(QStringLiteral("100_2@localhost"));
        window->addConversationPage(page);

        QStringList ended;
        // These handlers refer to locals of this round, so page, session and window must all die
        // before the round ends.
        QObject::connect(page, &QObject::destroyed, [&] { ended << QStringLiteral("page"); });
        QObject::connect(session, &QObject::destroyed, [&] { ended << QStringLiteral("session"); });
        QObject::connect(window, &QObject::destroyed, [&] { ended << QStringLiteral("window"); });
        std::unique_ptr<ZinMainWindow> nextWindow;
        std::unique_ptr<QDialog> signIn;
        bool passwordChanged = false;
        // Called at the very end of signing out, when session and window must already be gone. It
        // stands in for the real start by making a hidden window and a visible sign-in dialog.
        ZinMainWindow::setSignInStarter([&](bool changed) {
            ended << QStringLiteral("started");
            EXPECT_TRUE(session.isNull());
            EXPECT_TRUE(window.isNull());
            passwordChanged = changed;
            nextWindow = std::make_unique<ZinMainWindow>();
            signIn = std::make_unique<QDialog>();
            signIn->show();
        });

        way.signOut(*window, *session);
        // Checked before the event loop runs again, so the password must be cleared at once and
        // not along with the later deletions.
        EXPECT_TRUE(Settings::instance()->password().isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return signIn != nullptr; }, 10000));
        EXPECT_EQ(ended, QStringList({"page", "session", "window", "started"}));
        EXPECT_EQ(passwordChanged, way.passwordChanged);
        EXPECT_FALSE(nextWindow->isVisible());
        EXPECT_TRUE(signIn->isVisible());
        // The starter holds references to this round's locals and must not outlive them.
        ZinMainWindow::setSignInStarter(nullptr);
    }
}

TEST_F(MainWindowTest, SettingsAreOneDialogRaisedAgainUntilItCloses)
{
    ZinMainWindow window(m_calls);
    showWindow(&window);
    // The window hands out no pointer to its dialog, so the dialog is searched for among the
    // application's top-level widgets.
    auto settingsDialogs = [] {
        QList<SettingsDialog *> dialogs;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<SettingsDialog *>(widget))
                dialogs << dialog;
        }
        return dialogs;
    };
    emit m_calls->openSettings();
    ASSERT_EQ(settingsDialogs().size(), 1);
    QPointer<SettingsDialog> first = settingsDialogs().first();
    EXPECT_TRUE(first->isVisible());
    first->hide();
    emit m_calls->openSettings();
    // Comparing pointers shows that the hidden dialog was reused, not replaced by another.
    EXPECT_EQ(settingsDialogs(), QList<SettingsDialog *>({first.data()}));
    EXPECT_TRUE(first->isVisible());

    first->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first.isNull());
    emit m_calls->openSettings();
    ASSERT_EQ(settingsDialogs().size(), 1);
    // Deleting a QObject directly also takes it off its parent's list, so the window will not
    // delete it again.
    delete settingsDialogs().first();
}

TEST_F(MainWindowTest, SpellCheckLanguageIsOneTheSpellerOffers)
{
    Sonnet::Speller speller;
    // A bare language is completed to a dictionary that exists, so "en" becomes "en_US". Matching
    // respects case: "EN_us" counts as unknown, like "xx_YY", and falls back to the default.
    const struct {
        QString stored;
        QString expected; // empty: the speller's default
    } cases[] = {
        {QStringLiteral("en"), QStringLiteral("en_US")},
        {QStringLiteral("en_US"), QStringLiteral("en_US")},
        {QStringLiteral("xx_YY"), QString()},
        {QStringLiteral("EN_us"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        Settings::instance()->setSpellCheckLanguage(c.stored);
        // Created after the value is stored, so it records only what the rule itself changes.
        QSignalSpy announced(Settings::instance(), &Settings::spellCheckLanguageChanged);
        applySpellCheckLanguageRule(*Settings::instance(), speller);
        ASSERT_FALSE(speller.defaultLanguage().isEmpty());
        const QString expected = c.expected.isEmpty() ? speller.defaultLanguage() : c.expected;
        EXPECT_EQ(Settings::instance()->spellCheckLanguage(), expected);
        // Storing "en" must announce "en_US", while "en_US" is already right and must cause no
        // signal.
        if (c.stored != expected) {
            ASSERT_FALSE(announced.isEmpty());
            EXPECT_EQ(announced.last().at(0).toString(), expected);
        } else {
            EXPECT_TRUE(announced.isEmpty());
        }
    }
}

} // namespace
