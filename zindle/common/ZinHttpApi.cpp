#include "zindle/common/ZinHttpApi.h"

#include "zindle/common/JsonCodec.h"
#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/QueryIq.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/ServiceNamespaces.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/xmpp/ZinXmppElements.h"

#include <QDomDocument>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QXmppMessage.h>
#include <QXmppUtils.h>
#include <QtDebug>

namespace {

const QString uploadPath = QStringLiteral("/api/upload_file");
const QString savePreferencesPath = QStringLiteral("/api/save_preferences");
const QString videoFeedbackPath = QStringLiteral("/api/submit_video_feedback");
// A token whose expiry lies in the past (a wrong local clock) is used this long from now.
const int pastTokenLifetimeSeconds = 12 * 60 * 60;

// A text part of a form; the token's value never reaches the log.
void addFormData(QHttpMultiPart *multiPart, const QString &name, const QByteArray &value)
{
    QHttpPart part;
    const QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(name);
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
    part.setBody(value);
    if (name == QLatin1String("token"))
        qDebug() << "the key is" << disposition << "with" << value.size() << "bytes";
    else
        qDebug() << "the key is" << disposition << value;
    multiPart->append(part);
}

// A quoted header parameter value: no quote, backslash, CR or LF can end it early.
QString quotedParameter(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('"'), QLatin1String("\\\""));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace

ZinHttpApi::ZinHttpApi(ServerConnection *session)
    : QObject(session)
    , m_session(session)
{
    if (session)
        connect(session, &ServerConnection::iqReceived, this, &ZinHttpApi::onIqReceived);
}

ZinHttpApi::~ZinHttpApi()
{
    for (const UploadRequest &request : qAsConst(m_uploadQueue))
        request.device->deleteLater();
}

void ZinHttpApi::setApiHost(const QString &apiHost)
{
    m_apiBase = QStringLiteral("https://") + apiHost;
}

bool ZinHttpApi::isTokenExpired() const
{
    return !m_tokenExpiration.isValid() || m_tokenExpiration < QDateTime::currentDateTime();
}

void ZinHttpApi::uploadFile(const QString &description, QIODevice *device, const QString &fileName,
                            const QString &jid, QObject *progressReceiver)
{
    m_uploadQueue.append({device, progressReceiver, fileName, jid, description});
    if (isTokenExpired())
        requestAuthToken();
    else
        processUploadRequests();
}

void ZinHttpApi::savePreferences(const QVariantMap &preferences)
{
    m_saveQueue.append(preferences);
    if (isTokenExpired())
        requestAuthToken();
    else
        processSaveRequests();
}

void ZinHttpApi::reorderTabs(const ConversationList &)
{
    m_reorderRequested = true;
    if (isTokenExpired())
        requestAuthToken();
    else
        processReorderRequests();
}

void ZinHttpApi::submitVideoFeedback(int rating, const QString &text)
{
    m_feedbackRating = rating;
    m_feedbackText = text;
    if (isTokenExpired())
        requestAuthToken();
    else
        postVideoFeedback();
}

void ZinHttpApi::requestCookie()
{
    if (isTokenExpired()) {
        requestAuthToken();
        m_cookieRequested = true;
    } else {
        emit cookieReady();
    }
}

void ZinHttpApi::requestAuthToken()
{
    if (!m_session)
        return;
    const QString domain = m_session->domain();
    const QueryIq iq(ServiceNamespaces::auth(), domain);
    m_authRequests.add(iq.id(), {domain});
    m_session->sendPacket(iq);
}

void ZinHttpApi::onIqReceived(const QXmppIq &iq)
{
    if (iq.extensions().isEmpty()
        || iq.extensions().first().attribute(QStringLiteral("xmlns")) != ServiceNamespaces::auth())
        return;
    if (m_authRequests.takeResult(iq, "auth token"))
        parseAuthTokenElement(iq.extensions().first().firstChildElement());
}

void ZinHttpApi::parseAuthTokenElement(const QXmppElement &tokenElement)
{
    m_token = tokenElement.value().toLocal8Bit();
    if (m_session)
        NoFileNetworkAccessManager::instance()->setZindleCookie(m_token, m_session->wwwHost(), m_userId);
    qDebug() << "token received:" << m_token.size() << "bytes";

    const QString expirationText = tokenElement.attribute(QStringLiteral("expiration"));
    bool converted = false;
    const qulonglong expiration = expirationText.toULongLong(&converted);
    if (!converted || expiration == 0) {
        qWarning() << "Something is wrong with token's expiration" << expirationText;
        return;
    }
    m_tokenExpiration = QDateTime::fromSecsSinceEpoch(qint64(expiration));
    qDebug() << "token expires" << m_tokenExpiration;
    if (m_tokenExpiration < QDateTime::currentDateTime()) {
        qWarning() << "token already expired. local clock not set?" << m_tokenExpiration;
        m_tokenExpiration = QDateTime::currentDateTime().addSecs(pastTokenLifetimeSeconds);
    }
    processUploadRequests();
    processReorderRequests();
    processSaveRequests();
    postVideoFeedback();
    if (m_cookieRequested) {
        m_cookieRequested = false;
        emit cookieReady();
    }
}

QHttpMultiPart *ZinHttpApi::createMultiPart() const
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormData(multiPart, QStringLiteral("token"), m_token);
    addFormData(multiPart, QStringLiteral("user_id"), m_userId);
    return multiPart;
}

QNetworkReply *ZinHttpApi::post(const QString &path, QHttpMultiPart *multiPart) const
{
    const QNetworkRequest request(QUrl(m_apiBase + path, QUrl::TolerantMode));
    QNetworkReply *reply = NoFileNetworkAccessManager::instance()->post(request, multiPart);
    multiPart->setParent(reply);
    return reply;
}

void ZinHttpApi::processUploadRequests()
{
    while (!m_uploadQueue.isEmpty()) {
        const UploadRequest request = m_uploadQueue.takeFirst();
        qDebug() << "now uploading" << request.fileName << request.description;

        QHttpMultiPart *multiPart = createMultiPart();
        addFormData(multiPart, QStringLiteral("group_id"), m_groupId);
        addFormData(multiPart, QStringLiteral("jid"), request.jid.toUtf8());
        addFormData(multiPart, QStringLiteral("desc"), request.description.toUtf8());
        QHttpPart filePart;
        filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("file; name=\"Filedata\"; filename=") + quotedParameter(request.fileName));
        request.device->open(QIODevice::ReadOnly);
        filePart.setBodyDevice(request.device);
        multiPart->append(filePart);

        QNetworkReply *reply = post(uploadPath, multiPart);
        connect(reply, &QNetworkReply::finished, this, &ZinHttpApi::onFileUploaded);
        request.device->setParent(multiPart);
        reply->setProperty("jid", request.jid);
        if (request.progressReceiver) {
            connect(reply, SIGNAL(uploadProgress(qint64, qint64)), request.progressReceiver,
                    SLOT(uploadProgressUpdate(qint64, qint64)));
            connect(reply, &QNetworkReply::finished, request.progressReceiver, &QObject::deleteLater);
        }
    }
}

QVariantList ZinHttpApi::autoJoinList() const
{
    QVariantList list;
    if (!m_session)
        return list;
    for (const QPointer<Conversation> &conversation : m_session->tabModel()->conversations()) {
        if (!conversation || conversation->jid() == QLatin1String("searchie"))
            continue;
        list.append(QVariantMap{{QStringLiteral("name"), conversation->name()},
                                {QStringLiteral("jid"), conversation->jid()}});
    }
    return list;
}

void ZinHttpApi::postJson(const QVariantMap &preferences, const char *logText)
{
    QVariantMap map = preferences;
    map.insert(QStringLiteral("autoJoin"), autoJoinList());
    const QByteArray json = JsonCodec::writeValue(map);
    QHttpMultiPart *multiPart = createMultiPart();
    addFormData(multiPart, QStringLiteral("group_id"), m_groupId);
    addFormData(multiPart, QStringLiteral("json"), json);
    post(savePreferencesPath, multiPart);
    qCritical() << logText << json;
}

void ZinHttpApi::processSaveRequests()
{
    while (!m_saveQueue.isEmpty())
        postJson(m_saveQueue.takeFirst(), "posted save req");
}

void ZinHttpApi::processReorderRequests()
{
    if (!m_reorderRequested || !m_session || !m_session->tabModel())
        return;
    qDebug() << "set autojoin as:" << autoJoinList();
    postJson(QVariantMap(), "posted reorder");
}

void ZinHttpApi::postVideoFeedback()
{
    if (m_feedbackRating == 0)
        return;
    QHttpMultiPart *multiPart = createMultiPart();
    addFormData(multiPart, QStringLiteral("rating"), QByteArray::number(m_feedbackRating));
    if (!m_feedbackText.isEmpty())
        addFormData(multiPart, QStringLiteral("feedback_text"), m_feedbackText.toUtf8());
    post(videoFeedbackPath, multiPart);
    m_feedbackRating = 0;
    m_feedbackText.clear();
}

void ZinHttpApi::onFileUploaded()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const QString jid = reply->property("jid").toString();
    QString errorText;
    const QString fileId = fileUploadedId(reply, &errorText);
    if (fileId.isEmpty()) {
        qWarning() << "upload into" << jid << "failed:" << errorText;
        emit uploadFailed(jid, errorText);
    } else {
        sendUploadNotice(jid, fileId);
    }
    reply->deleteLater();
}

// The service's id of the uploaded file; empty, with the reason, when the upload failed.
QString ZinHttpApi::fileUploadedId(QNetworkReply *reply, QString *errorText) const
{
    const QByteArray body = reply->readAll();
    if (reply->url() != QUrl(m_apiBase + uploadPath, QUrl::TolerantMode)) {
        qCritical() << "reply for" << reply->url() << "is" << body << reply->errorString();
        *errorText = tr("The upload went to an unexpected address.");
        return QString();
    }
    if (reply->error() != QNetworkReply::NoError) {
        *errorText = reply->errorString();
        return QString();
    }
    QDomDocument document;
    QString parseError;
    if (!document.setContent(body, false, &parseError)) {
        qDebug() << "Error parsing file upload response" << parseError << body << reply->url();
        *errorText = tr("The service's answer to the upload could not be read.");
        return QString();
    }
    qDebug() << "we got this xml" << document.toString();
    const QString fileId = document.elementsByTagName(QStringLiteral("file_id")).item(0).firstChild().nodeValue();
    if (fileId.isEmpty())
        *errorText = tr("The service did not take the file.");
    return fileId;
}

void ZinHttpApi::sendUploadNotice(const QString &jid, const QString &fileId)
{
    if (!m_session)
        return;
    const QString mucHost = m_session->mucHost();
    QXmppMessage message;
    message.setTo(jid);
    message.setId(QStringLiteral("fileupload_") + QString::number(m_noticeCounter++, 36));
    message.setType(QXmppUtils::jidToDomain(jid) == mucHost ? QXmppMessage::GroupChat : QXmppMessage::Chat);

    QXmppElement x = ZinXmppElements::make(QStringLiteral("x"), ServiceNamespaces::roomInfo());
    QXmppElement file;
    file.setTagName(QStringLiteral("file"));
    file.setAttribute(QStringLiteral("id"), fileId);
    x.appendChild(file);
    QXmppElementList extensions{x};
    if (!jid.contains(QLatin1Char('@') + mucHost))
        extensions.append(OneToOne::echoElement());
    message.setExtensions(extensions);

    qDebug() << "sending upload packet" << jid << fileId;
    m_session->sendPacket(message);
}
