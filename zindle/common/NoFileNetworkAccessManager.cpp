/*
 * Provides the program's shared network access manager, which filters each request before Qt sends
 * it. createRequest passes the request through rewritten, which may swap the URL or add a header,
 * and then has watch attach logging to the reply. Separately, setZindleCookie fills the cookie jar
 * that the manager's requests draw on. The shared instance is made on first use and destroyed with
 * the application object; from then on instance() returns null.
 */
#include "zindle/common/NoFileNetworkAccessManager.h"

#include "zindle/common/HostedService.h"
#include "zindle/common/Settings.h"
#include "zindle/common/StagingCredentials.h"
#include "zindle/common/TlsDiagnostics.h"
#include "zindle/common/Utils.h"
#include "zindle/common/ZinCookieJar.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkCookie>
#include <QUrl>
#include <QNetworkReply>
#include <QtDebug>

namespace {

// Guards the two variables below. It is not recursive, so neither the manager's constructor nor
// its destructor may call instance(): both run with the lock held.
QMutex instanceMutex;
NoFileNetworkAccessManager *sharedInstance = nullptr;
bool shutDown = false;

void destroySharedInstance()
{
    QMutexLocker lock(&instanceMutex);
    delete sharedInstance;
    sharedInstance = nullptr;
    // Keeps a late instance() call from building a new manager that nothing would delete.
    shutDown = true;
}

const QUrl chatStyleSheetUrl(QStringLiteral("local://chat.css"));
// No handler serves this scheme, so the reply fails with "protocol not supported".
const QUrl blockedUrl(QStringLiteral("thisaintnothing://blahblah"));

void logFailedReply(QNetworkReply *reply)
{
    qDebug() << "request failed:" << reply->errorString() << reply->url();
    qDebug() << "reply body:" << reply->readAll();
}

} // namespace

NoFileNetworkAccessManager *NoFileNetworkAccessManager::instance()
{
    QMutexLocker lock(&instanceMutex);
    if (!sharedInstance && !shutDown) {
        sharedInstance = new NoFileNetworkAccessManager;
        // Registered once, with the creation; Qt runs it while the application object is being
        // destroyed.
        qAddPostRoutine(destroySharedInstance);
    }
    return sharedInstance;
}

NoFileNetworkAccessManager::NoFileNetworkAccessManager()
    : m_cookieJar(new ZinCookieJar)
{
    // The manager takes ownership of the jar, so m_cookieJar must not be deleted separately.
    setCookieJar(m_cookieJar);
    qWarning() << "No cache dir";
}

// Works on a copy, so the caller's request keeps its URL while its headers and attributes carry
// over.
QNetworkRequest NoFileNetworkAccessManager::rewritten(const QNetworkRequest &request)
{
    QNetworkRequest rewritten(request);
    QUrl url = rewritten.url();
    if (!Utils::logOptions().stripMessages)
        qDebug() << "request" << url;

    // Must be tested before the local file check: the result is itself a file URL, such as
    // "file:/opt/app/chat.css" for a program in /opt/app, and would otherwise be blocked.
    if (url == chatStyleSheetUrl) {
        url = QUrl(QStringLiteral("file:") + QCoreApplication::applicationDirPath() + QStringLiteral("/chat.css"));
        qDebug() << "redirecting request to" << url;
    } else if (url.scheme() != QLatin1String("qrc") && url.isLocalFile()) {
        qDebug() << "blocking request" << url;
        // The caller still gets a reply object, one that ends in an error, and needs no special
        // case for blocked files.
        url = blockedUrl;
    } else if (url.scheme() == QLatin1String("https") && url.host() == HostedService::stagingWwwHost()) {
        // Added for https on exactly this host, so the credentials go neither to other hosts nor
        // over plain http.
        rewritten.setRawHeader("Authorization", StagingCredentials::authorizationHeader());
    }
    rewritten.setUrl(url);
    return rewritten;
}

void NoFileNetworkAccessManager::watch(QNetworkReply *reply)
{
    // The reply is also the context object, so the connection ends with it and the lambda cannot
    // run on a deleted reply.
    connect(reply, &QNetworkReply::errorOccurred, reply, [reply] { logFailedReply(reply); });
    connect(reply, &QNetworkReply::sslErrors, reply,
            [reply](const QList<QSslError> &errors) { TlsDiagnostics::logSslErrors(*reply, errors); });
}

QNetworkReply *NoFileNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                         QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, rewritten(request), outgoingData);
    watch(reply);
    return reply;
}

void NoFileNetworkAccessManager::setZindleCookie(const QByteArray &token, const QString &webHost,
                                                 const QByteArray &userId)
{
    if (token == m_lastToken)
        return;
    m_lastToken = token;
    // The token is a credential: its length is all the log gets.
    qDebug() << "setting session cookies: token of" << token.size() << "bytes, web host" << webHost
             << "user id" << userId;

    const bool hostedService = Settings::instance()->zindleComConnection()
        || webHost == HostedService::stagingWwwHost();
    // A cookie's domain is a host name: an own server's web host may carry a port.
    const QString domain = hostedService ? HostedService::cookieDomain()
                                         : QUrl(QStringLiteral("https://") + webHost).host();
    // An own server at "myhost:9991" gets these cookies under the domain "myhost".
    const QList<QPair<QByteArray, QByteArray>> values{
        {"auth-token", token}, {"auth-uid", userId}, {"display-mode", "minimal"}};
    for (const auto &value : values) {
        QNetworkCookie cookie(value.first, value.second);
        cookie.setDomain(domain);
        cookie.setPath(QStringLiteral("/"));
        // Sent over https only; the next flag hides the cookie from page scripts.
        cookie.setSecure(true);
        cookie.setHttpOnly(true);
        m_cookieJar->insertCookie(cookie);
    }
}
