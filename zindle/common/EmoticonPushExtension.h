// Takes the service's emoticon pushes (an IQ set from the server with more emoticons) into
// the process-wide emoticon table and acknowledges them.
#pragma once

#include <QPointer>
#include <QXmppClientExtension.h>

class ServerConnection;

class EmoticonPushExtension : public QXmppClientExtension
{
    Q_OBJECT

public:
    explicit EmoticonPushExtension(ServerConnection *session);
    ~EmoticonPushExtension() override;

    bool handleStanza(const QDomElement &stanza) override;

private:
    QPointer<ServerConnection> m_session;
};
