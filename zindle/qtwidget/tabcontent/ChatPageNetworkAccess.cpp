#include "zindle/qtwidget/tabcontent/ChatPageNetworkAccess.h"

#include "zindle/common/NoFileNetworkAccessManager.h"

#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QtDebug>

ChatPageNetworkAccess::ChatPageNetworkAccess(QObject *parent)
    : QNetworkAccessManager(parent)
    , m_isServiceHost([](const QString &) { return false; })
{
    if (NoFileNetworkAccessManager *shared = NoFileNetworkAccessManager::instance()) {
        QNetworkCookieJar *cookies = shared->cookieJar();
        setCookieJar(cookies);
        // Shared: the jar stays the shared manager's.
        cookies->setParent(shared);
    }
}

void ChatPageNetworkAccess::setServiceHostCheck(HostCheck isServiceHost)
{
    m_isServiceHost = std::move(isServiceHost);
}

bool ChatPageNetworkAccess::isAllowed(Operation operation, const QUrl &url) const
{
    if (operation != GetOperation)
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("qrc"))
        return true;
    if (url == QUrl(QStringLiteral("local://chat.css")))
        return true;
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && m_isServiceHost(url.host());
}

QNetworkReply *ChatPageNetworkAccess::createRequest(Operation operation, const QNetworkRequest &request,
                                                    QIODevice *outgoingData)
{
    if (isAllowed(operation, request.url())) {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(
            operation, NoFileNetworkAccessManager::rewritten(request), outgoingData);
        NoFileNetworkAccessManager::watch(reply);
        return reply;
    }
    qDebug() << "chat page may not load" << request.url();
    // A scheme nobody serves: the reply fails at once.
    return QNetworkAccessManager::createRequest(operation, QNetworkRequest(QUrl(QStringLiteral("refused:"))),
                                                outgoingData);
}
