#pragma once

#include "tests/zindle/support/CallServices.h"
#include "tests/zindle/support/CallSteps.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/StreamReport.h"
#include "zindle/common/CallNotificationWindow.h"
#include "zindle/qtwidget/CallWindow.h"

#include <QList>
#include <QPointer>
#include <QPair>
#include <QRect>
#include <QSet>
#include <QStringList>

#include <memory>
#include <string>

class CallManager;
class ZinMainWindow;

// The call services, trusted by the sessions and engines this process makes afterwards: the
// sessions trust the chat service, the engines' extra authority holds both services' ones, and
// the settings name the resolver's host.
class InProcessCallServices : public CallServices
{
public:
    ~InProcessCallServices();
    // Starts the services, then trusts them as above. Empty, or what went wrong.
    QString start();

private:
    SessionEnvironment m_environment;
};

// One signed-in client: its session, and a main window whose call flow has it.
struct CallClient {
    // First: the session's engine calls it until the session is gone.
    StreamReport streams;
    std::unique_ptr<ServerConnection> session;
    QPointer<ZinMainWindow> window;
    CallManager *calls = nullptr;

    ~CallClient();
    // Signs in, waits until the session is loaded and hands it to a new main window, as after
    // a sign-in. False when the session did not load.
    bool signIn(const QString &email, const QString &password);
    CallWindow *callWindow() const;
    bool inState(CallWindow::CallState state) const;
    // The call window's state key, for failure messages.
    std::string stateText() const;
    // Has the engine measure the streams of the call window's scope.
    void measureStreams();
    // The state and what the engine said about the streams, for failure messages.
    std::string report() const;
};

// The caller calls `calleeJid` with the request and the callee answers alike through its ring
// window, as its button does. True once both windows are in the call, within the time in all.
// The steps note what each client reached, and when.
bool placeAndAnswer(CallClient &caller, CallClient &callee, const QString &calleeJid,
                    CallNotificationWindow::Result request, int timeoutMs, CallSteps &steps);

// The middle of the window.
QRect middleOf(CallWindow *window);
// The area of the window (by default its middle) shows the synthetic camera's picture: neither
// the scene's background nor an empty, transparent box.
bool showsPicture(CallWindow *window, const QRect &area);
bool showsPicture(CallWindow *window);
// An area of a call window, named for failure messages.
struct WindowArea {
    QString name;
    CallWindow *window;
    QRect area;
};
// Which areas have shown the synthetic camera's picture so far. Its bar crosses an area only part
// of the time, and cameras started apart cross theirs at different times: the areas of several
// cameras may seldom or never show it in the same look, the less so the slower the looks come.
class PicturesSeen
{
public:
    // Looks at the areas not seen yet; true once each has shown the picture, in this look or an
    // earlier one. An area is known by its window and name.
    bool allOf(const QList<WindowArea> &areas);

private:
    QSet<QPair<CallWindow *, QString>> m_seen;
};
// The names of the areas whose camera picture did not move on `changes` times within the time;
// empty when all did. A camera whose pictures keep coming moves, a frozen one stays put.
QStringList stillPictures(const QList<WindowArea> &areas, int changes, int timeoutMs);
// Keeps the window's picture as screenshots/<name>.png beside the test program.
void keepScreenshot(CallWindow *window, const QString &name);
