/*
 * Lists and selects audio devices through the backend that the core holds. That backend may be
 * absent, so core_.device() is tested before each use: counts then read 0, while name lookups and
 * selections fail with kNoDevice. Devices are addressed by their index in the backend's current
 * list.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

#include <cstring>

namespace tlv::voice {
namespace {

constexpr std::size_t kNameSize = 128;

// A null target is skipped, so a caller may ask for the name or the guid alone. Otherwise the full
// 128 bytes are written: a text of 200 characters is cut to 127 plus the terminator, and a shorter
// one is padded with zeros.
void copyName(const std::string& text, char* target) {
    if (target != nullptr) {
        std::strncpy(target, text.c_str(), kNameSize - 1);
        target[kNameSize - 1] = '\0';
    }
}

void copyNames(const AudioDeviceBackend::Device& device, char* name, char* guid) {
    copyName(device.description, name);
    copyName(device.name, guid);
}

}  // namespace

int VoEHardwareImpl::GetNumOfRecordingDevices(int& devices) {
    devices = core_.device() != nullptr ? static_cast<int>(core_.device()->recordingDevices().size()) : 0;
    return 0;
}

int VoEHardwareImpl::GetNumOfPlayoutDevices(int& devices) {
    devices = core_.device() != nullptr ? static_cast<int>(core_.device()->playoutDevices().size()) : 0;
    return 0;
}

// The guid is the sound server's own name of the device, which outlives a replug.
int VoEHardwareImpl::GetRecordingDeviceName(int index, char name[128], char guid[128]) {
    // The list is held in a local, so the range check and the access below see the same devices
    // even if one is unplugged in between. Without a backend it is empty and no index passes.
    const auto devices = core_.device() != nullptr ? core_.device()->recordingDevices()
                                                   : std::vector<AudioDeviceBackend::Device>{};
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) {
        return core_.fail(error::kNoDevice, "no recording device " + std::to_string(index));
    }
    copyNames(devices[static_cast<std::size_t>(index)], name, guid);
    return 0;
}

int VoEHardwareImpl::GetPlayoutDeviceName(int index, char name[128], char guid[128]) {
    const auto devices = core_.device() != nullptr ? core_.device()->playoutDevices()
                                                   : std::vector<AudioDeviceBackend::Device>{};
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) {
        return core_.fail(error::kNoDevice, "no playout device " + std::to_string(index));
    }
    copyNames(devices[static_cast<std::size_t>(index)], name, guid);
    return 0;
}

int VoEHardwareImpl::SetRecordingDevice(int index, StereoChannel /*recordingChannel*/) {
    // The index is not checked here; the backend decides by returning false. The null test has to
    // stand first to guard the call.
    if (core_.device() == nullptr || !core_.device()->selectRecordingDevice(index)) {
        return core_.fail(error::kNoDevice, "cannot select recording device " + std::to_string(index));
    }
    return 0;
}

int VoEHardwareImpl::SetPlayoutDevice(int index) {
    if (core_.device() == nullptr || !core_.device()->selectPlayoutDevice(index)) {
        return core_.fail(error::kNoDevice, "cannot select playout device " + std::to_string(index));
    }
    return 0;
}

// Reads the backend's change counter, or 0 without a backend. Comparing it with an earlier value
// shows whether the device list should be read again.
int VoEHardwareImpl::GetDeviceChanges(std::uint64_t& changes) {
    changes = core_.device() != nullptr ? core_.device()->deviceChanges() : 0;
    return 0;
}

int VoEHardwareImpl::SetDeviceChangeHandler(std::function<void()> handler) {
    // Without a backend the handler is dropped, not kept for a later one, and the call still
    // returns 0.
    if (core_.device() != nullptr) {
        core_.device()->setChangeHandler(std::move(handler));
    }
    return 0;
}

}  // namespace tlv::voice
