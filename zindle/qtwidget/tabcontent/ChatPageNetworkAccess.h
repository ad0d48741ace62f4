// What a chat page may load: its own resources, the chat style-sheet override, and remote
// images from the hosts its check allows only; anything else fails. Allowed requests pass the
// rules of the client's shared network access manager and use its cookies.
//
// Every chat page shares one manager: each manager is woken whenever the system's network
// configuration is looked at, however idle its page. Each page keeps a host check of its own,
// found through the frame that asks.
#pragma once

#include <QHash>
#include <QNetworkAccessManager>

#include <functional>

class QWebPage;

class ChatPageNetworkAccess : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using HostCheck = std::function<bool(const QString &host)>;

    // The manager of the chat pages, made on first use.
    static ChatPageNetworkAccess *instance();

    explicit ChatPageNetworkAccess(QObject *parent = nullptr);

    // The remote hosts page may load from; none until this is called. The check goes with the page.
    void setServiceHostCheck(const QWebPage *page, HostCheck isServiceHost);
    // page: the page that asks; null when none is known, which may load no remote host.
    bool isAllowed(Operation operation, const QUrl &url, const QWebPage *page) const;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QHash<const QWebPage *, HostCheck> m_hostChecks;
};
