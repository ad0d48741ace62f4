/*
 * Opens a new window for the connection, registers it with the running instance, if there is one,
 * and brings it forward; the window's runtime type identifies it later.
 */
#include "zindle/qtwidget/MainWindowHandOver.h"

#include "zindle/qtwidget/SignedInWindow.h"
#include "zindle/qtwidget/SingleInstance.h"

#include <QDebug>

void showMainWindow(ServerConnection *connection)
{
    qDebug() << "signed in, showing the main window";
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
