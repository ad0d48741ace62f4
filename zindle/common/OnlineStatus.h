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

    // Before the application starts its threads. Qt's generic back-end would otherwise look at
    // every network interface every 10 s, waking the process and each network access manager
    // however idle; NetworkManager's back-end still tells of changes as they come, and a lost
    // link is found by the XMPP keep-alive. A period the user sets in QT_BEARER_POLL_TIMEOUT stays.
    static void stopInterfacePolls();

    bool isOnline() const;
    // Capabilities, online flag and number of known configurations, for the log.
    QString description() const;

signals:
    void onlineStateChanged(bool isOnline);

private:
    QNetworkConfigurationManager *m_manager;
};
