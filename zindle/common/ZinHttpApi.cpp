#include "ZinHttpApi.h"

#include "ServerConnection.h"

ZinHttpApi::ZinHttpApi(ServerConnection *session)
    : QObject(session)
    , m_session(session)
{
}

void ZinHttpApi::savePreferences(const QVariantMap &preferences)
{
    m_saveQueue.append(preferences);
}

void ZinHttpApi::setApiHost(const QString &apiHost)
{
    m_apiBase = QStringLiteral("https://") + apiHost;
}

void ZinHttpApi::reorderTabs(const ConversationList &)
{
    m_reorderRequested = true;
}
