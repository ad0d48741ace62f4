/*
 * Drives one real program from outside: start writes its settings file and environment and
 * launches it, and the wait methods then follow its printed output and its windows on the display.
 * waitForMainWindow has to come before waitForCallWindow, which tells the two apart by the
 * remembered main window. Calling stop before keepOutput gets the complete output into the log.
 */
#include "tests/zindle/qtwidget/endtoend/CallingClient.h"

#include "tests/zindle/support/CallServices.h"
#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"
#include "zindle/SimpleCrypt/SimpleCrypt.h"
#include "zindle/common/ScramblerKey.h"

#include <QFile>
#include <QSettings>
#include <QTest>

namespace {

// The call window's smallest size.
const QSize callWindowMinimum(380, 280);
// The main window's size in a home without a stored one; the sign-in window is smaller.
const QSize mainWindowSize(800, 600);
// A program that does not end on request by then is killed.
constexpr int kStopWaitMs = 10000;

} // namespace

CallingClient::CallingClient(const QString &email, const QString &password, const QRect &callWindowGeometry)
    : m_email(email), m_password(password), m_callWindowGeometry(callWindowGeometry)
{
}

void CallingClient::start(const CallServices &services)
{
    QSettings settings(m_home.path() + QStringLiteral("/config/Brevant/Zindle.conf"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("zindleComConnection"), false);
    settings.setValue(QStringLiteral("zindleServerHost"), QStringLiteral("localhost"));
    settings.setValue(QStringLiteral("username"), m_email);
    // Stored encrypted with the scrambler key, not as plain text.
    settings.setValue(QStringLiteral("password"), SimpleCrypt(scramblerKey()).encryptToText(m_password));
    settings.setValue(QStringLiteral("mediaResolverHost"), services.resolverHost());
    settings.setValue(QStringLiteral("videoWindowGeometry"), m_callWindowGeometry);
    // Must come before the program starts: the settings object lives until this method returns, so
    // its destructor would write the file too late.
    settings.sync();
    m_program.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_program.setVariable(QStringLiteral("ZINDLE_XMPP_PORT"), QString::number(services.chat().port()));
    m_program.setVariable(QStringLiteral("ZINDLE_EXTRA_CA"), services.authorityFile());
    m_program.setVariable(QStringLiteral("TLV_VIDEO_SOURCE"), QStringLiteral("synthetic"));
    // The engine's log joins the program's output, and is kept with it.
    m_program.setVariable(QStringLiteral("TLV_LOG_TO_STDERR"), QStringLiteral("1"));
    // The services' sound server names itself in this process's environment while it runs.
    m_program.setVariable(QStringLiteral("PULSE_SERVER"),
                          m_soundServer.isEmpty() ? qEnvironmentVariable("PULSE_SERVER") : m_soundServer);
    m_program.start({QStringLiteral("--debug")});
}

Xdotool::Window CallingClient::waitForMainWindow()
{
    // The output is awaited first, so the search for an 800 x 600 window begins only after
    // sign-in.
    if (!waitForOutput(QStringLiteral("signed in, showing the main window")))
        return 0;
    m_mainWindow = waitForWindow([](const QSize &size) { return size == mainWindowSize; });
    return m_mainWindow;
}

QList<Xdotool::Window> CallingClient::windows() const
{
    return Xdotool::windows(m_program.processId(), 1);
}

// Polls until a window fits or the test's time runs out, then returns 0. If several fit in one
// pass, the last one listed wins.
Xdotool::Window CallingClient::waitForWindow(const std::function<bool(const QSize &)> &fits,
                                             const QList<Xdotool::Window> &known)
{
    Xdotool::Window found = 0;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (Xdotool::Window window : windows()) {
                if (!known.contains(window) && fits(Xdotool::geometry(window).size()))
                    found = window;
            }
            return found != 0;
        },
        testTimeLeftMs());
    return shown ? found : 0;
}

Xdotool::Window CallingClient::waitForCallWindow()
{
    // The main window has to be excluded by its handle: at 800 x 600 it also passes the 380 x 280
    // minimum. Before waitForMainWindow has succeeded the handle is 0 and excludes nothing.
    return waitForWindow(
        [](const QSize &size) {
            return size.width() >= callWindowMinimum.width() && size.height() >= callWindowMinimum.height();
        },
        {m_mainWindow});
}

void CallingClient::stop()
{
    // Makes a second call harmless, as well as one after the program has ended by itself.
    if (!m_program.isRunning())
        return;
    m_program.terminate();
    m_program.waitForExit(kStopWaitMs);
}

void CallingClient::keepOutput(const QString &name)
{
    QFile log(ScreenPictures::outputFolder() + QLatin1Char('/') + name + QStringLiteral(".log"));
    if (log.open(QIODevice::WriteOnly))
        log.write(m_program.output().toUtf8());
}
