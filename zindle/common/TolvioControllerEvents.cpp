// The engine's events as the controller's signals, and publishing in a scope. Event records
// live only during the callback: what is needed is copied before the work moves to the
// controller's thread.
#include "zindle/common/TlvText.h"
#include "zindle/common/TolvioControllerPrivate.h"

#include <QImage>
#include <QtDebug>

namespace {

// Holds only values of its own, so a lambda that runs after the callback has returned can carry
// it. onUserState fills it by position: a field added or moved here has to be matched there.
struct UserState {
    QString label;
    QString scope;
    qint64 userId;
    bool audio;
    bool video;
    bool screen;
    QString videoSink;
    QString screenSink;
    QByteArray mediaType;
};

// Common body of the two callbacks below, whose events share one record type. The label serves
// only the log, to tell which of them came in.
void onUserState(void *opaque, const char *label, const TLVUserStateChangedEvent *event)
{
    const UserState state{QString::fromLatin1(label),
                          fromTlvString(event->scopeId),
                          event->userId,
                          event->audioPublished,
                          event->videoPublished,
                          event->screenPublished,
                          fromTlvString(event->videoSinkId),
                          fromTlvString(event->screenSinkId),
                          fromTlvString(event->mediaType).toUtf8()};
    // The state is captured by value: the work may be queued, and a reference into this frame
    // would dangle by then.
    TolvioControllerPrivate::onControllerThread(opaque, [state](TolvioControllerPrivate &d) {
        qDebug() << state.label << "scope" << state.scope << "video sink" << state.videoSink << "video" << state.video
                 << "screen" << state.screen << "screen sink" << state.screenSink << "audio" << state.audio
                 << "media type" << state.mediaType;
        // An empty media type counts as the webcam, just as "video" does. With "screen" the kind
        // becomes ScreenStream and the sink the screen's; with "audio" only the kind changes, and
        // the video sink still goes out.
        TolvioController::Media kind = TolvioController::WebcamStream;
        QString sink = state.videoSink;
        if (state.mediaType == "audio") {
            qDebug() << "it's a mic";
            kind = TolvioController::MicStream;
        } else if (state.mediaType == "screen") {
            kind = TolvioController::ScreenStream;
            sink = state.screenSink;
        } else if (!state.mediaType.isEmpty() && state.mediaType != "video") {
            // A media type outside these is logged and dropped, so no listener gets a kind that
            // does not fit it.
            qWarning() << "unknown media type" << state.mediaType;
            return;
        }
        // All three published flags go out whatever the kind. The JID is looked up here and not in
        // the callback, because userJid belongs to state that only the controller's thread may
        // touch.
        emit d.q->userEvent(state.scope, sink, d.userJid(state.userId), state.audio, state.video, state.screen, kind);
    });
}

void onUserEvent(void *opaque, const TLVUserStateChangedEvent *event)
{
    onUserState(opaque, "onUserEvent", event);
}

void onMediaStreamEvent(void *opaque, const TLVUserStateChangedEvent *event)
{
    onUserState(opaque, "onMediaStreamEvent", event);
}

// The error and the reconnect flag go only to the log, written here while the event is still
// valid. The signal carries neither, so the lambda has nothing to capture.
void onConnectionLost(void *opaque, const TLVConnectionLostEvent *event)
{
    qDebug() << "connection lost:" << event->errCode << fromTlvString(event->errMessage) << "will reconnect"
             << event->willReconnect;
    TolvioControllerPrivate::onControllerThread(opaque, [](TolvioControllerPrivate &d) { emit d.q->connectionLost(); });
}

void onSessionReconnected(void *opaque, const TLVSessionReconnectedEvent *event)
{
    const QString scope = fromTlvString(event->scopeId);
    TolvioControllerPrivate::onControllerThread(opaque,
                                                [scope](TolvioControllerPrivate &d) { d.onSessionReconnected(scope); });
}

void onMicActivity(void *opaque, const TLVMicActivityEvent *event)
{
    const int level = event->activity;
    TolvioControllerPrivate::onControllerThread(opaque,
                                                [level](TolvioControllerPrivate &d) { emit d.q->micActivity(level); });
}

void onSpeechActivity(void *opaque, const TLVSpeechActivityEvent *event)
{
    // Each array is bounded by its own count, as the speakers and the measured levels need not be
    // the same users.
    QList<qint64> speakers;
    for (uint32_t i = 0; i < event->activeSpeakersCount; ++i)
        speakers << event->activeSpeakers[i];
    QList<QPair<qint64, int>> levels;
    for (uint32_t i = 0; i < event->speechActivityCount; ++i)
        levels << qMakePair(event->speechActivity[i].userId, static_cast<int>(event->speechActivity[i].activity));
    TolvioControllerPrivate::onControllerThread(opaque, [speakers, levels](TolvioControllerPrivate &d) {
        // -1 stands for nobody.
        QStringList active;
        for (qint64 userId : speakers) {
            if (userId != -1)
                active << d.userJid(userId);
        }
        // insert replaces, so of two levels for the same JID the later one stays. Speakers 7 and
        // -1 with levels (7, 40) and (-1, 0) give one active JID and one level, 40.
        QMap<QString, int> levelByJid;
        for (const auto &level : levels) {
            if (level.first != -1)
                levelByJid.insert(d.userJid(level.first), level.second);
        }
        emit d.q->speechActivity(active, levelByJid);
    });
}

// What changed is not read from the event: all three kinds of device are queried again.
void onDeviceListChanged(void *opaque, const TLVDeviceListChangedEvent *)
{
    TolvioControllerPrivate::onControllerThread(opaque, [](TolvioControllerPrivate &d) {
        d.q->querySpeakers();
        d.q->queryMicrophones();
        d.q->queryWebcams();
    });
}

void onMediaStats(void *, const TLVMediaStatsEvent *event)
{
    qDebug() << "media stats" << fromTlvString(event->mediaType) << "fraction loss" << event->fractionLoss;
}

void onMessageEvent(void *, const TLVMessageEvent *event)
{
    qDebug() << "message from user" << event->srcUserId << "in" << fromTlvString(event->scopeId) << ":"
             << fromTlvString(event->data);
}

void onMediaIssue(void *, const TLVMediaIssueEvent *event)
{
    qDebug() << "media issue active" << event->isActive << "code" << event->issueCode << "media"
             << fromTlvString(event->mediaType) << fromTlvString(event->message) << "scope"
             << fromTlvString(event->scopeId);
}

void onMediaInterrupt(void *, const TLVMediaInterruptEvent *event)
{
    qDebug() << "media interrupted" << event->flag << fromTlvString(event->text);
}

// Answers both publish and unpublish. A failure is only logged: the controller's record of what is
// published stays as publishOrUnpublish set it, so media still marked there is asked for again
// after a reconnection.
void onPublished(void *, const TLVError *error)
{
    if (tlv_no_error(error))
        qDebug() << "published something";
    else
        qDebug() << "publishing failed:" << fromTlvString(error->message);
}

// Must not use its opaque argument, since the calls that pass this callback give null.
void onSpeechMonitoring(void *, const TLVError *error)
{
    if (tlv_no_error(error))
        qDebug() << "monitor speech";
    else
        qDebug() << "speech monitoring failed:" << fromTlvString(error->message) << error->code;
}

void onScreens(void *opaque, const TLVError *error, const TLVScreenCaptureSource *sources, unsigned int count)
{
    // On an error no screenResults signal follows, not even one with an empty list.
    if (!tlv_no_error(error)) {
        qDebug() << "no screen sources:" << fromTlvString(error->message);
        return;
    }
    QVariantList screens;
    for (unsigned int i = 0; i < count; ++i) {
        const TLVScreenCaptureSource &source = sources[i];
        QImage image;
        // Without image data, or with data Qt cannot decode, the image stays null and the source
        // is listed all the same. Decoding makes pixels of our own, so the engine's buffer is not
        // needed afterwards.
        if (source.imageData)
            image.loadFromData(source.imageData, static_cast<int>(source.imageLength));
        screens << QVariantMap{{QStringLiteral("id"), fromTlvString(source.id)},
                               {QStringLiteral("title"), fromTlvString(source.title)},
                               {QStringLiteral("image"), image}};
    }
    qDebug() << "screen sources" << screens.size();
    TolvioControllerPrivate::onControllerThread(opaque,
                                                [screens](TolvioControllerPrivate &d) { emit d.q->screenResults(screens); });
}

} // namespace

// The opaque value is the TolvioController itself, not its private part: that is what
// onControllerThread is given by each callback that hands work over.
TLVServiceListener tolvioServiceListener(TolvioController *controller)
{
    // The braces zero the record, so a callback not assigned below is null and not a stray
    // pointer.
    TLVServiceListener listener{};
    listener.opaque = controller;
    listener.onConnectionLost = &onConnectionLost;
    listener.onSessionReconnected = &onSessionReconnected;
    listener.onUserEvent = &onUserEvent;
    listener.onMediaStreamEvent = &onMediaStreamEvent;
    listener.onMicActivity = &onMicActivity;
    listener.onSpeechActivity = &onSpeechActivity;
    listener.onDeviceListChanged = &onDeviceListChanged;
    listener.onMediaStats = &onMediaStats;
    listener.onMessage = &onMessageEvent;
    listener.onMediaIssue = &onMediaIssue;
    listener.onMediaStreamFailure = &onMediaInterrupt;
    return listener;
}

// The reverse of the mapping in onUserState; the texts in both places have to agree.
QString tolvioMediaType(TolvioController::Media kind)
{
    switch (kind) {
    case TolvioController::MicStream:
        return QStringLiteral("audio");
    case TolvioController::WebcamStream:
        return QStringLiteral("video");
    default:
        return QStringLiteral("screen");
    }
}

// Notes the wish first, then passes it to the engine. The note is what onSessionReconnected goes
// by, so it is made even when the engine has not started and the call ends early.
void TolvioControllerPrivate::publishOrUnpublish(const QString &scope, TolvioController::Media kind, bool publish,
                                                 const QString &windowId)
{
    // The first use of a scope creates its entry with everything off. Unpublishing clears a flag
    // but keeps the entry.
    Published &media = published[scope];
    if (kind == TolvioController::MicStream) {
        media.mic = publish;
    } else if (kind == TolvioController::WebcamStream) {
        media.webcam = publish;
    } else {
        media.screen = publish;
        // Unpublishing comes with an empty id, so the window chosen earlier is forgotten along
        // with the flag.
        media.screenWindowId = windowId;
    }
    if (!engineStarted(publish ? "publish" : "unpublish"))
        return;
    const TLVString scopeId = toTlvString(scope);
    const TLVString mediaType = toTlvString(tolvioMediaType(kind));
    if (!publish) {
        engine->unpublish(&onPublished, platformHandle, q, &scopeId, &mediaType);
    } else if (windowId.isEmpty()) {
        // Null options cover the microphone, the webcam and a screen without a chosen source. Only
        // a window id brings an options record.
        engine->publish(&onPublished, platformHandle, q, &scopeId, &mediaType, nullptr);
    } else {
        TLVMediaPublishOptions options{};
        options.windowId = toTlvString(windowId);
        options.nativeWidth = 1280;
        engine->publish(&onPublished, platformHandle, q, &scopeId, &mediaType, &options);
    }
}

void TolvioControllerPrivate::onSessionReconnected(const QString &scope)
{
    qDebug() << "session reconnected" << scope;
    // What the user had switched off stays off.
    const Published media = published.value(scope);
    // This works on a copy, because publishOrUnpublish writes to the same hash entry. With mic and
    // screen on and window id "w1", the engine gets "audio", then "screen" with "w1", and no
    // "video". An unknown scope yields a record with all flags off, so only the signal below
    // follows.
    if (media.mic)
        publishOrUnpublish(scope, TolvioController::MicStream, true);
    if (media.webcam)
        publishOrUnpublish(scope, TolvioController::WebcamStream, true);
    if (media.screen)
        publishOrUnpublish(scope, TolvioController::ScreenStream, true, media.screenWindowId);
    emit q->reconnect(scope);
}

void TolvioController::publish(const QString &scope, Media kind)
{
    d->publishOrUnpublish(scope, kind, true);
}

void TolvioController::unpublish(const QString &scope, Media kind)
{
    d->publishOrUnpublish(scope, kind, false);
}

// An empty window id makes this the same as publish with ScreenStream.
void TolvioController::publishScreen(const QString &scope, const QString &windowId)
{
    d->publishOrUnpublish(scope, ScreenStream, true, windowId);
}

// The answer comes through onScreens as screenResults. If the engine has not started, neither the
// call nor the signal happens.
void TolvioController::queryScreens(int nativeWidth)
{
    if (d->engineStarted("screen list"))
        d->engine->getScreenCaptureSources(&onScreens, d->platformHandle, this, nativeWidth);
}

// The callback here only reports whether monitoring was switched on. The speech itself arrives
// through onSpeechActivity of the service listener.
void TolvioController::startSpeechSignals(const QString &scope)
{
    if (!d->engineStarted("speech monitoring"))
        return;
    const TLVString scopeId = toTlvString(scope);
    d->engine->monitorSpeechActivity(&onSpeechMonitoring, d->platformHandle, nullptr, &scopeId, true);
}

void TolvioController::stopSpeechSignals(const QString &scope)
{
    if (!d->engineStarted("speech monitoring"))
        return;
    const TLVString scopeId = toTlvString(scope);
    d->engine->monitorSpeechActivity(&onSpeechMonitoring, d->platformHandle, nullptr, &scopeId, false);
}
