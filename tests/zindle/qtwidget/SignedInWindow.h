#pragma once

#include "tests/zindle/qtwidget/FakeCallManager.h"
#include "tests/zindle/session/ServiceWithApi.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QPointer>

#include <memory>

extern const QString aliceBareJid;
extern const QString bobBareJid;
extern const QString carolBareJid;

// Alice signed in to the program's chat service, her session handed to a main window whose
// call flow is a double; closing windows never ends the test's application.
class SignedInWindow : public ServiceWithApiTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<ServerConnection> alice;
    QPointer<FakeCallManager> calls;
    QPointer<ZinMainWindow> window;
};
