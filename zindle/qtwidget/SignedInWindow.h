// The window a loaded session opens in until the full main window takes its place: it names
// the signed-in account.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class ServerConnection;

class SignedInWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SignedInWindow(ServerConnection *connection);

private:
    void updateText();

    QPointer<ServerConnection> m_connection;
    QLabel *m_label;
};
