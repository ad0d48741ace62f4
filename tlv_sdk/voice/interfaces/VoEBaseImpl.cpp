/*
 * Passes channel and engine calls on to the shared core. Init, Terminate and channel creation go
 * straight to core_, while calls on one channel run as a lambda that withChannel gives the
 * Channel. Playout and send changes are followed by core_.updateDevices(), made after the channel
 * has its new state; receive and hold changes are not. Sending and hold are changed inside
 * core_.inCaptureOrder.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

#include <opus/opus.h>

#include <cstring>

namespace tlv::voice {

int VoEBaseImpl::Init(AudioDeviceBackend* device) {
    return core_.init(device);
}

int VoEBaseImpl::Terminate() {
    return core_.terminate();
}

int VoEBaseImpl::CreateChannel() {
    return core_.createChannel();
}

int VoEBaseImpl::DeleteChannel(int channel) {
    return core_.deleteChannel(channel);
}

int VoEBaseImpl::StartReceive(int id) {
    return withChannel(id, [&](Channel& channel) {
        channel.startReceive();
        return 0;
    });
}

int VoEBaseImpl::StopReceive(int id) {
    return withChannel(id, [&](Channel& channel) {
        channel.stopReceive();
        return 0;
    });
}

int VoEBaseImpl::StartPlayout(int id) {
    return withChannel(id, [&](Channel& channel) {
        channel.startPlayout();
        core_.updateDevices();
        return 0;
    });
}

int VoEBaseImpl::StopPlayout(int id) {
    return withChannel(id, [&](Channel& channel) {
        channel.stopPlayout();
        core_.updateDevices();
        return 0;
    });
}

int VoEBaseImpl::StartSend(int id) {
    return withChannel(id, [&](Channel& channel) {
        bool started = false;
        // The result comes back through a captured local, so inCaptureOrder has to run the lambda
        // before it returns. A channel that refuses to start leaves the method here, before the
        // devices are updated.
        core_.inCaptureOrder([&] { started = channel.startSend(); });
        if (!started) {
            return core_.fail(error::kNoTransport, "StartSend on channel " + std::to_string(id) + " without a transport");
        }
        core_.updateDevices();
        return 0;
    });
}

int VoEBaseImpl::StopSend(int id) {
    return withChannel(id, [&](Channel& channel) {
        core_.inCaptureOrder([&] { channel.stopSend(); });
        core_.updateDevices();
        return 0;
    });
}

int VoEBaseImpl::SetOnHoldStatus(int id, bool enable, OnHoldModes mode) {
    return withChannel(id, [&](Channel& channel) {
        core_.inCaptureOrder([&] { channel.setHold(enable, mode); });
        return 0;
    });
}

int VoEBaseImpl::GetVersion(char version[1024]) {
    if (version == nullptr) {
        return core_.fail(error::kInvalidArgument, "GetVersion without a buffer");
    }
    const std::string text = std::string("tlv voice engine 1.0 (") + opus_get_version_string() +
                             ", webrtc-audio-processing 0.3, speexdsp)";
    // strncpy pads a shorter text with zeros up to its count, so the buffer must really hold 1024
    // bytes. A longer text is cut to 1023 characters, and the next line ends it.
    std::strncpy(version, text.c_str(), 1023);
    version[1023] = '\0';
    return 0;
}

int VoEBaseImpl::LastError() {
    return core_.lastError();
}

}  // namespace tlv::voice
