/*
 * Drives one engine through its callback-based C interface as a sequence of blocking steps. Each
 * request goes through `ask`, which passes an `Answer` as the opaque pointer and sleeps until the
 * callback has filled it. Construction brings up the platform and registers the listener; `join`
 * then connects, starts the statistics and publishes, and refuses to begin once a failure is
 * noted. Meanwhile listener events record camera sinks and sending reports, each under a lock of
 * its own, for `cameraSinkOf` and `sending` to read.
 */
#include "bench/zindle/call/EngineAlone.h"

#include "zindle/common/TlvText.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace call_bench {
namespace {

// The engine connects with blocking HTTPS and TLS exchanges: generous on a loaded machine.
constexpr auto kAnswerTime = std::chrono::seconds(60);
constexpr int kReportEverySeconds = 2;

// One answer of the engine, waited for.
struct Answer {
    std::mutex lock;
    std::condition_variable done;
    // The condition `ask` waits on; set once the other fields are filled.
    bool answered = false;
    int code = 0;
    QString message;
    // What the request yields, if anything: a device id or the preview's sink id.
    QString text;
    TLVPlatformHandle platform = nullptr;
};

void answer(void *opaque, const TLVError *error, const QString &text)
{
    auto *answer = static_cast<Answer *>(opaque);
    std::lock_guard<std::mutex> guard(answer->lock);
    answer->code = error->code;
    answer->message = fromTlvString(error->message);
    answer->text = text;
    answer->answered = true;
    // Notified with the lock still held: the waiter cannot wake, return and destroy the Answer
    // before this call is done with it.
    answer->done.notify_all();
}

void onResult(void *opaque, const TLVError *error)
{
    answer(opaque, error, QString());
}

void onText(void *opaque, const TLVError *error, const TLVString *text)
{
    answer(opaque, error, text ? fromTlvString(*text) : QString());
}

// Keeps the first device's id; an empty list gives an empty text, not an error.
void onDevices(void *opaque, const TLVError *error, const TLVDevice *devices, unsigned count)
{
    answer(opaque, error, count > 0 ? fromTlvString(devices[0].id) : QString());
}

void onInit(void *opaque, const TLVError *error, TLVPlatformHandle platform)
{
    // Stored before `answer` runs, since that wakes the waiter, which reads the handle.
    static_cast<Answer *>(opaque)->platform = platform;
    answer(opaque, error, QString());
}

// Makes the call with an answer of its own and waits for it. On error (or none in time) notes
// the first failure and returns nothing.
template <typename Call>
std::unique_ptr<Answer> ask(const char *what, QString *failure, Call call)
{
    auto waiting = std::make_unique<Answer>();
    // The lock is not yet held here, so a callback that runs inside the call itself can take it;
    // the wait below then finds `answered` set and returns at once.
    call(waiting.get());
    // Declared after `waiting`, so on the error return the guard unlocks before the Answer and its
    // mutex are destroyed.
    std::unique_lock<std::mutex> guard(waiting->lock);
    if (!waiting->done.wait_for(guard, kAnswerTime, [&] { return waiting->answered; })) {
        // The engine may still answer into it.
        guard.release()->unlock();
        // Ownership is given up, so a late callback still finds a live Answer.
        waiting.release();
        if (failure->isEmpty())
            *failure = QStringLiteral("%1: no answer").arg(QLatin1String(what));
        return nullptr;
    }
    if (waiting->code != 0) {
        if (failure->isEmpty())
            *failure = QStringLiteral("%1: %2 %3").arg(QLatin1String(what)).arg(waiting->code).arg(waiting->message);
        return nullptr;
    }
    guard.unlock();
    return waiting;
}

bool setProperty(TLVPlatformHandle platform, QString *failure, const char *key, const QString &value)
{
    const TLVString keyText = toTlvString(QLatin1String(key));
    const TLVString valueText = toTlvString(value);
    return ask(key, failure,
               [&](Answer *answer) { tlv_set_property(&onResult, platform, answer, &keyText, &valueText); })
           != nullptr;
}

} // namespace

// Needs only a platform handle, so it also serves engines that were not created by EngineAlone.
bool useExternalAudio(TLVPlatformHandle platform, QString *failure)
{
    return setProperty(platform, failure, "global.dev.audio.enableExternalMedia", QStringLiteral("1"));
}

void EngineAlone::onStream(void *opaque, const TLVUserStateChangedEvent *event)
{
    auto *engine = static_cast<EngineAlone *>(opaque);
    // A user event (no media type) tells of the streams a user had before this engine joined.
    const QString mediaType = fromTlvString(event->mediaType);
    // Audio events, events without published video and those without a sink id end here; they
    // leave a sink noted earlier for the user in place.
    if ((!mediaType.isEmpty() && mediaType != QLatin1String("video")) || !event->videoPublished
        || event->videoSinkId.length == 0)
        return;
    std::lock_guard<std::mutex> guard(engine->m_streamsLock);
    engine->m_cameraSinks[event->userId] = fromTlvString(event->videoSinkId);
    engine->m_streamsChanged.notify_all();
}

void EngineAlone::onStats(void *opaque, const TLVMediaStatsEvent *event)
{
    // The camera's stream as sent.
    if (event->direction != 0 || fromTlvString(event->mediaType) != QLatin1String("video"))
        return;
    auto *engine = static_cast<EngineAlone *>(opaque);
    std::lock_guard<std::mutex> guard(engine->m_sendingLock);
    // Appended as they arrive, so the last entry is the latest. For example, 62,500 bytes a second
    // become 62,500 * 8 / 1000 = 500 kbps.
    engine->m_sending.push_back(
        // The engine counts bytes a second.
        {std::chrono::steady_clock::now(), event->fps, event->netBps * 8 / 1000, event->totalCpu});
}

void EngineAlone::onIssue(void *opaque, const TLVMediaIssueEvent *event)
{
    // The engine's code of a media link's connection problem.
    constexpr std::int32_t kMediaConnection = 1;
    // Only an event that marks the problem active counts; one that reports it inactive neither
    // adds nor subtracts.
    if (event->isActive && event->issueCode == kMediaConnection)
        ++static_cast<EngineAlone *>(opaque)->m_connectionProblems;
}

std::optional<SendingReport> meanSending(const std::vector<SendingReport> &reports,
                                         std::chrono::steady_clock::time_point from,
                                         std::chrono::steady_clock::time_point until)
{
    // `from` only fills the time until a report is counted; the result carries the time of the
    // last counted one.
    SendingReport sum{from, 0, 0, 0};
    int count = 0;
    for (const SendingReport &report : reports) {
        // Both ends are inclusive. With reports of 30 and 20 fps inside the stretch and one of 10
        // after it, the mean is 50 / 2 = 25.
        if (report.at < from || report.at > until)
            continue;
        sum.at = report.at;
        sum.fps += report.fps;
        sum.kbps += report.kbps;
        sum.machineCpu += report.machineCpu;
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    return SendingReport{sum.at, sum.fps / count, sum.kbps / count, sum.machineCpu / count};
}

std::vector<SendingReport> EngineAlone::sending() const
{
    // Returns a copy made under the lock, so the caller can go through it while onStats appends.
    std::lock_guard<std::mutex> guard(m_sendingLock);
    return m_sending;
}

EngineAlone::EngineAlone(const QString &resolverUrl, const QString &authoritiesPath, Sound sound)
{
    TLVInitOptions options;
    std::memset(&options, 0, sizeof options);
    options.streamerEndpointResolver = toTlvString(resolverUrl);
    const auto started =
        ask("init", &m_failure, [&](Answer *answer) { tlv_init_platform(&onInit, &options, answer); });
    // Without a platform the object stays unusable: `join` refuses and the destructor has nothing
    // to release.
    if (!started || !started->platform)
        return;
    m_platform = started->platform;
    TLVServiceListener listener;
    std::memset(&listener, 0, sizeof listener);
    // The callbacks cast this pointer back, so the object must stay at its address while the
    // platform delivers events.
    listener.opaque = this;
    // User and stream events share one handler, which accepts a missing media type so that cameras
    // published before this engine joined are found too.
    listener.onUserEvent = &onStream;
    listener.onMediaStreamEvent = &onStream;
    listener.onMediaStats = &onStats;
    listener.onMediaIssue = &onIssue;
    // Each step runs only if the one before it succeeded, so `m_failure` names the step that
    // stopped the chain.
    setProperty(m_platform, &m_failure, "global.service.caBundlePath", authoritiesPath)
        && (sound == Sound::Devices || useExternalAudio(m_platform, &m_failure))
        && ask("application id", &m_failure,
               [&](Answer *answer) {
                   tlv_set_application_id(&onResult, m_platform, answer, LocalMediaService::kAppId);
               })
        && ask("listener", &m_failure,
               [&](Answer *answer) { tlv_add_service_listener(&onResult, m_platform, answer, &listener); });
}

EngineAlone::~EngineAlone()
{
    if (!m_platform)
        return;
    // Disconnecting needs the platform, so it comes before the release.
    leave();
    tlv_release_platform(m_platform);
}

bool EngineAlone::leave()
{
    if (m_scope.isEmpty())
        return false;
    const TLVString scope = toTlvString(m_scope);
    // Cleared whatever the answer will be: a second call, such as the destructor's after an
    // explicit leave, returns false without another request.
    m_scope.clear();
    return ask("disconnect", &m_failure,
               [&](Answer *answer) { tlv_disconnect(&onResult, m_platform, answer, &scope); })
           != nullptr;
}

QString EngineAlone::failure() const
{
    return m_failure;
}

bool EngineAlone::join(const LocalMediaService &media, const QString &scope, std::int64_t userId, bool camera)
{
    return join(media.secret(), scope, userId, camera);
}

bool EngineAlone::join(const std::string &secret, const QString &scope, std::int64_t userId, bool camera)
{
    if (!m_platform || !m_failure.isEmpty())
        return false;
    // As the client connects: nothing published at once, its camera limits.
    TLVConnectionDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.scopeId = toTlvString(scope);
    descriptor.videoStream = {640, 480, 30, true};
    descriptor.authDetails.userId = userId;
    // One hour from now. The signature below covers this same value, the user id and the salt, so
    // these fields must not change after signing.
    descriptor.authDetails.expires = std::time(nullptr) + 3600;
    const std::string salt = "salt-" + std::to_string(userId);
    descriptor.authDetails.salt = toTlvString(QString::fromStdString(salt));
    descriptor.authDetails.signature = toTlvString(QString::fromStdString(signCallCredentials(
        secret, LocalMediaService::kAppId, scope.toStdString(), userId, descriptor.authDetails.expires, salt)));
    // The camera comes first, so when it fails there is no connection to undo.
    if (camera && !startPreview())
        return false;
    if (!ask("connect", &m_failure, [&](Answer *answer) { tlv_connect(&onResult, m_platform, answer, &descriptor); }))
        return false;
    // Noted as soon as the connection stands: if a later step fails, `leave` still disconnects.
    m_scope = scope;
    // The reports arrive through onStats, so `sending` is empty until the first one.
    if (!ask("statistics", &m_failure, [&](Answer *answer) {
            tlv_start_measuring_stats(&onResult, m_platform, answer, &descriptor.scopeId, kReportEverySeconds);
        }))
        return false;
    const TLVString audio = toTlvString(QStringLiteral("audio"));
    const TLVString video = toTlvString(QStringLiteral("video"));
    return ask("publish audio", &m_failure,
               [&](Answer *answer) {
                   tlv_publish(&onResult, m_platform, answer, &descriptor.scopeId, &audio, nullptr);
               })
           && (!camera || ask("publish video", &m_failure, [&](Answer *answer) {
                  tlv_publish(&onResult, m_platform, answer, &descriptor.scopeId, &video, nullptr);
              }));
}

bool EngineAlone::startPreview()
{
    const auto cameras = ask("cameras", &m_failure, [&](Answer *answer) {
        tlv_get_video_capture_device_names(&onDevices, m_platform, answer);
    });
    if (!cameras)
        return false;
    const TLVString camera = toTlvString(cameras->text);
    // The preview is requested only once the camera is set; its answer's text is the sink id.
    const auto preview =
        ask("camera", &m_failure,
            [&](Answer *answer) { tlv_set_video_capture_device(&onResult, m_platform, answer, &camera); })
            ? ask("preview", &m_failure, [&](Answer *answer) { tlv_start_local_video(&onText, m_platform, answer); })
            : nullptr;
    if (!preview)
        return false;
    m_previewSink = preview->text;
    return true;
}

QString EngineAlone::cameraSinkOf(std::int64_t userId, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_streamsLock);
    // The wait gives up the lock so onStream can add the sink. A user already known returns at
    // once; after a timeout the lookup below yields an empty string.
    m_streamsChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_cameraSinks.count(userId) > 0; });
    const auto sink = m_cameraSinks.find(userId);
    return sink == m_cameraSinks.end() ? QString() : sink->second;
}

} // namespace call_bench
