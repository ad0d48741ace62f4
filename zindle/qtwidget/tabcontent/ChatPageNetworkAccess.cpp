/*
 * Gates every load of a chat page. A request passes createRequest, which finds the asking page
 * through its frame, and isAllowed decides by operation, scheme and, for http and https, the host
 * check stored for that page. What passes is rewritten and watched by NoFileNetworkAccessManager;
 * what does not is swapped for a request that fails, so the page still gets a reply object.
 */
#include "zindle/qtwidget/tabcontent/ChatPageNetworkAccess.h"

#include "zindle/common/NoFileNetworkAccessManager.h"

#include <QCoreApplication>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QWebFrame>
#include <QWebPage>
#include <QtDebug>

namespace {

// The engine names the frame a request is made for.
const QWebPage *pageAsking(const QNetworkRequest &request)
{
    const auto *frame = qobject_cast<QWebFrame *>(request.originatingObject());
    return frame ? frame->page() : nullptr;
}

} // namespace

ChatPageNetworkAccess *ChatPageNetworkAccess::instance()
{
    // The application owns the manager; the QPointer turns null when it is deleted, so no stale
    // pointer is handed out.
    static QPointer<ChatPageNetworkAccess> shared;
    if (!shared)
        shared = new ChatPageNetworkAccess(QCoreApplication::instance());
    return shared;
}

ChatPageNetworkAccess::ChatPageNetworkAccess(QObject *parent)
    : QNetworkAccessManager(parent)
{
    // setCookieJar makes this manager the jar's parent, so without handing it back the jar would
    // be deleted along with this manager.
    if (NoFileNetworkAccessManager *shared = NoFileNetworkAccessManager::instance()) {
        QNetworkCookieJar *cookies = shared->cookieJar();
        setCookieJar(cookies);
        // Shared: the jar stays the shared manager's.
        cookies->setParent(shared);
    }
}

void ChatPageNetworkAccess::setServiceHostCheck(const QWebPage *page, HostCheck isServiceHost)
{
    // Connected once per page, however often its check is replaced. Dropping the entry keeps a
    // later page at the same address from inheriting an old check.
    if (!m_hostChecks.contains(page))
        connect(page, &QObject::destroyed, this, [this, page] { m_hostChecks.remove(page); });
    m_hostChecks.insert(page, std::move(isServiceHost));
}

bool ChatPageNetworkAccess::isAllowed(Operation operation, const QUrl &url, const QWebPage *page) const
{
    if (operation != GetOperation)
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("qrc"))
        return true;
    if (url == QUrl(QStringLiteral("local://chat.css")))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // An unknown or null page yields an empty function, which must be tested before the call
    // because calling it would throw.
    const HostCheck isServiceHost = m_hostChecks.value(page);
    return isServiceHost && isServiceHost(url.host());
}

QNetworkReply *ChatPageNetworkAccess::createRequest(Operation operation, const QNetworkRequest &request,
                                                    QIODevice *outgoingData)
{
    if (isAllowed(operation, request.url(), pageAsking(request))) {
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
