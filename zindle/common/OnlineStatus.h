// Whether the machine is online, from Qt's network configuration manager (delivered on the
// GUI thread). Keeps Qt's deprecated bearer API in one place.
#pragma once

#include <QObject>

class QNetworkConfigurationManager;

class OnlineStatus : public QObject
{
    Q_OBJECT

public:
    explicit OnlineStatus(QObject *parent = nullptr);

    bool isOnline() const;
    // Capabilities, online flag and number of known configurations, for the log.
    QString description() const;

signals:
    void onlineStateChanged(bool isOnline);

private:
    QNetworkConfigurationManager *m_manager;
};
