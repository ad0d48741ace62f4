// The client's media controller as the session sees it: made by ServerConnection on first
// use and told the account's identifiers. The calls themselves come with the media engine.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QXmppClient.h>

class TolvioController : public QObject
{
    Q_OBJECT

public:
    explicit TolvioController(QObject *parent = nullptr);

    void setXmppClient(QXmppClient *client);
    // Does nothing when the id is the one already set.
    void setApplicationId(qint64 applicationId);
    void setGroupId(const QByteArray &groupId);
    void setDomain(const QString &domain);
    // No hang-up goes to JIDs of this host.
    void setMucHost(const QString &mucHost);

    QXmppClient *xmppClient() const { return m_client; }
    qint64 applicationId() const { return m_applicationId; }
    QByteArray groupId() const { return m_groupId; }
    QString domain() const { return m_domain; }
    QString mucHost() const { return m_mucHost; }

private:
    QPointer<QXmppClient> m_client;
    qint64 m_applicationId = 0;
    QByteArray m_groupId;
    QString m_domain;
    QString m_mucHost;
};
