// Client of the service's HTTP API.
#pragma once

#include "ConversationList.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

class ServerConnection;

class ZinHttpApi : public QObject
{
    Q_OBJECT

public:
    // The session is also the parent.
    explicit ZinHttpApi(ServerConnection *session = nullptr);

    // Queues the user's server-side preferences for the service's save request.
    virtual void savePreferences(const QVariantMap &preferences);

    // Set by the session on every connection, the ids before the API host.
    void setUserId(const QByteArray &userId) { m_userId = userId; }
    void setGroupId(const QByteArray &groupId) { m_groupId = groupId; }
    void setApiHost(const QString &apiHost);
    QString apiBase() const { return m_apiBase; }

public slots:
    // The user rearranged the open conversations; their order is to be stored.
    void reorderTabs(const ConversationList &conversations);

private:
    ServerConnection *m_session;
    QByteArray m_userId;
    QByteArray m_groupId;
    QString m_apiBase;
    QList<QVariantMap> m_saveQueue;
    bool m_reorderRequested = false;
};
