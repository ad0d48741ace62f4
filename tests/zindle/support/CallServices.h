#pragma once

#include "tests/service/ChatService.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/common/CallNotificationWindow.h"
#include "zindle/qtwidget/CallWindow.h"

#include <QPointer>
#include <QTemporaryDir>

#include <memory>

class CallManager;
class ZinMainWindow;

// What calls between clients of one process need around them: the local media service, the
// local chat service whose streamer resolver names it and which signs call credentials with its
// secret, sessions that trust that chat service, and the engines' extra authority (both
// services' authorities) with the resolver's host in the settings.
class CallServices
{
public:
    CallServices();
    ~CallServices();

    // Empty when both services came up; otherwise what went wrong.
    QString start();

    LocalMediaService &media() { return m_media; }
    ChatService &chat() { return m_chat; }
    // One file with the chat service's and the media service's authorities.
    QString authoritiesPath() const;

private:
    QTemporaryDir m_directory;
    TestCa m_authority;
    LocalMediaService m_media;
    ChatService m_chat;
    SessionEnvironment m_environment;
};

// One signed-in client: its session, and a main window whose call flow has it.
struct CallClient {
    std::unique_ptr<ServerConnection> session;
    QPointer<ZinMainWindow> window;
    CallManager *calls = nullptr;

    ~CallClient();
    // Signs in, waits until the session is loaded and hands it to a new main window, as after
    // a sign-in. False when the session did not load.
    bool signIn(const QString &email, const QString &password);
    CallWindow *callWindow() const;
    bool inState(CallWindow::CallState state) const;
};

// The caller calls `calleeJid` with the request and the callee answers alike through its ring
// window, as its button does. True once both windows are in the call.
bool placeAndAnswer(CallClient &caller, CallClient &callee, const QString &calleeJid,
                    CallNotificationWindow::Result request, int timeoutMs);
