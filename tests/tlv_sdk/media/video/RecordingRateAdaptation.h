/*
 * Replaces a rate adaptation in tests by writing each instruction it receives into a journal as
 * one line of text, in call order. The callbacks handed to it are stored without a journal entry.
 * The test then fires them through plain methods on its own thread, so their effects can be
 * checked on return. A callback must have been set before its method is used.
 */
#pragma once

#include "tlv_sdk/src/client/core/media/video/VideoRateAdaptation.h"

#include "tests/tlv_sdk/support/CallJournal.h"

#include <mutex>
#include <string>

namespace tlv::test {

// Stands in for the channel's quality controller: journals what the channel tells it, and
// lets the test make the calls the controller would make from its thread.
class RecordingRateAdaptation : public media::VideoRateAdaptation {
public:
    void stop() override { journal.add("stop"); }
    void setCongestionCallback(CongestionCallback callback) override { congestion_ = std::move(callback); }
    void setApplyCallback(ApplyCallback callback) override { apply_ = std::move(callback); }
    void setLayerStateCallback(LayerStateCallback callback) override { layerState_ = std::move(callback); }
    void setBandwidthStateCallback(BandwidthStateCallback callback) override { bandwidth_ = std::move(callback); }
    void addProfile(const std::string& name, std::shared_ptr<media::AdaptationProfile> profile) override {
        // Writes the profile's values out at the time of the call, so the journal is unaffected if
        // the shared profile changes later. The order is both thresholds, then the CPU headroom
        // and overload limits.
        journal.add("addProfile " + name + " " + std::to_string(profile->threshold1) + " " +
                    std::to_string(profile->threshold2) + " " + std::to_string(profile->cpuHeadroomLimit) + " " +
                    std::to_string(profile->cpuOverloadLimit));
    }
    void selectProfile(const std::string& name) override { journal.add("selectProfile " + name); }
    void restart() override { journal.add("restart"); }
    void setMediaTransportType(MediaTransportType type) override {
        journal.add("setMediaTransportType " + std::to_string(type));
    }
    void setVideoFormat(std::int32_t width, std::int32_t height, std::int32_t fps) override {
        journal.add("setVideoFormat " + std::to_string(width) + "x" + std::to_string(height) + "@" +
                    std::to_string(fps));
    }
    void addSsrc(std::uint32_t ssrc) override { journal.add("addSsrc " + std::to_string(ssrc)); }
    void removeSsrc(std::uint32_t ssrc) override { journal.add("removeSsrc " + std::to_string(ssrc)); }
    void checkBandwidthState() override { journal.add("checkBandwidthState"); }
    void onRtcpPacket(const std::uint8_t*, std::size_t length) override {
        // Only the length is journaled; the bytes are not looked at.
        journal.add("onRtcpPacket " + std::to_string(length));
    }

    // The controller's side.
    void congestion(bool active, int code, const std::string& message) { congestion_(active, code, message); }
    // Hands back the channel's answer, so a test can check whether the rate was taken.
    bool apply(int kbps, int fps) { return apply_(kbps, fps); }
    LayerState layerState() {
        LayerState state;
        // The fields start at -1 so that one the callback leaves alone shows up in the result and
        // is not mistaken for a real zero.
        state.inputFps = state.captureFps = state.psnr = state.cameraKbps = -1;  // must be overwritten
        layerState_(state);
        return state;
    }
    void bandwidth(bool sufficient) { bandwidth_(sufficient); }

    CallJournal journal;

private:
    CongestionCallback congestion_;
    ApplyCallback apply_;
    LayerStateCallback layerState_;
    BandwidthStateCallback bandwidth_;
};

}  // namespace tlv::test
