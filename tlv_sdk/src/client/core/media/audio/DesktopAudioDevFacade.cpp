/*
 * Lists and selects the voice engine's real devices, for recording and playout through the same
 * code. The two sides differ in engine calls and message texts, which a table per side supplies to
 * listDevices and select. A device index is its position in the engine's list, and a selection is
 * remembered after the engine has accepted it. Constructing the facade also switches on the
 * default audio processing.
 */
#include "tlv_sdk/src/client/core/media/audio/DesktopAudioDevFacade.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <boost/algorithm/string/trim.hpp>

namespace tlv::media {

// What differs between the recording and the playout side of the device lists.
struct AudioDeviceSide {
    // Pointers to engine methods, so one routine can query either side.
    int (voice::VoEHardware::*count)(int&);
    int (voice::VoEHardware::*name)(int, char*, char*);
    // A plain function and not a method pointer, because the engine's two setters take different
    // arguments: the recording one also wants the stereo channel. The lambdas below capture
    // nothing and so convert to it.
    int (*select)(voice::VoEHardware&, int);
    const char* emptyWarning;
    const char* unknownName;
    const char* nameWarning;
    const char* noDevices;
    const char* invalidIndex;
    const char* selectFailed;
};

namespace {

// The engine receives the name and guid buffers without their size, so this must not fall below
// what it may write.
constexpr std::size_t kNameSize = 128;

const AudioDeviceSide kRecording{
    &voice::VoEHardware::GetNumOfRecordingDevices,
    &voice::VoEHardware::GetRecordingDeviceName,
    [](voice::VoEHardware& hardware, int index) { return hardware.SetRecordingDevice(index, voice::kStereoBoth); },
    "Got empty audio capture devices list",
    "Unknown Mic (",
    "VoiceEngine error: cannot get mic name, code: ",
    "Cannot set audio capture device as there are no devices available",
    "invalid device index: ",
    "Failed to select audio capture device."};
const AudioDeviceSide kPlayout{
    &voice::VoEHardware::GetNumOfPlayoutDevices,
    &voice::VoEHardware::GetPlayoutDeviceName,
    [](voice::VoEHardware& hardware, int index) { return hardware.SetPlayoutDevice(index); },
    "Got empty audio output devices list",
    "Unknown Speaker (",
    "VoiceEngine error: cannot get speaker name, code: ",
    "Cannot set audio output device as there are no devices available",
    "Invalid device index: ",
    "Failed to select audio output device"};

// Fetches the devices of one side afresh from the engine. A failed count throws; no devices is a
// valid, empty result. The flag silences the warnings, not the errors.
std::vector<ListedAudioDevice> listDevices(WebRtc& voiceEngine, const AudioDeviceSide& side, bool reportProblems) {
    voice::VoEHardware* hardware = voiceEngine.getVoEHardware();
    voice::VoEBase* base = voiceEngine.getVoEBase();
    int count = 0;
    if ((hardware->*side.count)(count) != 0) {
        TLV_LOG_ERROR("VoiceEngine error, code: " << base->LastError());
        throw MediaException("VoiceEngine error", error_code::kVoiceEngineFailed);
    }
    std::vector<ListedAudioDevice> devices;
    if (count == 0) {
        if (reportProblems) {
            TLV_LOG_WARN(side.emptyWarning);
        }
        return devices;
    }
    for (int index = 0; index < count; ++index) {
        char name[kNameSize] = {};
        char guid[kNameSize] = {};
        std::string text;
        std::string key;
        if ((hardware->*side.name)(index, name, guid) == 0) {
            text = name;
            key = guid;
        } else {
            // A device without a readable name still gets an entry, so that list positions stay
            // equal to engine indexes. If the second of three microphones fails, it is listed as
            // "Unknown Mic (1)" with an empty key and the third keeps index 2.
            text = side.unknownName + std::to_string(index) + ")";
            if (reportProblems) {
                TLV_LOG_WARN(side.nameWarning << base->LastError());
            }
        }
        // Trims the name a person reads; the key stays exactly as the engine gave it.
        boost::algorithm::trim(text);
        devices.push_back({text, key});
    }
    return devices;
}

}  // namespace

DesktopAudioDevFacade::DesktopAudioDevFacade(std::shared_ptr<WebRtc> voiceEngine)
    : BaseAudioDeviceFacade(std::move(voiceEngine)) {
    // The constructor parameter hides the accessor of the same name and has already been moved
    // from, hence the explicit this.
    voice::VoEAudioProcessing* processing = this->voiceEngine().getVoEAudioProcessing();
    logFailure(processing->SetNsStatus(true, voice::kNsConference));
    logFailure(processing->SetEcStatus(true, voice::kEcConference));
    logFailure(processing->SetAgcStatus(true, voice::kAgcAdaptiveAnalog));
    logFailure(processing->EnableHighPassFilter(true));
}

std::vector<ListedAudioDevice> DesktopAudioDevFacade::listSpeakers(bool reportProblems) {
    return listDevices(voiceEngine(), kPlayout, reportProblems);
}

std::vector<ListedAudioDevice> DesktopAudioDevFacade::listMicrophones(bool reportProblems) {
    return listDevices(voiceEngine(), kRecording, reportProblems);
}

void DesktopAudioDevFacade::setMicrophone(int index) {
    select(kRecording, index, selectedMicrophone_);
}

void DesktopAudioDevFacade::setSpeaker(int index) {
    select(kPlayout, index, selectedSpeaker_);
}

void DesktopAudioDevFacade::select(const AudioDeviceSide& side, int index, int& selected) {
    // The list is read again at each selection, because devices may have come or gone since the
    // caller saw it.
    const std::size_t count = listDevices(voiceEngine(), side, true).size();
    if (count == 0) {
        throw MediaException(side.noDevices, error_code::kInvalidAudioDevice);
    }
    // The sign is tested before the cast, which would turn -1 into a huge number. The maximum
    // logged below cannot wrap, as a count of 0 has already thrown.
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        TLV_LOG_ERROR(side.invalidIndex << index << ", max index: " << count - 1);
        throw MediaException("Invalid device index", error_code::kInvalidAudioDevice);
    }
    voice::VoEHardware& hardware = *voiceEngine().getVoEHardware();
    if (logFailure(side.select(hardware, index)) != 0) {
        // Goes back to the previous device, whose index is still stored; should that fail too, it
        // is just logged and the caller gets the exception for the new one.
        logFailure(side.select(hardware, selected));
        throw MediaException(side.selectFailed, error_code::kVoiceEngineFailed);
    }
    selected = index;
}

// Answers from the stored index without asking the engine; it is 0 until a selection succeeds.
int DesktopAudioDevFacade::getMicrophone() {
    return selectedMicrophone_;
}

int DesktopAudioDevFacade::getSpeaker() {
    return selectedSpeaker_;
}

int DesktopAudioDevFacade::externalRecordingInsertData(const std::int16_t* samples, int sampleCount,
                                                       int samplingRateHz, int delayMs) {
    // The engine's result is logged on failure and still returned to the caller.
    return logFailure(
        voiceEngine().getVoEExternalMedia()->ExternalRecordingInsertData(samples, sampleCount, samplingRateHz, delayMs));
}

int DesktopAudioDevFacade::externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int& length) {
    return logFailure(
        voiceEngine().getVoEExternalMedia()->ExternalPlayoutGetData(buffer, samplingRateHz, delayMs, length));
}

}  // namespace tlv::media
