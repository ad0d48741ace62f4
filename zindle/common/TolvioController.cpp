#include "zindle/common/TolvioController.h"

#include "zindle/common/AudioDeviceChoice.h"
#include "zindle/common/ExtraAuthority.h"
#include "zindle/common/NativeTolvioEngine.h"
#include "zindle/common/Settings.h"
#include "zindle/common/TlvText.h"
#include "zindle/common/TolvioControllerPrivate.h"
#include "zindle/common/TolvioInterface.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace {

constexpr int noCameraError = 4001;

struct LocalVideoStart : TolvioRequestRecords::Record {
    LocalVideoStart(TolvioController *controller, bool retry) : controller(controller), retry(retry) {}
    TolvioController *controller;
    bool retry;
};

QString errorText(const TLVError *error)
{
    return fromTlvString(error->message);
}

void onInit(void *opaque, const TLVError *error, TLVPlatformHandle platform)
{
    if (!tlv_no_error(error)) {
        qWarning() << "Failed to initialize the Stratel platform, due to: " << errorText(error);
        return;
    }
    TolvioControllerPrivate::onControllerThread(
        opaque, [platform](TolvioControllerPrivate &d) { d.onPlatformResult(platform); });
}

void onListenerAdded(void *, const TLVError *error)
{
    if (tlv_no_error(error))
        qDebug() << "service is listening";
    else
        qWarning() << "failed service listening" << errorText(error);
}

void onVersion(void *opaque, const TLVError *error, const TLVString *text)
{
    QString version;
    if (tlv_no_error(error))
        version = fromTlvString(*text);
    else
        qDebug() << "no engine version:" << errorText(error);
    TolvioControllerPrivate::onControllerThread(opaque,
                                                [version](TolvioControllerPrivate &d) { emit d.q->version(version); });
}

void onProxySet(void *, const TLVError *error)
{
    if (tlv_no_error(error))
        qDebug() << "Tolvio proxy set";
    else
        qDebug() << "error setting Tolvio proxy: " << errorText(error);
}

void onExtraAuthoritySet(void *, const TLVError *error)
{
    if (!tlv_no_error(error))
        qWarning() << "the media engine did not take the extra authority:" << errorText(error);
}

void onApplicationIdSet(void *, const TLVError *error)
{
    if (tlv_no_error(error))
        qDebug() << "app id set";
    else
        qDebug() << "error setting app id:" << errorText(error);
}

DeviceList deviceList(const TLVDevice *devices, unsigned int count)
{
    DeviceList list;
    for (unsigned int i = 0; i < count; ++i)
        list.insert(fromTlvString(devices[i].id), fromTlvString(devices[i].label));
    return list;
}

// The sound server's names the engine writes after a microphone's or speaker's id.
DeviceKeys deviceKeys(const TLVDevice *devices, unsigned int count)
{
    DeviceKeys keys;
    for (unsigned int i = 0; i < count; ++i) {
        const QString key = trailerOfTlvString(devices[i].id);
        if (!key.isEmpty())
            keys.insert(fromTlvString(devices[i].id), key);
    }
    return keys;
}

template <TolvioControllerPrivate::DeviceKind kind>
void onDevices(void *opaque, const TLVError *error, const TLVDevice *devices, unsigned int count)
{
    if (!tlv_no_error(error)) {
        qDebug() << "no device list of kind" << static_cast<int>(kind) << errorText(error);
        return;
    }
    const DeviceList list = deviceList(devices, count);
    const DeviceKeys keys = kind == TolvioControllerPrivate::DeviceKind::Camera ? DeviceKeys() : deviceKeys(devices, count);
    TolvioControllerPrivate::onControllerThread(
        opaque, [list, keys](TolvioControllerPrivate &d) { d.onDeviceList(kind, list, keys); });
}

void onDeviceSet(void *, const TLVError *error)
{
    if (tlv_no_error(error))
        qDebug() << "set device";
    else
        qDebug() << "error setting device:" << errorText(error);
}

void onSpeakerSet(void *opaque, const TLVError *error)
{
    if (!tlv_no_error(error)) {
        qDebug() << "error setting speaker:" << errorText(error);
        return;
    }
    TolvioControllerPrivate::onControllerThread(opaque, [](TolvioControllerPrivate &d) { emit d.q->speakerChanged(); });
}

void onTestSound(void *, const TLVError *error)
{
    if (tlv_no_error(error))
        qDebug() << "test sound played";
    else
        qDebug() << "test sound failed:" << errorText(error) << error->code;
}

void onMicMonitoring(void *, const TLVError *error)
{
    if (tlv_no_error(error))
        qDebug() << "monitor mic";
    else
        qDebug() << "mic monitoring failed:" << errorText(error) << error->code;
}

void onLocalVideoStart(void *opaque, const TLVError *error, const TLVString *sinkId)
{
    const std::unique_ptr<LocalVideoStart> start = TolvioControllerPrivate::takeRecord<LocalVideoStart>(opaque);
    const bool retry = start->retry;
    if (tlv_no_error(error)) {
        const QString sink = fromTlvString(*sinkId);
        TolvioControllerPrivate::onControllerThread(start->controller,
                                                    [sink](TolvioControllerPrivate &d) { d.onLocalVideoStarted(sink); });
    } else {
        const int code = error->code;
        const QString message = errorText(error);
        TolvioControllerPrivate::onControllerThread(start->controller, [code, message, retry](TolvioControllerPrivate &d) {
            d.onLocalVideoFailed(code, message, retry);
        });
    }
}

void onLocalVideoStop(void *opaque, const TLVError *error)
{
    if (!tlv_no_error(error)) {
        qDebug() << "turning off webcam failed:" << errorText(error) << error->code;
        return;
    }
    qDebug() << "turned off webcam";
    TolvioControllerPrivate::onControllerThread(opaque,
                                                [](TolvioControllerPrivate &d) { emit d.q->localVideoStopped(); });
}

} // namespace

TolvioControllerPrivate::TolvioControllerPrivate(TolvioController *q, std::unique_ptr<TolvioEngine> engine)
    : q(q)
    , engine(std::move(engine))
{
}

void TolvioControllerPrivate::onControllerThread(void *controller, std::function<void(TolvioControllerPrivate &)> work)
{
    auto *q = static_cast<TolvioController *>(controller);
    if (QThread::currentThread() == q->thread())
        work(*q->d);
    else
        QMetaObject::invokeMethod(q, [q, work] { work(*q->d); }, Qt::QueuedConnection);
}

bool TolvioControllerPrivate::engineStarted(const char *request) const
{
    if (platformHandle)
        return true;
    qWarning() << "media engine not started:" << request << "not made";
    return false;
}

void TolvioControllerPrivate::start()
{
    TLVInitOptions options{};
    const QString appPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    options.logicLibPath = toTlvString(appPath);
    options.streamerEndpointResolver =
        toTlvString(QStringLiteral("https://%1/resolve_streamer.do").arg(Settings::instance()->mediaResolverHost()));
    qDebug() << "app path" << appPath;
    engine->initPlatform(&onInit, &options, q);
}

void TolvioControllerPrivate::onPlatformResult(TLVPlatformHandle handle)
{
    platformHandle = handle;
    qDebug() << "Retrieved platform handle";
    q->requestVersion();
    setProxy();
    trustExtraAuthority();
    registerListener();
    q->queryWebcams();
    q->queryMicrophones();
    q->querySpeakers();
}

void TolvioControllerPrivate::setProxy()
{
    const Settings *settings = Settings::instance();
    const QString type = settings->proxyType();
    QString scheme;
    QString host;
    int port = 0;
    if (type == QLatin1String("Http")) {
        scheme = QStringLiteral("https");
        host = settings->httpHostname();
        port = settings->httpPort();
        qDebug() << "Setting HTTP proxy, host: " << host << " port: " << port;
    } else if (type == QLatin1String("Socks5")) {
        scheme = QStringLiteral("socks");
        host = settings->socks5Hostname();
        port = settings->socks5Port();
        qDebug() << "Setting SOCKS5 proxy, host: " << host << " port: " << port;
    } else {
        qDebug() << "No proxy to set, doing nothing";
        return;
    }
    const TLVString schemeText = toTlvString(scheme);
    const TLVString hostText = toTlvString(host);
    engine->setProxyServer(&onProxySet, platformHandle, nullptr, &schemeText, &hostText, port);
}

void TolvioControllerPrivate::trustExtraAuthority()
{
    const QString path = extraAuthorityPath();
    if (path.isEmpty())
        return;
    qDebug() << "media engine trusts the extra authority" << path;
    const TLVString key = toTlvString(QStringLiteral("global.service.caBundlePath"));
    const TLVString value = toTlvString(path);
    engine->setProperty(&onExtraAuthoritySet, platformHandle, nullptr, &key, &value);
}

void TolvioControllerPrivate::registerListener()
{
    const TLVServiceListener listener = tolvioServiceListener(q);
    engine->addServiceListener(&onListenerAdded, platformHandle, q, &listener);
}

void TolvioControllerPrivate::onDeviceList(DeviceKind kind, const DeviceList &devices, const DeviceKeys &keys)
{
    if (kind == DeviceKind::Microphone) {
        emit q->microphoneList(devices, keys);
        chooseAudioDevice(kind, devices, keys);
        return;
    }
    if (kind == DeviceKind::Speaker) {
        emit q->speakerList(devices, keys);
        chooseAudioDevice(kind, devices, keys);
        return;
    }
    qDebug() << "emitting" << devices.size() << "webcams" << devices;
    emit q->webcamList(devices);
    if (!webcamSet && !devices.isEmpty()) {
        const QString stored = Settings::instance()->webcam();
        setDevice(kind, devices.contains(stored) ? stored : devices.firstKey());
        webcamSet = true;
    }
    if (!ready) {
        ready = true;
        emit q->nowReady();
    }
    if (localVideoPending && webcamSet) {
        localVideoPending = false;
        startLocalVideo(true);
    }
}

void TolvioControllerPrivate::chooseAudioDevice(DeviceKind kind, const DeviceList &devices, const DeviceKeys &keys)
{
    const bool microphone = kind == DeviceKind::Microphone;
    bool &chosen = microphone ? micSet : speakerSet;
    DeviceList &known = microphone ? knownMicrophones : knownSpeakers;
    DeviceKeys &knownKeys = microphone ? knownMicrophoneKeys : knownSpeakerKeys;
    const bool changed = devices != known || keys != knownKeys;
    known = devices;
    knownKeys = keys;
    if (devices.isEmpty())
        return;
    const AudioDeviceChoice stored = storedAudioDeviceChoice(
        *Settings::instance(), microphone ? QStringLiteral("mic") : QStringLiteral("speaker"));
    // A device chosen by name is followed as the list changes: to its new place, and back to it
    // when it returns. While it is gone the engine keeps it chosen and plays the default; it takes
    // the device back itself as soon as the sound server tells it returned.
    if (chosen && (stored.name.isEmpty() || !changed || isAudioDeviceAway(devices, stored, keys)))
        return;
    const QString found = findAudioDevice(devices, stored, keys);
    setDevice(kind, found.isEmpty() ? devices.firstKey() : found);
    chosen = true;
}

void TolvioControllerPrivate::setDevice(DeviceKind kind, const QString &deviceId)
{
    // Only the camera says whether there is video to show.
    if (kind == DeviceKind::Camera)
        q->setCameraAvailable(!deviceId.isEmpty());
    if (!engineStarted("device choice"))
        return;
    const TLVString id = toTlvString(deviceId);
    if (kind == DeviceKind::Camera)
        engine->setVideoCaptureDevice(&onDeviceSet, platformHandle, nullptr, &id);
    else if (kind == DeviceKind::Microphone)
        engine->setAudioCaptureDevice(&onDeviceSet, platformHandle, nullptr, &id);
    else
        engine->setAudioOutputDevice(&onDeviceSet, platformHandle, nullptr, &id);
}

void TolvioControllerPrivate::startLocalVideo(bool retry)
{
    if (!engineStarted("local video start"))
        return;
    ++localVideoStartsInFlight;
    engine->startLocalVideo(&onLocalVideoStart, platformHandle, requestRecords.make<LocalVideoStart>(q, retry));
}

void TolvioControllerPrivate::onLocalVideoStarted(const QString &sinkId)
{
    --localVideoStartsInFlight;
    if (unstartedLocalVideoRefs == 0) {
        if (!localVideoRefs.contains(sinkId)) {
            qDebug() << "local video started after its reference was dropped: stopping it";
            engine->stopLocalVideo(&onLocalVideoStop, platformHandle, q);
        }
        return;
    }
    --unstartedLocalVideoRefs;
    const int count = ++localVideoRefs[sinkId];
    qDebug() << "reffing" << sinkId << count;
    emit q->localVideoStarted(sinkId);
}

void TolvioControllerPrivate::onLocalVideoFailed(int code, const QString &message, bool retry)
{
    qDebug() << "local video did not start:" << message << code;
    --localVideoStartsInFlight;
    if (code != noCameraError || !retry) {
        // The starts still to be answered serve the other references.
        if (unstartedLocalVideoRefs > localVideoStartsInFlight)
            --unstartedLocalVideoRefs;
        return;
    }
    auto *timer = new QTimer(q);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, q, [this, timer] {
        timer->deleteLater();
        // Not when the reference went in the meantime.
        if (unstartedLocalVideoRefs > localVideoStartsInFlight)
            startLocalVideo(false);
    });
    timer->start(previewRetryDelay);
}

QString TolvioControllerPrivate::userJid(qint64 userId) const
{
    return QString::fromUtf8(groupId) + QLatin1Char('_') + QString::number(userId) + QLatin1Char('@') + domain;
}

TolvioController::TolvioController(QObject *parent)
    : TolvioController(std::make_unique<NativeTolvioEngine>(), parent)
{
}

TolvioController::TolvioController(std::unique_ptr<TolvioEngine> engine, QObject *parent)
    : MediaDeviceController(parent)
    , d(std::make_unique<TolvioControllerPrivate>(this, std::move(engine)))
{
    qRegisterMetaType<TolvioController::Media>("TolvioController::Media");
    qRegisterMetaType<QMap<QString, int>>("QMap<QString,int>");
    d->start();
}

TolvioController::~TolvioController()
{
    if (!d->platformHandle)
        return;
    const int result = d->engine->releasePlatform(d->platformHandle);
    if (result != 0)
        qWarning() << "did not release TLV platform correctly" << result;
    qDebug() << "platform released with" << result;
}

void TolvioController::setApplicationId(qint64 applicationId)
{
    if (applicationId == d->applicationId)
        return;
    d->applicationId = applicationId;
    if (d->engineStarted("application id"))
        d->engine->setApplicationId(&onApplicationIdSet, d->platformHandle, this, applicationId);
}

void TolvioController::setGroupId(const QByteArray &groupId) { d->groupId = groupId; }
void TolvioController::setDomain(const QString &domain) { d->domain = domain; }
void TolvioController::setMucHost(const QString &mucHost) { d->mucHost = mucHost; }
QXmppClient *TolvioController::xmppClient() const { return d->client; }
qint64 TolvioController::applicationId() const { return d->applicationId; }
QByteArray TolvioController::groupId() const { return d->groupId; }
QString TolvioController::domain() const { return d->domain; }
QString TolvioController::mucHost() const { return d->mucHost; }
bool TolvioController::isReady() const { return d->ready; }
bool TolvioController::cameraAvailable() const { return d->cameraAvailable; }

void TolvioController::providePlatformHandle(TolvioInterface *receiver) const
{
    receiver->setPlatformHandle(d->platformHandle);
}

void TolvioController::setCameraAvailable(bool available)
{
    d->cameraAvailable = available;
    emit cameraAvailableChanged(available);
}

void TolvioController::requestVersion()
{
    if (d->engineStarted("version"))
        d->engine->getVersion(&onVersion, d->platformHandle, this);
    else
        QMetaObject::invokeMethod(this, [this] { emit version(QString()); }, Qt::QueuedConnection);
}

void TolvioController::queryWebcams()
{
    if (d->engineStarted("camera list"))
        d->engine->getVideoCaptureDeviceNames(&onDevices<TolvioControllerPrivate::DeviceKind::Camera>, d->platformHandle, this);
}

void TolvioController::queryMicrophones()
{
    if (d->engineStarted("microphone list"))
        d->engine->getAudioCaptureDeviceNames(&onDevices<TolvioControllerPrivate::DeviceKind::Microphone>, d->platformHandle, this);
}

void TolvioController::querySpeakers()
{
    if (d->engineStarted("speaker list"))
        d->engine->getAudioOutputDeviceNames(&onDevices<TolvioControllerPrivate::DeviceKind::Speaker>, d->platformHandle, this);
}

void TolvioController::setWebcam(const QString &deviceId)
{
    qDebug() << "setting" << deviceId;
    d->setDevice(TolvioControllerPrivate::DeviceKind::Camera, deviceId);
}

void TolvioController::setMicrophone(const QString &deviceId)
{
    d->setDevice(TolvioControllerPrivate::DeviceKind::Microphone, deviceId);
}

void TolvioController::setSpeaker(const QString &deviceId)
{
    if (!d->engineStarted("speaker choice"))
        return;
    const TLVString id = toTlvString(deviceId);
    d->engine->setAudioOutputDevice(&onSpeakerSet, d->platformHandle, this, &id);
}

void TolvioController::playTestSound()
{
    if (d->engineStarted("test sound"))
        d->engine->startPlayingTestSound(&onTestSound, d->platformHandle, this);
}

void TolvioController::startMicSignals()
{
    if (d->engineStarted("mic monitoring"))
        d->engine->monitorMicActivity(&onMicMonitoring, d->platformHandle, nullptr, true);
}

void TolvioController::stopMicSignals()
{
    if (d->engineStarted("mic monitoring"))
        d->engine->monitorMicActivity(&onMicMonitoring, d->platformHandle, nullptr, false);
}

void TolvioController::setPreviewRetryDelay(std::chrono::milliseconds delay)
{
    d->previewRetryDelay = delay;
}

void TolvioController::refLocalVideo(bool retry)
{
    ++d->unstartedLocalVideoRefs;
    if (d->webcamSet) {
        d->startLocalVideo(retry);
        return;
    }
    d->localVideoPending = true;
    queryWebcams();
}

void TolvioController::derefLocalVideo(const QString &sinkId)
{
    qDebug() << "dereffing" << sinkId << d->localVideoRefs.value(sinkId);
    const auto ref = d->localVideoRefs.find(sinkId);
    if (ref == d->localVideoRefs.end() && d->unstartedLocalVideoRefs > 0) {
        // Its start is still to come (or to be retried): the camera it brings goes again.
        --d->unstartedLocalVideoRefs;
        if (d->unstartedLocalVideoRefs == 0)
            d->localVideoPending = false;
        qDebug() << "dropping a reference on local video that has not started";
        return;
    }
    if (ref == d->localVideoRefs.end()) {
        qWarning() << "got wrong sync id" << sinkId;
        return;
    }
    if (--*ref > 0)
        return;
    d->localVideoRefs.erase(ref);
    if (d->engineStarted("local video stop"))
        d->engine->stopLocalVideo(&onLocalVideoStop, d->platformHandle, this);
}
