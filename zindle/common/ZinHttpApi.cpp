#include "ZinHttpApi.h"

ZinHttpApi::ZinHttpApi(QObject *parent)
    : QObject(parent)
{
}

void ZinHttpApi::savePreferences(const QVariantMap &preferences)
{
    m_saveQueue.append(preferences);
}
