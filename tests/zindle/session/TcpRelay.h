#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback TCP relay in front of the chat service: the client keeps one address while the
// service behind it stops, restarts on another port, or goes silent. Frozen, it holds every
// byte in both directions (a link that is up but dead) until thawed.
class TcpRelay : public QObject
{
    Q_OBJECT

public:
    explicit TcpRelay(QObject *parent = nullptr);
    ~TcpRelay() override;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    void setTarget(quint16 targetPort) { m_targetPort = targetPort; }
    void setFrozen(bool frozen);
    // The service's next `bytes` bytes reach the client in one write once they all came; what
    // follows is held until released. The client then has a stanza whole and the start of the
    // next one in a single read.
    void passToClientsThenHold(qint64 bytes);
    void releaseToClients();
    qint64 heldForClients() const;

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> service;
        QByteArray heldForService;
        QByteArray heldForClient;
    };

    void onNewConnection();
    void pass(Link *link);
    void close(Link *link);

    QTcpServer m_server;
    quint16 m_targetPort = 0;
    bool m_frozen = false;
    qint64 m_clientAllowance = -1;  // bytes still to pass to the clients; -1: no limit
    QList<Link *> m_links;
};
