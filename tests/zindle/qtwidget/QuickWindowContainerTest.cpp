/*
 * Checks when a widget that hosts a Quick window builds, keeps and resizes its QML scene. SetUp
 * writes a small scene file whose root item calls a counter once it is complete, so a test can
 * tell a kept scene from a rebuilt one. The counter reaches QML through the container's root
 * context, which is why show() has to run before that scene is set as the source. Meanwhile a
 * message handler gathers the warnings QML prints, and the tests read them as proof of a clean or
 * a failed load.
 */
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/qtwidget/ScreenWatch.h"

#include <QExposeEvent>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts the scenes QML builds: each root item reports its creation.
class CreationCounter : public QObject
{
    Q_OBJECT

public:
    int count = 0;
    Q_INVOKABLE void created() { ++count; }
};

// Collects warnings and worse while it lives.
class WarningLog
{
public:
    // Qt takes a plain function as its handler, so the state is static, and only one log may live
    // at a time: a second would save handle itself as the previous handler and recurse.
    WarningLog() { s_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(s_previous); }
    static QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            lines << message;
        // Passing the message on keeps it in the test's output as well.
        s_previous(type, context, message);
    }
    static QtMessageHandler s_previous;
};
QStringList WarningLog::lines;
QtMessageHandler WarningLog::s_previous = nullptr;

class QuickWindowContainerTest : public ::testing::Test
{
protected:
    // The test's environment list does not reach discovered tests whole; no GL context in a test.
    static void SetUpTestSuite() { qputenv("QT_QUICK_BACKEND", "software"); }

    void SetUp() override
    {
        QFile scene(m_dir.filePath("Scene.qml"));
        ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
        scene.write("import QtQuick 2.15\nRectangle { color: \"teal\"; Component.onCompleted: counter.created() }\n");
        m_sceneUrl = QUrl::fromLocalFile(scene.fileName());
        // The lines are static and outlast the log object, so those of the previous test are
        // dropped here.
        WarningLog::lines.clear();
    }

    // The host must be on screen for its window to be exposed.
    void show(QuickWindowContainer &container)
    {
        container.rootContext()->setContextProperty("counter", &m_counter);
        container.resize(320, 240);
        container.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    }

    QTemporaryDir m_dir;
    QUrl m_sceneUrl;
    // Outlives the containers, which are locals of the test bodies, so a scene cannot call a
    // counter that is gone.
    CreationCounter m_counter;
    WarningLog m_warnings;
};

TEST_F(QuickWindowContainerTest, EmptySourceShowsNothingUntilASourceIsSet)
{
    QuickWindowContainer container;
    show(container);
    ASSERT_NE(container.window(), nullptr);
    EXPECT_EQ(container.rootItem(), nullptr);
    EXPECT_TRUE(container.window()->contentItem()->childItems().isEmpty());

    QSignalSpy rootItems(&container, &QuickWindowContainer::rootItemChanged);
    container.setSource(m_sceneUrl);
    ASSERT_NE(container.rootItem(), nullptr);
    EXPECT_EQ(rootItems.size(), 1);
    EXPECT_EQ(container.rootItem()->parentItem(), container.window()->contentItem());
    EXPECT_EQ(container.rootItem()->width(), container.width());
    EXPECT_EQ(container.rootItem()->height(), container.height());

    container.resize(400, 300);
    EXPECT_EQ(container.rootItem()->width(), 400);
    EXPECT_EQ(container.rootItem()->height(), 300);
    EXPECT_TRUE(WarningLog::lines.isEmpty()) << WarningLog::lines.join('\n').toStdString();
}

TEST_F(QuickWindowContainerTest, TheSameSourceAgainBuildsNoSecondScene)
{
    QuickWindowContainer container;
    show(container);
    QSignalSpy sources(&container, &QuickWindowContainer::sourceChanged);
    container.setSource(m_sceneUrl);
    // The pointer is kept because an equal count alone would not show that the same item is still
    // in place.
    QQuickItem *const first = container.rootItem();
    container.setSource(m_sceneUrl);
    EXPECT_EQ(container.rootItem(), first);
    EXPECT_EQ(m_counter.count, 1);
    EXPECT_EQ(sources.size(), 1);
}

TEST_F(QuickWindowContainerTest, ScreenChangeRebuildsTheWindowAndKeepsTheScene)
{
    QuickWindowContainer container;
    show(container);
    container.setSource(m_sceneUrl);
    // Guarded pointers turn null on deletion, so the test can ask about objects that may no longer
    // exist.
    QPointer<QQuickItem> rootItem = container.rootItem();
    QPointer<QQuickWindow> oldWindow = container.window();

    emit ScreenWatch::instance()->screenConfigurationChange();
    // No event loop runs between the signal and this check: the old window has to go during the
    // emit, with the root item detached first so that it survives.
    EXPECT_TRUE(oldWindow.isNull());
    EXPECT_EQ(container.window(), nullptr);
    ASSERT_FALSE(rootItem.isNull());
    EXPECT_EQ(rootItem->parentItem(), nullptr);

    // The desktop exposes some window once it has settled.
    QExposeEvent exposed(QRegion(0, 0, 320, 240));
    QCoreApplication::sendEvent(container.windowHandle(), &exposed);
    // The new window may come later than the event itself, so its arrival is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.window() != nullptr; }));
    EXPECT_EQ(container.rootItem(), rootItem);
    EXPECT_EQ(rootItem->parentItem(), container.window()->contentItem());
    EXPECT_EQ(m_counter.count, 1);
}

TEST_F(QuickWindowContainerTest, BrokenSourceLeavesNoRootItem)
{
    QFile broken(m_dir.filePath("Broken.qml"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("import QtQuick 2.15\nRectangle { nonsense: }\n");
    // Closing flushes the text to disk before the container reads it.
    broken.close();
    QuickWindowContainer container(QUrl::fromLocalFile(broken.fileName()));
    EXPECT_EQ(container.rootItem(), nullptr);
    EXPECT_FALSE(WarningLog::lines.isEmpty());
}

} // namespace

#include "QuickWindowContainerTest.moc"
