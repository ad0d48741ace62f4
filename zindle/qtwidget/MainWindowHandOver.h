// Where the sign-in dialog hands a loaded session: the signed-in window of the client.
#pragma once

class QWidget;
class ServerConnection;

// Shows the window of the signed-in session and makes it the window a second start brings forward.
void showMainWindow(ServerConnection *connection);
// The signed-in windows that end with the desktop session.
bool isMainWindow(const QWidget *widget);
