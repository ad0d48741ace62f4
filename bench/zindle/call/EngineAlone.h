// One media engine on its C interface alone, without the client: external audio in place of a
// microphone and a speaker (or the sound server's devices), signed in to a scope of the local media service with credentials
// signed by its secret, publishing its microphone and its first camera as the client's calls do.
#pragma once

#include "tests/service/streamer/LocalMediaService.h"
#include "tlv_sdk/include/tlv_api.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace call_bench {

// Has the engine take its sound from tlv_external_recording_insert_data and give it to
// tlv_external_playout_get_data, as a program without sound devices does. False, with what went
// wrong in `failure`, when the engine refused.
bool useExternalAudio(TLVPlatformHandle platform, QString *failure);

// What an engine said of the camera stream it sends, in one of its two-second reports: the
// pictures a second its encoder gave out, the kbit/s it sent, and the whole machine's processor
// load in percent, which its frame-rate adaptation reads.
struct SendingReport {
    std::chrono::steady_clock::time_point at;
    double fps;
    double kbps;
    double machineCpu;
};

// The means of the reports made from `from` until `until`, `at` the last one's; nothing when
// there was none.
std::optional<SendingReport> meanSending(const std::vector<SendingReport> &reports,
                                         std::chrono::steady_clock::time_point from,
                                         std::chrono::steady_clock::time_point until);

class EngineAlone
{
public:
    // Where the engine takes its sound from and plays it to.
    enum class Sound { External, Devices };

    // Finds the media service through the resolver and trusts the authorities in the file.
    EngineAlone(const QString &resolverUrl, const QString &authoritiesPath, Sound sound = Sound::External);
    // Leaves the scope joined and releases the engine.
    ~EngineAlone();
    EngineAlone(const EngineAlone &) = delete;
    EngineAlone &operator=(const EngineAlone &) = delete;

    // Empty while every call was answered without error; otherwise the first error.
    QString failure() const;
    // Joins the scope as the user, starts the camera preview and publishes microphone and camera;
    // without `camera` publishes the microphone alone, as an audio call does.
    bool join(const LocalMediaService &media, const QString &scope, std::int64_t userId, bool camera = true);
    // The same with the service's call-signing secret, for an engine in a process of its own.
    bool join(const std::string &secret, const QString &scope, std::int64_t userId, bool camera = true);
    // Leaves the scope joined, as a call's end does; the engine stays.
    bool leave();
    TLVPlatformHandle platform() const { return m_platform; }
    QString previewSink() const { return m_previewSink; }
    // The sink of the user's camera once the user published it; empty after the time.
    QString cameraSinkOf(std::int64_t userId, int timeoutMs);
    // The engine's reports on its camera stream since it joined.
    std::vector<SendingReport> sending() const;
    // How often a media link of the engine was found unanswered (frozen) since it started.
    int connectionProblems() const { return m_connectionProblems; }

private:
    // Picks the first camera and starts its preview.
    bool startPreview();
    static void onStream(void *opaque, const TLVUserStateChangedEvent *event);
    static void onStats(void *opaque, const TLVMediaStatsEvent *event);
    static void onIssue(void *opaque, const TLVMediaIssueEvent *event);

    TLVPlatformHandle m_platform = nullptr;
    QString m_failure;
    QString m_scope;
    QString m_previewSink;
    std::mutex m_streamsLock;
    std::condition_variable m_streamsChanged;
    std::map<std::int64_t, QString> m_cameraSinks;
    mutable std::mutex m_sendingLock;
    std::vector<SendingReport> m_sending;
    std::atomic<int> m_connectionProblems{0};
};

} // namespace call_bench
