// Client of the service's HTTP API.
#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

class ZinHttpApi : public QObject
{
    Q_OBJECT

public:
    explicit ZinHttpApi(QObject *parent = nullptr);

    // Queues the user's server-side preferences for the service's save request.
    virtual void savePreferences(const QVariantMap &preferences);

private:
    QList<QVariantMap> m_saveQueue;
};
