// What the chat page may load: its own resources, the chat style-sheet override, and remote
// images from the service's hosts only; anything else fails. Allowed requests pass the rules of
// the client's shared network access manager and use its cookies.
#pragma once

#include <QNetworkAccessManager>

#include <functional>

class ChatPageNetworkAccess : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using HostCheck = std::function<bool(const QString &host)>;

    explicit ChatPageNetworkAccess(QObject *parent = nullptr);

    // Until this is called no remote host is allowed.
    void setServiceHostCheck(HostCheck isServiceHost);
    bool isAllowed(Operation operation, const QUrl &url) const;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    HostCheck m_isServiceHost;
};
