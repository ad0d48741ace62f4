// Client of the service's HTTP API: file uploads into a conversation (announced afterwards
// with an XMPP notice), the server-side preferences, the auto-join order and call ratings,
// each a multipart POST carrying the API token. The token comes over XMPP; requests made
// without a valid one wait in their queues until the next token arrives.
#pragma once

#include "zindle/common/conversations/ConversationList.h"
#include "zindle/common/PendingIqs.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QXmppElement.h>
#include <QXmppIq.h>

class QHttpMultiPart;
class QIODevice;
class QNetworkReply;
class ServerConnection;

class ZinHttpApi : public QObject
{
    Q_OBJECT

public:
    // The session is also the parent.
    explicit ZinHttpApi(ServerConnection *session = nullptr);
    ~ZinHttpApi() override;

    // Uploads the device's content as fileName into the conversation jid; the progress receiver
    // (may be null or vanish) gets uploadProgressUpdate(qint64,qint64) calls.
    void uploadFile(const QString &description, QIODevice *device, const QString &fileName, const QString &jid,
                    QObject *progressReceiver);
    // Queues the user's server-side preferences for the service's save request.
    virtual void savePreferences(const QVariantMap &preferences);
    // A rating of 0 sends nothing; an empty text sends only the rating.
    void submitVideoFeedback(int rating, const QString &text);
    // cookieReady follows once the session cookies hold a valid token.
    void requestCookie();
    // Takes a new token from its element (text and "expiration", seconds since 1970 UTC).
    void parseAuthTokenElement(const QXmppElement &tokenElement);

    // Set by the session on every connection, the ids before the API host.
    void setUserId(const QByteArray &userId) { m_userId = userId; }
    void setGroupId(const QByteArray &groupId) { m_groupId = groupId; }
    void setApiHost(const QString &apiHost);
    QString apiBase() const { return m_apiBase; }
    bool isTokenExpired() const;
    QDateTime tokenExpiration() const { return m_tokenExpiration; }
    // The open conversations as maps of "name" and "jid", in tab order, without the search tab.
    QVariantList autoJoinList() const;

public slots:
    // The user rearranged the open conversations; their order is to be stored.
    void reorderTabs(const ConversationList &conversations);
    void onIqReceived(const QXmppIq &iq);
    // Announces a finished upload in its conversation.
    void onFileUploaded();

signals:
    void cookieReady();
    // The upload into jid failed; no notice was sent.
    void uploadFailed(const QString &jid, const QString &errorText);

private:
    struct UploadRequest {
        QIODevice *device = nullptr;
        QPointer<QObject> progressReceiver;
        QString fileName;
        QString jid;
        QString description;
    };

    void requestAuthToken();
    void processUploadRequests();
    void processSaveRequests();
    void processReorderRequests();
    void postVideoFeedback();
    void postJson(const QVariantMap &preferences, const char *logText);
    QHttpMultiPart *createMultiPart() const;
    QNetworkReply *post(const QString &path, QHttpMultiPart *multiPart) const;
    QString fileUploadedId(QNetworkReply *reply, QString *errorText) const;
    void sendUploadNotice(const QString &jid, const QString &fileId);

    ServerConnection *m_session;
    QDateTime m_tokenExpiration;
    QByteArray m_token;
    QByteArray m_userId;
    QByteArray m_groupId;
    QList<UploadRequest> m_uploadQueue; // owns the devices until they are sent
    QList<QVariantMap> m_saveQueue;
    bool m_reorderRequested = false;
    QString m_apiBase;
    int m_noticeCounter = 0;
    bool m_cookieRequested = false;
    int m_feedbackRating = 0;
    QString m_feedbackText;
    PendingIqs m_authRequests;
};
