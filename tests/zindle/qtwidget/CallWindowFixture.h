// What the call window's tests share: a settings store and a sound server of the test's own,
// spies on the window's requests, and the scene's items found by object name.
#pragma once

#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/zindle/support/SoundPlaying.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/qtwidget/CallWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace calltest {

using namespace std::chrono_literals;

constexpr int kWaitMs = 20000;

// Through the item tree, which also holds the items of repeaters, views and loaders.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// The window's requests of the call flow, as they were emitted.
struct Requests {
    explicit Requests(CallWindow &window)
        : hangUps(&window, &CallWindow::sendHangUp), callOvers(&window, &CallWindow::callOver),
          publishes(&window, &CallWindow::publish), unpublishes(&window, &CallWindow::unpublish),
          states(&window, &CallWindow::stateChanged)
    {
    }

    static QList<TolvioController::Media> media(const QSignalSpy &spy)
    {
        QList<TolvioController::Media> kinds;
        for (const QList<QVariant> &emission : spy)
            kinds << emission.at(0).value<TolvioController::Media>();
        return kinds;
    }
    QStringList stateKeys() const
    {
        QStringList keys;
        for (const QList<QVariant> &emission : states)
            keys << emission.at(0).toString();
        return keys;
    }

    QSignalSpy hangUps, callOvers, publishes, unpublishes, states;
};

class CallWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qRegisterMetaType<TolvioController::Media>();
        qRegisterMetaType<StreamStateChange>();
        ASSERT_TRUE(pulse.waitUntilListening()) << pulse.exitReport();
    }

    // A call sound plays on the test's sound server.
    static bool ringing() { return soundPlays(kWaitMs); }

    // The window's running state timers of that interval.
    static QList<QTimer *> stateTimers(const CallWindow &window, std::chrono::milliseconds interval)
    {
        QList<QTimer *> running;
        for (QTimer *timer : window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->isActive() && timer->interval() == int(interval.count()))
                running << timer;
        return running;
    }

    static QQuickItem *item(const QQuickWindow &window, const QString &name)
    {
        return findItem(window.contentItem(), name);
    }

    // The video item of a box of the scene (video items are named after the sink they show).
    static QQuickItem *videoIn(const QQuickWindow &window, const QString &boxName)
    {
        QQuickItem *box = item(window, boxName);
        if (!box)
            return nullptr;
        for (QQuickItem *child : box->childItems())
            if (child->inherits("TolvioQuickItem"))
                return child;
        return nullptr;
    }

    static bool shown(const QQuickWindow &window, const QString &name)
    {
        QQuickItem *found = item(window, name);
        return found && found->isVisible();
    }

    static void click(QQuickWindow &window, QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Shown and active, so that its items take the keyboard focus.
    static void showAndWait(QQuickWindow &window)
    {
        window.show();
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    static void saveScreenshot(QQuickWindow &window, const QString &name)
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(window.grabWindow().save(folder + QStringLiteral("/call_window_") + name + QStringLiteral(".png")));
    }

    SessionEnvironment environment; // settings of the test's own
    tlv::test::PulseAudioDaemon pulse{{"module-null-sink"}};
};

} // namespace calltest
