// Call signalling and media credentials: call elements to the peer, the credentials request
// to the service, and the connection to the scope the credentials name.
#include "zindle/common/ServiceNamespaces.h"
#include "zindle/common/TlvText.h"
#include "zindle/common/TolvioControllerPrivate.h"

#include <QXmppMessage.h>
#include <QXmppUtils.h>
#include <QtDebug>

namespace {

struct ConnectRecord : TolvioRequestRecords::Record {
    ConnectRecord(TolvioController *controller, const TolvioIq &iq) : controller(controller), iq(iq) {}
    TolvioController *controller;
    TolvioIq iq;
};

void onConnect(void *opaque, const TLVError *error)
{
    const std::unique_ptr<ConnectRecord> record = TolvioControllerPrivate::takeRecord<ConnectRecord>(opaque);
    const TolvioIq iq = record->iq;
    if (tlv_no_error(error)) {
        TolvioControllerPrivate::onControllerThread(record->controller,
                                                    [iq](TolvioControllerPrivate &d) { d.onConnected(iq); });
    } else {
        const QString message = fromTlvString(error->message);
        TolvioControllerPrivate::onControllerThread(
            record->controller, [iq, message](TolvioControllerPrivate &d) { d.onConnectFailed(iq, message); });
    }
}

void onDisconnect(void *, const TLVError *error)
{
    if (tlv_no_error(error))
        qDebug() << "disconnected successfully";
    else
        qDebug() << "error disconnecting" << fromTlvString(error->message);
}

TLVConnectionDescriptor connectionDescriptor(const TolvioIq &iq)
{
    TLVConnectionDescriptor descriptor{};
    descriptor.scopeId = toTlvString(iq.scopeId());
    descriptor.autopublishVideo = false;
    descriptor.autopublishAudio = false;
    descriptor.videoStream = {640, 480, 30, true};
    descriptor.authDetails.userId = iq.userId();
    descriptor.authDetails.expires = iq.expires();
    descriptor.authDetails.salt = toTlvString(iq.salt());
    descriptor.authDetails.signature = toTlvString(iq.signature());
    return descriptor;
}

} // namespace

void TolvioControllerPrivate::sendCallElement(const QString &jid, const QString &action)
{
    QXmppElement child;
    child.setTagName(action);
    QXmppElement x;
    x.setTagName(QStringLiteral("x"));
    x.setAttribute(QStringLiteral("xmlns"), ServiceNamespaces::call());
    x.appendChild(child);
    QXmppMessage message;
    message.setTo(jid);
    message.setType(QXmppMessage::Chat);
    message.setExtensions({x});
    client->sendPacket(message);
}

void TolvioControllerPrivate::connectToScope(const TolvioIq &iq)
{
    // Salt and signature are secrets of the call: never logged.
    qDebug() << "call info received from" << iq.from() << "user id" << iq.userId() << "expires" << iq.expires()
             << "scope" << iq.scopeId();
    emit q->callInfo(iq.from(), iq.scopeId());
    if (!engineStarted("connect")) {
        onConnectFailed(iq, QObject::tr("The media engine is not running."));
        return;
    }
    const TLVConnectionDescriptor descriptor = connectionDescriptor(iq);
    engine->connect(&onConnect, platformHandle, requestRecords.make<ConnectRecord>(q, iq), &descriptor);
}

void TolvioControllerPrivate::onConnected(const TolvioIq &iq)
{
    qDebug() << "connection made" << iq.scopeId() << iq.from();
    q->publish(iq.scopeId(), TolvioController::MicStream);
    if (callInfoVideo.take(iq.id()))
        q->publish(iq.scopeId(), TolvioController::WebcamStream);
    emit q->callPlaced(iq.from(), iq.scopeId());
}

void TolvioControllerPrivate::onConnectFailed(const TolvioIq &iq, const QString &message)
{
    qDebug() << "error connecting to" << iq.scopeId() << message;
    callInfoVideo.remove(iq.id());
    emit q->errorConnecting(message);
}

void TolvioController::setXmppClient(QXmppClient *client)
{
    auto *extension = new TolvioExtension;
    client->addExtension(extension);
    d->extension = extension;
    d->client = client;
    connect(extension, &TolvioExtension::callInfoReceived, this, &TolvioController::onCallInfoReceived);
}

void TolvioController::placeCall(const QString &jid, bool video)
{
    if (!d->client)
        return;
    d->sendCallElement(jid, QStringLiteral("call"));
    requestCallInfo(jid, video);
}

void TolvioController::acceptCall(const QString &jid, bool video)
{
    if (!d->client) {
        qWarning() << "client not set";
        return;
    }
    d->sendCallElement(jid, QStringLiteral("accept"));
    requestCallInfo(jid, video);
}

void TolvioController::declineCall(const QString &jid)
{
    if (d->client)
        d->sendCallElement(jid, QStringLiteral("decline"));
}

void TolvioController::sendHangupStanza(const QString &jid)
{
    if (QXmppUtils::jidToDomain(jid) == d->mucHost) {
        qDebug() << jid << "is a chatroom, not hanging up";
        return;
    }
    if (d->client)
        d->sendCallElement(jid, QStringLiteral("hangup"));
}

void TolvioController::requestCallInfo(const QString &jid, bool video)
{
    if (!d->client || !d->extension)
        return;
    TolvioIq request;
    request.setTo(jid);
    if (!d->client->sendPacket(request))
        return;
    d->extension->expectAnswer(request.id(), jid);
    d->callInfoVideo.insert(request.id(), video);
}

void TolvioController::onCallInfoReceived(const TolvioIq &iq)
{
    d->connectToScope(iq);
}

void TolvioController::disconnectCall(const QString &scope, const QString &jid)
{
    Q_UNUSED(jid)
    qDebug() << "leaving scope" << scope << "asked by" << sender();
    d->published.remove(scope);
    if (!d->engineStarted("disconnect"))
        return;
    const TLVString scopeId = toTlvString(scope);
    d->engine->disconnect(&onDisconnect, d->platformHandle, this, &scopeId);
}
