// Clients of one process that call one another over the real media engine: the local chat
// service, whose streamer resolver names a local media service checking the service's call
// credentials, and main windows signed in to it, each with its call flow.
#pragma once

#include "tests/service/ChatService.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/CallWindow.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Engines sign in to the streamer and bring up their media links: generous on a loaded machine.
constexpr int kCallTimeoutMs = 90000;

// One signed-in client: its session, and a main window whose call flow has it.
struct CallingClient {
    std::unique_ptr<ServerConnection> session;
    QPointer<ZinMainWindow> window;
    CallManager *calls = nullptr;

    ~CallingClient() { delete window; }
    CallWindow *callWindow() const { return calls->callWindow(); }
    bool inState(CallWindow::CallState state) const { return callWindow() && callWindow()->callState() == state; }
    // The call window's state key, for failure messages.
    std::string stateText() const;
};

// Stops both services when it goes away.
class CallServices
{
public:
    CallServices();
    ~CallServices();

    // The media service first: the chat service's resolver names it. The engines trust the
    // resolver's web host and the streamer, as the client's own TLS does.
    ::testing::AssertionResult start();
    // Signs the account in and hands the session to a new main window, as after a sign-in.
    ::testing::AssertionResult signIn(CallingClient &client, const QString &email, const QString &password);
    QString mediaOutput() const { return m_media.output(); }

private:
    QTemporaryDir m_directory;
    TestCa m_authority;
    LocalMediaService m_media;
    ChatService m_chat;
    SessionEnvironment m_environment;
};

// The middle of the window is covered by a picture, not the scene's plain background (#333).
bool showsPicture(CallWindow *window);
// Keeps the window's picture as screenshots/<name>.png beside the test program.
void keepScreenshot(CallWindow *window, const QString &name);
