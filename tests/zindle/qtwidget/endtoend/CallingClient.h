// One real zindle program for a demo account, ready to call through CallServices: a home of its
// own whose settings hold the account (it signs in at start-up, as after "Remember me"), the
// chat service as its own server, the media services' resolver and authorities, the synthetic
// camera, and where its call window opens on the shared display. Its windows are found as the
// display shows them.
#pragma once

#include "tests/zindle/qtwidget/ZindleProgram.h"
#include "tests/zindle/qtwidget/endtoend/Xdotool.h"
#include "tests/support/TestDeadline.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class CallServices;

class CallingClient
{
public:
    CallingClient(const QString &email, const QString &password, const QRect &callWindowGeometry);

    // The sound server the program plays and records on ("unix:<socket>"); without one, the one
    // PULSE_SERVER of this process names when it starts.
    void useSoundServer(const QString &address) { m_soundServer = address; }
    // Signs in to the running services at once.
    void start(const CallServices &services);
    // Its main window, once the program says it signed in; 0 when it did not.
    Xdotool::Window waitForMainWindow();
    // The program's visible top-level windows.
    QList<Xdotool::Window> windows() const;
    // A visible top-level window of the program, none of the known ones, whose size fits.
    Xdotool::Window waitForWindow(const std::function<bool(const QSize &)> &fits,
                                  const QList<Xdotool::Window> &known = {});
    // The call window: any other window is smaller than a call window may be.
    Xdotool::Window waitForCallWindow();
    bool waitForOutput(const QString &text, int timeoutMs = testTimeLeftMs())
    {
        return m_program.waitForOutput(text, timeoutMs);
    }

    // Ends the program, with all it printed read; it is killed if it does not end.
    void stop();
    // What the program printed, kept as <name>.log in the test-output folder.
    void keepOutput(const QString &name);

    ZindleProgram &program() { return m_program; }
    Xdotool::Window mainWindow() const { return m_mainWindow; }

private:
    QString m_email;
    QString m_password;
    QRect m_callWindowGeometry;
    QString m_soundServer;
    ZindleHome m_home;
    ZindleProgram m_program{m_home};
    Xdotool::Window m_mainWindow = 0;
};
