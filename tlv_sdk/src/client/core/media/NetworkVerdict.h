#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <string>

namespace tlv::media {

// A change of the connection's verdict that the media-issue listener hears.
struct NetworkTransition {
    bool isActive;  // true: problems begin; false: back to normal
    std::string message;
};

// The samples of the last window per SSRC and the verdict of the last check. Each stats
// record has an int64 `time` and a static classify(list) giving 0 (good) to 2. Not locked:
// used by one thread.
template <typename UplinkStats, typename DownlinkStats>
class NetworkVerdict {
public:
    explicit NetworkVerdict(std::int64_t windowMicros) : windowMicros_(windowMicros) {}

    void addUplink(std::uint32_t ssrc, const UplinkStats& sample) { uplink_[ssrc].push_back(sample); }
    void addDownlink(std::uint32_t ssrc, const DownlinkStats& sample) { downlink_[ssrc].push_back(sample); }
    void removeUplink(std::uint32_t ssrc) { uplink_.erase(ssrc); }
    void clear() {
        uplink_.clear();
        downlink_.clear();
    }

    // Drops samples older than the window before now, judges what is left, and returns the
    // transition between good (0) and problems (1 or 2) when there is one.
    std::optional<NetworkTransition> check(std::int64_t now) {
        prune(uplink_, now);
        prune(downlink_, now);
        const int verdict = std::max(worst(uplink_), worst(downlink_));
        std::optional<NetworkTransition> transition;
        if (verdict != 0 && level_ == 0) {
            transition = NetworkTransition{true, "Network problems have been detected."};
        } else if (verdict == 0 && level_ != 0) {
            transition = NetworkTransition{false, "Network is back to normal."};
        }
        level_ = verdict;
        return transition;
    }

    int level() const { return level_; }

private:
    template <typename Stats>
    using SampleMap = std::map<std::uint32_t, std::list<Stats>>;

    template <typename Stats>
    void prune(SampleMap<Stats>& samples, std::int64_t now) const {
        for (auto entry = samples.begin(); entry != samples.end();) {
            std::list<Stats>& list = entry->second;
            while (!list.empty() && list.front().time < now - windowMicros_) {
                list.pop_front();
            }
            entry = list.empty() ? samples.erase(entry) : std::next(entry);
        }
    }

    template <typename Stats>
    static int worst(const SampleMap<Stats>& samples) {
        int verdict = 0;
        for (const auto& [ssrc, list] : samples) {
            verdict = std::max(verdict, Stats::classify(list));
        }
        return verdict;
    }

    const std::int64_t windowMicros_;
    SampleMap<UplinkStats> uplink_;
    SampleMap<DownlinkStats> downlink_;
    int level_ = 0;
};

}  // namespace tlv::media
