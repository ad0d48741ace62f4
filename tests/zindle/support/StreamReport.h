// What a client's media engine says about the streams of its call, for the message of a test
// whose pictures did not come: the latest statistics record of each stream the engine sends or
// receives (frame rate, bytes, losses, encoder load), the highest frame rate it reached, and the
// media issues it raised (such as a machine too loaded to encode).
#pragma once

#include "zindle/common/TolvioInterface.h"

#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

class TolvioController;

class StreamReport : public TolvioInterface
{
public:
    // The engine keeps calling the report until it is released: the report must outlive the
    // controller it listens to.
    StreamReport() = default;
    StreamReport(const StreamReport &) = delete;
    StreamReport &operator=(const StreamReport &) = delete;

    // Listens to the controller's engine, once: from then on its issues are kept.
    void listenTo(TolvioController *controller);
    // Has the engine measure the scope's streams every second.
    void measure(const QString &scope);
    // One line per stream, then the issues; says so when the engine told nothing.
    std::string text() const;
    // The pictures a second the engine last said it sent of its camera; 0 before it said.
    float sentVideoFps() const;

private:
    // Media type, direction (0: sent), sender, layer.
    using StreamKey = std::tuple<QString, int, qint64, int>;
    struct Stream {
        std::chrono::steady_clock::time_point last;
        int records = 0;
        float highestFps = 0;
        float fps = 0;
        float netBps = 0;
        int packetsLost = 0;
        float fractionLoss = 0;
        float queueDelay = 0;
        float cpu = 0;
        float totalCpu = 0;
    };

    static void onStats(void *opaque, const TLVMediaStatsEvent *event);
    static void onIssue(void *opaque, const TLVMediaIssueEvent *event);

    mutable std::mutex m_mutex;
    std::map<StreamKey, Stream> m_streams;
    std::vector<std::string> m_issues;
};
