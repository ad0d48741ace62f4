/*
 * Replaces the audio hardware with plain fields behind one mutex, which the overridden calls read
 * through locked() and list() and write through set() and select(). A write through set() also
 * calls the registered change handler, on the caller's thread and after the lock is released, so
 * that the handler can call back into the object. select() changes the selection without telling
 * the handler.
 */
#pragma once

#include "tlv_sdk/src/client/core/media/audio/AudioDeviceFacade.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::test {

// Audio hardware a test changes at will: device lists, volumes, levels, failing list reads;
// it keeps the options and selections it is given.
class FakeAudioDeviceFacade : public media::AudioDeviceFacade {
public:
    // The flag is ignored: each call reads the current field, so a changed list is seen at once.
    std::vector<std::string> getSpeakers(bool) override { return list(speakers); }
    std::vector<std::string> getMicrophones(bool) override { return list(microphones); }
    // Without the sound server's names: devices are known by their names alone.
    std::vector<media::ListedAudioDevice> listSpeakers(bool) override { return unkeyed(list(speakers)); }
    std::vector<media::ListedAudioDevice> listMicrophones(bool) override { return unkeyed(list(microphones)); }
    void setSpeaker(int index) override { select(speakers, index, selectedSpeaker); }
    void setMicrophone(int index) override { select(microphones, index, selectedMicrophone); }
    int getMicrophone() override { return locked(selectedMicrophone); }
    int getSpeaker() override { return locked(selectedSpeaker); }
    void reconfigureDevices() override {}
    // Every look may find anything changed; a field set through set() is told of as a change.
    std::uint64_t deviceChanges() override { return ++looks; }
    // The handler is itself a field written through set(), which then calls the handler it finds
    // there. A newly registered handler is therefore called once during its registration.
    void watchDeviceChanges(std::function<void()> onChange) override { set(changeHandler, std::move(onChange)); }
    int getSpeakerVolume() override { return locked(speakerVolume); }
    int getMicVolume() override { return locked(micVolume); }
    // Going through set(), a volume change is told to the handler like a changed device list.
    void setSpeakerVolume(int volume) override { set(speakerVolume, volume); }
    void setMicVolume(int volume) override { set(micVolume, volume); }
    // Fixed, and different from the microphone's 9, so a caller that mixes up the two levels can
    // be noticed.
    int getSpeakerActivityLevel() override { return 7; }
    int getMicActivityLevel() override { return 9; }
    int externalRecordingInsertData(const std::int16_t*, int, int, int) override { return -1; }
    int externalPlayoutGetData(std::int16_t*, int, int, int&) override { return -1; }

    void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) override {
        std::lock_guard<std::mutex> guard(lock);
        // Keeps only the first section of the key: {"audio", "enableNS"} with "0" is stored as
        // "audio=0". The key must not be empty.
        options.push_back(keySections.front() + "=" + value);
    }
    std::string getCustomValue(const std::vector<std::string>& keySections) override {
        return "value of " + keySections.front();
    }

    // Field and value must deduce to the same type. Tests change fields through this so that the
    // write is locked and the handler hears of it.
    template <class Value>
    void set(Value& field, Value value) {
        std::function<void()> onChange;
        {
            std::lock_guard<std::mutex> guard(lock);
            field = std::move(value);
            // Copied under the lock and called after it: the mutex is not recursive, so a handler
            // that asked for the lists while it was held would deadlock.
            onChange = changeHandler;
        }
        if (onChange) {
            onChange();
        }
    }
    // Returns a copy made under the lock, so the caller holds nothing that another thread may
    // change.
    template <class Value>
    Value locked(const Value& field) {
        std::lock_guard<std::mutex> guard(lock);
        return field;
    }

    std::mutex lock;
    std::vector<std::string> microphones{"Mic A", "Mic B"};
    std::vector<std::string> speakers{"Speaker A"};
    int selectedMicrophone = 0;
    int selectedSpeaker = 0;
    int micVolume = 100;
    int speakerVolume = 100;
    bool failLists = false;
    bool refuseSelection = false;
    std::vector<std::string> options;
    // Atomic because deviceChanges() counts it up without taking the lock.
    std::atomic<std::uint64_t> looks{0};
    std::function<void()> changeHandler;

private:
    // The argument is a reference to a field, read only once the lock is held. With failLists set,
    // the lists of both directions throw.
    std::vector<std::string> list(const std::vector<std::string>& devices) {
        std::lock_guard<std::mutex> guard(lock);
        if (failLists) {
            throw media::MediaException("VoiceEngine error", error_code::kVoiceEngineFailed);
        }
        return devices;
    }
    static std::vector<media::ListedAudioDevice> unkeyed(const std::vector<std::string>& names) {
        std::vector<media::ListedAudioDevice> devices;
        for (const std::string& name : names) {
            devices.push_back({name, std::string()});
        }
        return devices;
    }
    // With the two default microphones, indexes 0 and 1 are taken while -1 and 2 throw. After a
    // throw the earlier selection stands.
    void select(const std::vector<std::string>& devices, int index, int& selected) {
        std::lock_guard<std::mutex> guard(lock);
        if (refuseSelection || index < 0 || index >= static_cast<int>(devices.size())) {
            throw media::MediaException("Invalid device index", error_code::kInvalidAudioDevice);
        }
        selected = index;
    }
};

}  // namespace tlv::test
