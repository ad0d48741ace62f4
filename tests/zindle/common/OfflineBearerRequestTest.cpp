// Web requests while Qt's generic bearer takes the machine for offline, as it does on a machine
// without NetworkManager that started with no network: run in a network namespace of its own
// whose one interface is the loopback, holding one more address ($OFFLINE_TEST_HOST) that is no
// loopback address. With the interface polls stopped, as the client stops them, Qt keeps that
// view; the client's network access manager makes its requests all the same.
#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/OnlineStatus.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// Answers every request on the address with a fixed body, then closes.
class FixedAnswer : public QTcpServer
{
public:
    static constexpr const char *body = "avatar";

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            m_request += socket->readAll();
            if (!m_request.contains("\r\n\r\n"))
                return;
            socket->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: ") + QByteArray::number(qstrlen(body))
                          + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }

private:
    static inline QByteArray m_request;
};

TEST(OfflineBearerRequestTest, TheClientsRequestsAreMadeThoughQtTakesTheMachineForOffline)
{
    const QString host = qEnvironmentVariable("OFFLINE_TEST_HOST");
    ASSERT_FALSE(host.isEmpty()) << "run by ctest, inside its network namespace";
    OnlineStatus::stopInterfacePolls();
    OnlineStatus status;
    ASSERT_FALSE(status.isOnline()) << status.description().toStdString();

    FixedAnswer server;
    ASSERT_TRUE(server.listen(QHostAddress(host))) << server.errorString().toStdString();
    const QUrl url(QStringLiteral("http://%1:%2/avatar.png").arg(host).arg(server.serverPort()));
    QNetworkReply *reply = NoFileNetworkAccessManager::instance()->get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), QByteArray(FixedAnswer::body));
    EXPECT_FALSE(status.isOnline()) << "Qt still takes the machine for offline";
    reply->deleteLater();
}

} // namespace
