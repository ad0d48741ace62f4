// Toasts of a real main window on the test's X display, with the available area given by the
// test: placement, stacking, lifetime, the do-not-disturb rules, clicks and plain texts.
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/canberra/PlayerSoundNotification.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/OSDManager.h"
#include "zindle/qtwidget/OSDView.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Counts the message sounds asked of the desktop's sound service.
class CountingPlayer : public SoundPlayer
{
public:
    // Counts into the caller's variable, because the player itself is handed over to the sound
    // object and cannot be asked afterwards. That variable has to outlive the player.
    explicit CountingPlayer(int &plays) : m_plays(plays) {}
    bool play(const SoundCue &, SoundRepeat) override
    {
        ++m_plays;
        return true;
    }
    void stop() override {}

private:
    int &m_plays;
};

int liveToastWindows()
{
    // Windows marked with deleteLater still exist until their event is handled; handling it first
    // keeps them out of the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    // Hidden windows are listed too, so a toast that was refused but never deleted would be
    // noticed.
    for (QWindow *window : QGuiApplication::allWindows())
        count += qobject_cast<OSDView *>(window) != nullptr;
    return count;
}

class ToastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        Settings *settings = Settings::instance();
        // The tests change these settings, so each one starts from the same state: pop-ups on,
        // sound on, toasts not kept.
        settings->setNotificationType(Settings::PopupNotification);
        settings->setSoundEnabled(true);
        settings->setKeepToasterNotificationsVisible(false);
        osd = window.osd();
        osd->setSoundNotification(&sounds);
        // The function reads the member when it is called, so a test moves the screen area simply
        // by assigning to it.
        osd->setAvailableGeometry([this] { return area; });
        // An hour keeps toasts from expiring in the middle of a test; the test about expiry sets
        // its own time.
        osd->setToastLifetime(1h);
        osd->setNotificationsEnabled(true);
    }
    void TearDown() override
    {
        osd->deleteAllNotifications();
        EXPECT_EQ(liveToastWindows(), 0);
        QApplication::setQuitOnLastWindowClosed(true);
    }

    // Finds the new toast by comparing the manager's list before and after the call; null means
    // that no toast was kept.
    OSDView *showToast(const QString &jid, const QString &user = QStringLiteral("bob"),
                       const QString &message = QStringLiteral("hello"))
    {
        const QList<OSDView *> before = osd->toasts();
        osd->show(jid, user, message, QImage(), 7);
        for (OSDView *view : osd->toasts())
            if (!before.contains(view))
                return view;
        return nullptr;
    }

    SessionEnvironment environment;
    ZinMainWindow window;
    OSDManager *osd = nullptr;
    // Both counters stand before the sound object, whose players hold references to them.
    int plays = 0;
    int callPlays = 0;
    PlayerSoundNotification sounds{std::make_unique<CountingPlayer>(plays), std::make_unique<CountingPlayer>(callPlays),
                                   QStringLiteral("/nowhere")};
    QRect area{0, 0, 1920, 1040};
};

TEST_F(ToastTest, StackUpwardThenInANewColumnFromTheAreasCorner)
{
    const OSDView *probe = showToast(QStringLiteral("probe"));
    ASSERT_TRUE(probe);
    const int w = probe->width();
    const int h = probe->height();
    EXPECT_EQ(w, 300);
    // x is 1920 - 300 - 20 = 1600: the width of the toast and a margin of 20 off the right edge.
    // The bottom edge gets the same margin.
    EXPECT_EQ(probe->position(), QPoint(1600, 1040 - h - 20)); // the 1920 × 1040 example
    osd->deleteAllNotifications();

    // Two toasts fit one above the other; the third starts the next column to the left.
    const struct {
        const char *name;
        QPoint origin;
    } areas[] = {{"primary at the origin", {0, 0}},
                 {"panel on the left", {64, 0}},
                 {"panel at the top", {0, 32}},
                 {"second monitor", {1920, 0}}};
    for (const auto &place : areas) {
        SCOPED_TRACE(place.name);
        // Across, 20 + 300 + 10 + 300 = 630 of the 660 pixels are used, which leaves 30 at the
        // left. Down, 20 + h + 10 + h = 2h + 30 fits into 2h + 50. So there are exactly two
        // columns of two toasts.
        area = QRect(place.origin, QSize(660, 2 * h + 50));
        const int left = place.origin.x();
        const int bottom = place.origin.y() + area.height() - h - 20;
        // Offsets from the area's left edge: 660 - 300 - 20 = 340 for the first column, and 340 -
        // 300 - 10 = 30 for the second.
        const QPoint expected[] = {{left + 340, bottom}, {left + 340, bottom - h - 10}, {left + 30, bottom},
                                   {left + 30, bottom - h - 10}};
        QList<OSDView *> shown;
        for (const QPoint &position : expected) {
            OSDView *toast = showToast(QStringLiteral("jid"));
            ASSERT_TRUE(toast);
            EXPECT_EQ(toast->position(), position);
            EXPECT_TRUE(toast->isVisible());
            shown << toast;
        }
        // The lowest free slot is taken first: the bottom-right start, whatever lies above it.
        delete shown.takeFirst();
        const OSDView *reused = showToast(QStringLiteral("jid"));
        ASSERT_TRUE(reused);
        // The other three toasts are still up, so a manager that merely counted toasts would have
        // placed this one elsewhere.
        EXPECT_EQ(reused->position(), expected[0]);
        osd->deleteAllNotifications();
        EXPECT_EQ(liveToastWindows(), 0);
    }
}

TEST_F(ToastTest, AToastWithoutRoomIsDeletedAndLeavesItsSlotFree)
{
    area = QRect(0, 0, 1920, 1040);
    const OSDView *probe = showToast(QStringLiteral("probe"));
    ASSERT_TRUE(probe);
    const int h = probe->height();
    osd->deleteAllNotifications();
    // Room for one toast only.
    area = QRect(100, 0, 330, h + 40);
    OSDView *first = showToast(QStringLiteral("first"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->position(), QPoint(110, 20));
    // Several tries in a row show that a refused toast does not pile up or take a slot.
    for (int extra = 0; extra < 3; ++extra)
        EXPECT_FALSE(showToast(QStringLiteral("no room")));
    EXPECT_EQ(liveToastWindows(), 1);
    EXPECT_EQ(osd->toasts().size(), 1);

    // Deleted directly and not through the manager, which still has to see the slot as free.
    delete first;
    const OSDView *next = showToast(QStringLiteral("next"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->position(), QPoint(110, 20));
    EXPECT_EQ(liveToastWindows(), 1);
}

TEST_F(ToastTest, TypeThreePlaysTheSoundOnly)
{
    Settings::instance()->setNotificationType(Settings::NoNotification);
    EXPECT_FALSE(showToast(QStringLiteral("jid")));
    // The type suppresses the pop-up but not the sound.
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(liveToastWindows(), 0);

    Settings::instance()->setSoundEnabled(false);
    Settings::instance()->setNotificationType(Settings::PopupNotification);
    EXPECT_TRUE(showToast(QStringLiteral("jid")));
    // The reverse case: with sound off the toast appears and the count stays at 1.
    EXPECT_EQ(plays, 1);
}

TEST_F(ToastTest, DoNotDisturbHidesToastsUnlessOneToOneNotificationsAreOn)
{
    // Of the four combinations only one hides the toast: notifications off and one-to-one off.
    const struct {
        bool notificationsEnabled;
        bool oneToOne;
        bool toast;
    } cases[] = {{true, false, true}, {true, true, true}, {false, false, false}, {false, true, true}};
    for (const auto &rule : cases) {
        SCOPED_TRACE(::testing::Message() << "enabled " << rule.notificationsEnabled << ", one-to-one " << rule.oneToOne);
        osd->setNotificationsEnabled(rule.notificationsEnabled);
        osd->enableOneToOneSoundWhenDoNotDistrurb(rule.oneToOne);
        EXPECT_EQ(showToast(QStringLiteral("jid")) != nullptr, rule.toast);
        osd->deleteAllNotifications();
    }
}

TEST_F(ToastTest, ToastsExpireUnlessKeptVisibleUntilTheWindowGetsTheFocus)
{
    osd->setToastLifetime(50ms);
    QPointer<OSDView> passing = showToast(QStringLiteral("jid"));
    ASSERT_TRUE(passing);
    // The guarded pointer turns null once the toast is really deleted, not merely hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return passing.isNull(); }, 5000));

    Settings::instance()->setKeepToasterNotificationsVisible(true);
    QPointer<OSDView> sticky = showToast(QStringLiteral("jid"));
    ASSERT_TRUE(sticky);
    // Six times the 50 ms lifetime, so a toast that still obeyed it would have expired.
    QTest::qWait(300);
    // Carries out any pending deletion, so that a toast already marked for it does not pass as
    // kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sticky.isNull());
    // Emitted by hand, which spares the test from depending on a window manager to move the focus.
    emit window.gotFocus();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sticky.isNull());
}

TEST_F(ToastTest, AClickRemovesEveryToastAndReportsItsConversation)
{
    QSignalSpy clicked(osd, &OSDManager::notificationClicked);
    showToast(QStringLiteral("100_1@localhost"));
    OSDView *second = showToast(QStringLiteral("100_lobby@conference.localhost"));
    showToast(QStringLiteral("100_3@localhost"));
    ASSERT_TRUE(second);
    // The window must be on screen before it can take the click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(150, second->height() / 2));
    ASSERT_EQ(clicked.count(), 1);
    // The middle one of three was clicked, so reporting the first or the latest toast's
    // conversation would fail here.
    EXPECT_EQ(clicked[0][0].toString(), QStringLiteral("100_lobby@conference.localhost"));
    EXPECT_TRUE(osd->toasts().isEmpty());
    EXPECT_EQ(liveToastWindows(), 0);
}

TEST_F(ToastTest, ToastsGoWithTheirManager)
{
    // A manager of its own is used, since the one of the fixture's window is still needed by
    // TearDown.
    QWidget mainWindow;
    auto *manager = new OSDManager(&mainWindow);
    manager->setSoundNotification(&sounds);
    manager->setAvailableGeometry([this] { return area; });
    manager->setToastLifetime(1h);
    manager->setNotificationsEnabled(true);
    manager->show(QStringLiteral("jid"), QStringLiteral("bob"), QStringLiteral("hello"), QImage(), 7);
    ASSERT_EQ(manager->toasts().size(), 1);
    QPointer<OSDView> toast = manager->toasts().first();
    delete manager;
    // No events are handled in between, so the toast has to be deleted along with the manager and
    // not later.
    EXPECT_TRUE(toast.isNull());
}

TEST_F(ToastTest, SenderAndMessageAreShownAsPlainText)
{
    OSDView *marked = showToast(QStringLiteral("jid"), QStringLiteral("<i>x</i>"), QStringLiteral("one<br>two"));
    OSDView *plain = showToast(QStringLiteral("jid"), QStringLiteral("x"), QStringLiteral("one two"));
    ASSERT_TRUE(marked && plain);
    const auto item = [](OSDView *view, const char *name) { return view->rootObject()->findChild<QQuickItem *>(name); };
    ASSERT_TRUE(item(marked, "toastUser") && item(marked, "toastMessage"));
    // Read as markup, the <br> would break the message into two lines.
    EXPECT_EQ(item(marked, "toastMessage")->property("lineCount").toInt(), 1);
    // As plain text the sender shows its tags and is wider than a bare x; as markup it would be
    // about as wide.
    EXPECT_GT(item(marked, "toastUser")->property("contentWidth").toReal(),
              item(plain, "toastUser")->property("contentWidth").toReal());
}

} // namespace
