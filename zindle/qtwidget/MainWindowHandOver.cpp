#include "zindle/qtwidget/MainWindowHandOver.h"

#include "zindle/qtwidget/SignedInWindow.h"
#include "zindle/qtwidget/SingleInstance.h"

void showMainWindow(ServerConnection *connection)
{
    auto *window = new SignedInWindow(connection);
    if (SingleInstance *instance = SingleInstance::current())
        instance->setActivationWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
}

bool isMainWindow(const QWidget *widget)
{
    return qobject_cast<const SignedInWindow *>(widget) != nullptr;
}
