#include "tests/zindle/support/StreamReport.h"

#include "zindle/common/TlvText.h"
#include "zindle/common/TolvioController.h"

#include <algorithm>
#include <sstream>

namespace {

void ignoreResult(void *, const TLVError *) {}

// The engine hands over a pass's records at once; passes are a second apart.
constexpr auto kSamePass = std::chrono::milliseconds(300);

} // namespace

void StreamReport::listenTo(TolvioController *controller)
{
    if (m_platformHandle)
        return;
    controller->providePlatformHandle(this);
    if (!m_platformHandle)
        return;
    TLVServiceListener listener{};
    listener.opaque = this;
    listener.onMediaStats = &onStats;
    listener.onMediaIssue = &onIssue;
    tlv_add_service_listener(&ignoreResult, m_platformHandle, nullptr, &listener);
}

void StreamReport::measure(const QString &scope)
{
    if (!m_platformHandle)
        return;
    const TLVString scopeId = toTlvString(scope);
    // The interval is in seconds.
    tlv_start_measuring_stats(&ignoreResult, m_platformHandle, nullptr, &scopeId, 1);
}

float StreamReport::sentVideoFps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    float fps = 0;
    for (const auto &[key, stream] : m_streams) {
        if (std::get<0>(key) == QLatin1String("video") && std::get<1>(key) == 0)
            fps = std::max(fps, stream.fps);
    }
    return fps;
}

// A received stream comes in two records a pass, alike but for their fields: its network's
// (bytes, decoded frames) and its playback's (losses); records of one pass are merged.
void StreamReport::onStats(void *opaque, const TLVMediaStatsEvent *event)
{
    auto *report = static_cast<StreamReport *>(opaque);
    const StreamKey key{fromTlvString(event->mediaType), event->direction, event->remoteUserId, event->layer};
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(report->m_mutex);
    Stream &stream = report->m_streams[key];
    if (now - stream.last > kSamePass) {
        const int records = stream.records;
        const float highestFps = stream.highestFps;
        stream = Stream{};
        stream.records = records;
        stream.highestFps = highestFps;
    }
    stream.last = now;
    stream.records += 1;
    stream.highestFps = std::max(stream.highestFps, event->fps);
    stream.fps = std::max(stream.fps, event->fps);
    stream.netBps = std::max(stream.netBps, event->netBps);
    stream.packetsLost = std::max(stream.packetsLost, event->cumulativePacketLoss);
    stream.fractionLoss = std::max(stream.fractionLoss, event->fractionLoss);
    stream.queueDelay = std::max(stream.queueDelay, event->queueDelay);
    stream.cpu = std::max(stream.cpu, event->cpu);
    stream.totalCpu = std::max(stream.totalCpu, event->totalCpu);
}

void StreamReport::onIssue(void *opaque, const TLVMediaIssueEvent *event)
{
    auto *report = static_cast<StreamReport *>(opaque);
    const std::string issue = (event->isActive ? "begins: " : "ends: ") + fromTlvString(event->message).toStdString()
                              + " (" + fromTlvString(event->mediaType).toStdString() + ", code "
                              + std::to_string(event->issueCode) + ")";
    std::lock_guard<std::mutex> lock(report->m_mutex);
    report->m_issues.push_back(issue);
}

std::string StreamReport::text() const
{
    std::ostringstream text;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_streams.empty())
        text << "  no stream statistics\n";
    for (const auto &[key, stream] : m_streams) {
        const auto &[mediaType, direction, sender, layer] = key;
        const bool video = mediaType != QLatin1String("audio");
        text << "  " << mediaType.toStdString() << " layer " << layer;
        text << (direction == 0 ? std::string(" sent: ") : " from " + std::to_string(sender) + ": ");
        if (video)
            text << (direction == 0 ? "encoded " : "decoded ") << stream.fps << " fps (at most " << stream.highestFps
                 << "), ";
        text << stream.netBps << " B/s, " << stream.packetsLost << " packets lost (" << stream.fractionLoss
             << " % lately)";
        if (video && direction == 0)
            text << ", queue " << stream.queueDelay << " ms, cpu " << stream.cpu << " % (machine " << stream.totalCpu
                 << " %)";
        text << " [" << stream.records << " records]\n";
    }
    for (const std::string &issue : m_issues)
        text << "  media issue " << issue << "\n";
    return text.str();
}
