// The client's one network access manager: every HTTP request outside the XMPP session and
// every load of the web views goes through it. It keeps web pages away from local files,
// serves the chat style-sheet override, adds the staging host's credentials and holds the
// service's session cookies.
#pragma once

#include <QNetworkAccessManager>

class ZinCookieJar;

class NoFileNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    // The process-wide manager, made on first use; null once the application has shut down.
    static NoFileNetworkAccessManager *instance();

    // Replaces the service's session cookies (auth-token, auth-uid, display-mode) unless the
    // token is the one already set.
    void setZindleCookie(const QByteArray &token, const QString &webHost, const QByteArray &userId);

    ZinCookieJar *zinCookieJar() const { return m_cookieJar; }

    // The rules every request of the client passes (also those of managers that share this
    // one's cookie jar): the chat style-sheet override, no local files, staging credentials.
    static QNetworkRequest rewritten(const QNetworkRequest &request);
    // Logs the reply's failure and TLS errors.
    static void watch(QNetworkReply *reply);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    NoFileNetworkAccessManager();

    ZinCookieJar *m_cookieJar;
    QByteArray m_lastToken;
};
