/*
 * Stands between a caller and a TolvioEngine and writes each engine call down as a line of text,
 * the C function's name followed by its arguments. With a wrapped engine the call is then handed
 * on; without one its callback and opaque are kept under that name until one of the answer methods
 * fires them from another thread. User-state events travel the other way: the listener given to
 * the wrapped engine is a copy whose two user-state entries lead back here, where the event is
 * stored and then passed to the original listener. Calls, pending callbacks and events are guarded
 * by one mutex per recorder, the process-wide lookup from opaque to recorder by another.
 */
#include "tests/zindle/tolvio/RecordingEngine.h"

#include "zindle/common/TlvText.h"

#include <QHash>

#include <thread>
#include <vector>

namespace {

// Value-initialised, so fields not set here are zero rather than leftover stack contents when a
// callback reads the record.
TLVError errorRecord(int code, const QString &message)
{
    TLVError error{};
    error.code = code;
    error.message = toTlvString(message);
    return error;
}

// The recorder of each listener that events reach through a recorder, by the listener's opaque.
std::mutex &recordersMutex()
{
    // A function-local static is built on first use and thread-safely, so it is ready whichever
    // thread asks first.
    static std::mutex mutex;
    return mutex;
}

// Holds plain pointers and owns none of them. Callers must hold recordersMutex() for as long as
// they use the returned reference.
QHash<void *, RecordingEngine *> &recorders()
{
    static QHash<void *, RecordingEngine *> byOpaque;
    return byOpaque;
}

// A null pointer becomes "(null)", which keeps an argument that was not given distinct in the log
// from an empty string.
QString text(const TLVString *value)
{
    return value ? fromTlvString(*value) : QStringLiteral("(null)");
}

} // namespace

// A null engine is allowed and selects the other mode: calls are then kept for the answer methods
// instead of being forwarded.
RecordingEngine::RecordingEngine(std::unique_ptr<TolvioEngine> next)
    : m_next(std::move(next))
{
}

// Returns copies in call order. The match is on the start of the whole line, arguments included:
// "tlv_set_audio" finds both the capture and the output device calls, while "tlv_publish" does not
// find "tlv_unpublish". An empty prefix returns the whole log.
QStringList RecordingEngine::calls(const QString &prefix) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList matching;
    for (const QString &call : m_calls) {
        if (call.startsWith(prefix))
            matching << call;
    }
    return matching;
}

// Empties the log alone; callbacks waiting for an answer, the last descriptor and the stored user
// states stay.
void RecordingEngine::forgetCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

// Each connect overwrites the descriptor, so only the latest one can be read here.
TLVConnectionDescriptor RecordingEngine::lastConnectDescriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_descriptor;
}

QList<TLVUserStateChangedEvent> RecordingEngine::userStates() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userStates;
}

// Runs the work on a fresh thread, so callbacks arrive off the caller's thread. The join means the
// work has finished on return, which is what lets the answer methods capture their locals by
// reference. Work that waits for the calling thread would deadlock.
void RecordingEngine::onEngineThread(const std::function<void()> &work)
{
    std::thread engine(work);
    engine.join();
}

void RecordingEngine::note(const QString &call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls << call;
}

// The callback's type is erased here, so the answer method used later must cast it back to the
// type it had in the original call.
void RecordingEngine::keep(const QString &name, void *callback, void *opaque)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending << Pending{name, callback, opaque};
}

// Removes the oldest entry with exactly this name, so repeated calls are answered in the order
// they were made and each callback fires once. When nothing matches, the output argument is left
// untouched.
bool RecordingEngine::take(const QString &name, Pending &pending)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).name == name) {
            pending = m_pending.takeAt(i);
            return true;
        }
    }
    return false;
}

// Only for calls that take a TLVResultCallback; the name alone decides which callback is cast.
// False means no such call is waiting, as is the case for calls that went to a wrapped engine. The
// lock is released inside take() before the callback runs, so the callback may make further engine
// calls, which lock the same mutex in note().
bool RecordingEngine::answer(const QString &name, int errorCode, const QString &message)
{
    Pending pending;
    if (!take(name, pending))
        return false;
    const TLVError error = errorRecord(errorCode, message);
    onEngineThread([&] { reinterpret_cast<TLVResultCallback>(pending.callback)(pending.opaque, &error); });
    return true;
}

// For the calls with a TLVTextResultCallback, such as tlv_get_version and tlv_start_local_video.
// The text is passed along even when the error code is not 0.
bool RecordingEngine::answerText(const QString &name, const QString &value, int errorCode, const QString &message)
{
    Pending pending;
    if (!take(name, pending))
        return false;
    const TLVError error = errorRecord(errorCode, message);
    const TLVString result = toTlvString(value);
    onEngineThread([&] { reinterpret_cast<TLVTextResultCallback>(pending.callback)(pending.opaque, &error, &result); });
    return true;
}

// For the three device name queries, always with error code 0. Two pairs give an array with count
// 2; an empty list gives a null array with count 0. The array lives only until the callback
// returns.
bool RecordingEngine::answerDevices(const QString &name, const QList<QPair<QString, QString>> &idsAndLabels)
{
    Pending pending;
    if (!take(name, pending))
        return false;
    const TLVError error = errorRecord(0, QString());
    std::vector<TLVDevice> devices(static_cast<size_t>(idsAndLabels.size()));
    for (int i = 0; i < idsAndLabels.size(); ++i) {
        devices[static_cast<size_t>(i)].id = toTlvString(idsAndLabels.at(i).first);
        devices[static_cast<size_t>(i)].label = toTlvString(idsAndLabels.at(i).second);
    }
    onEngineThread([&] {
        reinterpret_cast<TLVDeviceListCallback>(pending.callback)(
            pending.opaque, &error, devices.empty() ? nullptr : devices.data(), static_cast<unsigned>(devices.size()));
    });
    return true;
}

// Unlike the other calls this one is never kept: without a wrapped engine the callback runs with
// success before the method returns, on the caller's own thread. The address of a member serves as
// the handle, so it is non-null and differs between living recorders.
void RecordingEngine::initPlatform(TLVInitCallback callback, const TLVInitOptions *options, void *opaque)
{
    note(QStringLiteral("tlv_init_platform ") + text(&options->streamerEndpointResolver));
    if (m_next) {
        m_next->initPlatform(callback, options, opaque);
        return;
    }
    const TLVError error = errorRecord(0, QString());
    callback(opaque, &error, reinterpret_cast<TLVPlatformHandle>(&m_platform));
}

int RecordingEngine::releasePlatform(TLVPlatformHandle platform)
{
    note(QStringLiteral("tlv_release_platform"));
    // The wrapped engine is released while the recorder is still registered, because an event
    // delivered until then looks it up in passUserState.
    const int result = m_next ? m_next->releasePlatform(platform) : 0;
    // No event comes after the release.
    std::lock_guard<std::mutex> lock(recordersMutex());
    recorders().remove(m_listener.opaque);
    return result;
}

// The opaque is the key by which events find their recorder, so recorders in use at the same time
// need listeners with different opaques; a second one with the same opaque would take over the
// first one's events.
void RecordingEngine::addServiceListener(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                         const TLVServiceListener *listener)
{
    note(QStringLiteral("tlv_add_service_listener"));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The original entries are kept because passUserState calls them after storing the event.
        m_listener = *listener;
    }
    if (!m_next) {
        keep(QStringLiteral("tlv_add_service_listener"), reinterpret_cast<void *>(callback), opaque);
        return;
    }
    // The user-state events pass through here on their way to the listener, whose opaque stays.
    TLVServiceListener interposed = *listener;
    // An entry the listener left null stays null, so the wrapped engine sees the same set of
    // handled events as without the recorder, and passUserState never calls a null entry.
    if (listener->onUserEvent)
        interposed.onUserEvent = &passUserState<&TLVServiceListener::onUserEvent>;
    if (listener->onMediaStreamEvent)
        interposed.onMediaStreamEvent = &passUserState<&TLVServiceListener::onMediaStreamEvent>;
    {
        // Registered before the listener is handed on, since an event may arrive as soon as the
        // engine has it. The lock ends with this block, so an event delivered during that call can
        // take it.
        std::lock_guard<std::mutex> lock(recordersMutex());
        recorders()[listener->opaque] = this;
    }
    // The interposed listener is a local, so the wrapped engine has to take its copy during this
    // call.
    m_next->addServiceListener(callback, platform, opaque, &interposed);
}

// Gives null for an opaque that is not registered.
RecordingEngine *RecordingEngine::recorderFor(void *listenerOpaque)
{
    std::lock_guard<std::mutex> lock(recordersMutex());
    return recorders().value(listenerOpaque);
}

// A C callback has no room to say which event it stands for, so the listener entry is a template
// argument and each of the two entries gets a function of its own.
template <RecordingEngine::UserStateEntry entry>
void RecordingEngine::passUserState(void *opaque, const TLVUserStateChangedEvent *event)
{
    RecordingEngine *self = recorderFor(opaque);
    // Stored before it is passed on, so whatever the listener does in response, the event is
    // already in userStates().
    self->noteUserState(*event);
    (self->m_listener.*entry)(opaque, event);
}

// Both kinds of event go into one list in order of arrival. The lock is needed because this runs
// on whichever thread the engine calls from.
void RecordingEngine::noteUserState(const TLVUserStateChangedEvent &event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userStates << event;
}

// Notes the call and hands it on, or keeps it for an answer.
#define RECORD(name, description, callback, opaque, forward)                                                           \
    do {                                                                                                               \
        note(QStringLiteral(name) + (description));                                                                    \
        if (m_next)                                                                                                    \
            m_next->forward;                                                                                           \
        else                                                                                                           \
            keep(QStringLiteral(name), reinterpret_cast<void *>(callback), opaque);                                    \
    } while (false)

// As in the methods below, the line is noted before the call is forwarded, so it is in the log
// even if the callback runs at once. A forwarded call takes its callback along and leaves nothing
// to answer.
void RecordingEngine::getVersion(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque)
{
    RECORD("tlv_get_version", QString(), callback, opaque, getVersion(callback, platform, opaque));
}

void RecordingEngine::setApplicationId(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                       int64_t applicationId)
{
    RECORD("tlv_set_application_id", QStringLiteral(" %1").arg(applicationId), callback, opaque,
           setApplicationId(callback, platform, opaque, applicationId));
}

void RecordingEngine::setProperty(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                  const TLVString *key, const TLVString *value)
{
    // Both texts are filled in by one arg() call, so a percent sequence inside the key is not
    // taken for a place marker.
    RECORD("tlv_set_property", QStringLiteral(" %1 %2").arg(text(key), text(value)), callback, opaque,
           setProperty(callback, platform, opaque, key, value));
}

void RecordingEngine::setProxyServer(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                     const TLVString *proxyType, const TLVString *host, int port)
{
    RECORD("tlv_set_proxy_server", QStringLiteral(" %1 %2 %3").arg(text(proxyType), text(host)).arg(port), callback,
           opaque, setProxyServer(callback, platform, opaque, proxyType, host, port));
}

void RecordingEngine::getVideoCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform,
                                                 void *opaque)
{
    RECORD("tlv_get_video_capture_device_names", QString(), callback, opaque,
           getVideoCaptureDeviceNames(callback, platform, opaque));
}

void RecordingEngine::getAudioCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform,
                                                 void *opaque)
{
    RECORD("tlv_get_audio_capture_device_names", QString(), callback, opaque,
           getAudioCaptureDeviceNames(callback, platform, opaque));
}

void RecordingEngine::getAudioOutputDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform,
                                                void *opaque)
{
    RECORD("tlv_get_audio_output_device_names", QString(), callback, opaque,
           getAudioOutputDeviceNames(callback, platform, opaque));
}

void RecordingEngine::setVideoCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                            const TLVString *deviceId)
{
    RECORD("tlv_set_video_capture_device", QStringLiteral(" ") + text(deviceId), callback, opaque,
           setVideoCaptureDevice(callback, platform, opaque, deviceId));
}

void RecordingEngine::setAudioCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                            const TLVString *deviceId)
{
    RECORD("tlv_set_audio_capture_device", QStringLiteral(" ") + text(deviceId), callback, opaque,
           setAudioCaptureDevice(callback, platform, opaque, deviceId));
}

void RecordingEngine::setAudioOutputDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                           const TLVString *deviceId)
{
    RECORD("tlv_set_audio_output_device", QStringLiteral(" ") + text(deviceId), callback, opaque,
           setAudioOutputDevice(callback, platform, opaque, deviceId));
}

void RecordingEngine::startPlayingTestSound(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque)
{
    RECORD("tlv_start_playing_test_sound", QString(), callback, opaque,
           startPlayingTestSound(callback, platform, opaque));
}

void RecordingEngine::monitorMicActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                         bool enabled)
{
    // The flag is logged as a number, 1 for on and 0 for off.
    RECORD("tlv_monitor_mic_activity", QStringLiteral(" %1").arg(enabled), callback, opaque,
           monitorMicActivity(callback, platform, opaque, enabled));
}

void RecordingEngine::monitorSpeechActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                            const TLVString *scopeId, bool enabled)
{
    RECORD("tlv_monitor_speech_activity", QStringLiteral(" %1 %2").arg(text(scopeId)).arg(enabled), callback, opaque,
           monitorSpeechActivity(callback, platform, opaque, scopeId, enabled));
}

void RecordingEngine::startLocalVideo(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque)
{
    RECORD("tlv_start_local_video", QString(), callback, opaque, startLocalVideo(callback, platform, opaque));
}

void RecordingEngine::stopLocalVideo(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque)
{
    RECORD("tlv_stop_local_video", QString(), callback, opaque, stopLocalVideo(callback, platform, opaque));
}

void RecordingEngine::getScreenCaptureSources(TLVScreenSourcesCallback callback, TLVPlatformHandle platform,
                                              void *opaque, int nativeWidth)
{
    RECORD("tlv_get_screen_capture_sources", QStringLiteral(" %1").arg(nativeWidth), callback, opaque,
           getScreenCaptureSources(callback, platform, opaque, nativeWidth));
}

void RecordingEngine::connect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                              const TLVConnectionDescriptor *descriptor)
{
    {
        // The log line carries only the scope id, so the full descriptor is stored for
        // lastConnectDescriptor(). The block releases the mutex before RECORD, whose note() locks
        // it again and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_descriptor = *descriptor;
    }
    RECORD("tlv_connect", QStringLiteral(" ") + text(&descriptor->scopeId), callback, opaque,
           connect(callback, platform, opaque, descriptor));
}

void RecordingEngine::disconnect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                 const TLVString *scopeId)
{
    RECORD("tlv_disconnect", QStringLiteral(" ") + text(scopeId), callback, opaque,
           disconnect(callback, platform, opaque, scopeId));
}

void RecordingEngine::publish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                              const TLVString *scopeId, const TLVString *mediaType,
                              const TLVMediaPublishOptions *options)
{
    // Without options nothing is appended: "tlv_publish s audio". With window id "7" and width 640
    // a screen publish reads "tlv_publish s screen 7 640". Tests compare whole lines, so the
    // format matters.
    const QString withOptions =
        options ? QStringLiteral(" %1 %2").arg(text(&options->windowId)).arg(options->nativeWidth) : QString();
    RECORD("tlv_publish", QStringLiteral(" %1 %2").arg(text(scopeId), text(mediaType)) + withOptions, callback, opaque,
           publish(callback, platform, opaque, scopeId, mediaType, options));
}

void RecordingEngine::unpublish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                const TLVString *scopeId, const TLVString *mediaType)
{
    RECORD("tlv_unpublish", QStringLiteral(" %1 %2").arg(text(scopeId), text(mediaType)), callback, opaque,
           unpublish(callback, platform, opaque, scopeId, mediaType));
}
