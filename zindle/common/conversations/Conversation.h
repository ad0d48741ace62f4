// Base of every conversation shown as one chat page: a room or a one-to-one chat, identified
// by the bare JID of the room or the peer. Created with its session as Qt parent; the tab
// page that shows it takes it over.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class ServerConnection;

class Conversation : public QObject
{
    Q_OBJECT

public:
    Conversation(const QString &jid, ServerConnection *serverConnection);

    QString jid() const { return m_jid; }
    // The name the user sees for the conversation.
    virtual QString name() const = 0;
    QPointer<ServerConnection> serverConnection() const { return m_serverConnection; }

private:
    const QString m_jid;
    QPointer<ServerConnection> m_serverConnection;
};
