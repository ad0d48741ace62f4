/*
 * Turns textual option keys and device requests into voice engine calls, and supplies placeholder
 * devices that a derived facade can override. An option key is looked up in a table, then a switch
 * applies or reads the setting. Engine failures pass through logFailure, which logs them and hands
 * the result back, so getters can fall back to 0 instead of throwing. The dump switch is the one
 * piece of state kept here besides the engine, guarded by its own mutex.
 */
#include "tlv_sdk/src/client/core/media/audio/BaseAudioDeviceFacade.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <typeinfo>

namespace tlv::media {
namespace {

enum MediaOption {
    // Also the answer for an empty key list and for a key missing from the table.
    kUnknownOption = 0,
    kEnableAec = 1,
    kEnableNs = 2,
    kEnableAgc = 3,
    kModeAec = 4,
    kModeAecm = 5,
    kModeNs = 6,
    kModeAgc = 7,
    kEnablePcmLog = 8,
    kDirPcmLog = 9,
    kEngineVersion = 10,
    kEnableExternalMedia = 11,
};

// Keys match exactly, including case: "enableAEC" is found, "enableaec" is not.
const std::map<std::string, MediaOption> mediaOptionIds = {
    {"enableAEC", kEnableAec},       {"enableNS", kEnableNs},
    {"enableAGC", kEnableAgc},       {"modeAEC", kModeAec},
    {"modeAECM", kModeAecm},         {"modeNS", kModeNs},
    {"modeAGC", kModeAgc},           {"enablePCMlog", kEnablePcmLog},
    {"dirPCMlog", kDirPcmLog},       {"engineVersion", kEngineVersion},
    {"enableExternalMedia", kEnableExternalMedia},
};

// Each limit is the highest mode number that modeWithin lets through to the engine, so it must
// stay the largest enumerator of its kind.
constexpr unsigned kMaxEcMode = voice::kEcAecm;
constexpr unsigned kMaxNsMode = voice::kNsVeryHighSuppression;
constexpr unsigned kMaxAgcMode = voice::kAgcFixedDigital;
constexpr unsigned kMaxAecmMode = voice::kAecmLoudSpeakerphone;
constexpr int kSpeechLevelSteps = 9;
constexpr int kMaxActivityLevel = 255;
// A dump ends at 64 MiB, about 35 minutes of 16 kHz speech, so a forgotten switch cannot
// fill the disk.
constexpr int kPcmDumpCapBytes = 64 * 1024 * 1024;

// The first section alone selects the option; further sections are ignored.
MediaOption optionOf(const std::vector<std::string>& keySections) {
    if (keySections.empty()) {
        return kUnknownOption;
    }
    const auto found = mediaOptionIds.find(keySections.front());
    return found == mediaOptionIds.end() ? kUnknownOption : found->second;
}

std::string firstSection(const std::vector<std::string>& keySections) {
    return keySections.empty() ? std::string() : keySections.front();
}

// The conversion error of a value that is not one of those the option takes: the caller
// refuses it like any other text that is no number.
template <typename Target>
boost::bad_lexical_cast notAValueOf() {
    return boost::bad_lexical_cast(typeid(std::string), typeid(Target));
}

// A mode number the option takes; one beyond its range is refused like a value that is no number.
template <typename Mode>
Mode modeWithin(unsigned number, unsigned maxMode, const char* kind) {
    // The number is unsigned, so the upper bound is the only one to test; checking before the cast
    // keeps numbers beyond the range out of the enum.
    if (number > maxMode) {
        TLV_LOG_ERROR("trying to set wrong " << kind << " mode: " << number);
        throw notAValueOf<Mode>();
    }
    return static_cast<Mode>(number);
}

// Digits only: no sign, no blanks, nothing beyond 32 bits ("-1" is not 4294967295).
unsigned unsignedDecimal(const std::string& value) {
    unsigned number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    // All three tests matter: "" has no digits, "4294967296" overflows, and "12a" parses as 12 but
    // stops before the end.
    if (value.empty() || error != std::errc() || stop != end) {
        throw notAValueOf<unsigned>();
    }
    return number;
}

// Maps the engine's 0..9 speech level to 0..255. Multiplying before dividing keeps the precision:
// level 5 gives 5 * 255 / 9 = 141, where 5 / 9 first would give 0. A level above 9 is capped, so
// 10 yields 255 and not 283.
int activityLevel(unsigned speechLevel) {
    return std::min(kMaxActivityLevel, static_cast<int>(speechLevel) * kMaxActivityLevel / kSpeechLevelSteps);
}

// The engine's own folder, created owner-only when missing; empty when there is none.
std::string pcmDumpDirectory() {
    const std::string directory = utils::getDataDir();
    if (directory.empty()) {
        return {};
    }
    std::error_code error;
    // The call returns true only when it created the folder, so a folder that already existed
    // keeps its permissions. A failure to create it or to set permissions ends in the empty result
    // below.
    if (std::filesystem::create_directories(directory, error)) {
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all, error);
    }
    return error ? std::string() : directory;
}

}  // namespace

BaseAudioDeviceFacade::BaseAudioDeviceFacade(std::shared_ptr<WebRtc> voiceEngine)
    : voiceEngine_(std::move(voiceEngine)) {}

// Returns the result unchanged so that callers can log and branch in one expression. LastError
// holds the engine's latest error, so this has to run before another engine call.
int BaseAudioDeviceFacade::logFailure(int result) {
    if (result != 0) {
        TLV_LOG_ERROR("VoiceEngine error, code: " << voiceEngine_->getVoEBase()->LastError());
    }
    return result;
}

void BaseAudioDeviceFacade::setCustomValue(const std::vector<std::string>& keySections, const std::string& value) {
    // Every value is judged as a number first, whatever the key: a caller learns of a value that
    // is no number even where the key is read-only or mistyped.
    const unsigned number = unsignedDecimal(value);
    // An invalid value has thrown by now, so no setting has been touched.
    const MediaOption option = optionOf(keySections);
    voice::VoEAudioProcessing* processing = voiceEngine_->getVoEAudioProcessing();
    switch (option) {
    // For the enable keys any number but 0 means on; the mode is not passed and stays with the
    // engine's default argument.
    case kEnableAec:
        logFailure(processing->SetEcStatus(number != 0));
        break;
    case kEnableNs:
        logFailure(processing->SetNsStatus(number != 0));
        break;
    case kEnableAgc:
        logFailure(processing->SetAgcStatus(number != 0));
        break;
    // Setting a mode also switches the processing on, since true is passed along with it. A mode
    // out of range throws before the engine is called.
    case kModeAec:
        logFailure(processing->SetEcStatus(true, modeWithin<voice::EcModes>(number, kMaxEcMode, "EC")));
        break;
    case kModeAecm:
        // The voice engine refuses other modes too, but only with an error code no caller sees.
        logFailure(processing->SetAECMMode(modeWithin<voice::AecmModes>(number, kMaxAecmMode, "AECM"), true));
        break;
    case kModeNs:
        logFailure(processing->SetNsStatus(true, modeWithin<voice::NsModes>(number, kMaxNsMode, "NS")));
        break;
    case kModeAgc:
        logFailure(processing->SetAgcStatus(true, modeWithin<voice::AgcModes>(number, kMaxAgcMode, "AGC")));
        break;
    case kEnablePcmLog:
        setPcmDumps(number != 0);
        break;
    // Playout and recording are switched together, and a failure of the first does not keep the
    // second from being tried.
    case kEnableExternalMedia:
        logFailure(voiceEngine_->getVoEExternalMedia()->SetExternalPlayoutStatus(number != 0));
        logFailure(voiceEngine_->getVoEExternalMedia()->SetExternalRecordingStatus(number != 0));
        break;
    // The dump folder and the engine version can be read but not set, so they end up with the
    // unknown keys.
    case kUnknownOption:
    case kDirPcmLog:
    case kEngineVersion:
        TLV_LOG_WARN("unknown property key: " << firstSection(keySections));
        break;
    }
}

// Reads a setting back as text. Each enable key shares its engine query with the matching mode
// key, and the key decides which half is returned: "1" or "0", or the mode number. A failing query
// is logged and does not throw; the text is then built from whatever the local variables hold.
std::string BaseAudioDeviceFacade::getCustomValue(const std::vector<std::string>& keySections) {
    voice::VoEAudioProcessing* processing = voiceEngine_->getVoEAudioProcessing();
    bool enabled = false;
    switch (optionOf(keySections)) {
    case kEnableAec:
    case kModeAec: {
        voice::EcModes mode = voice::kEcUnchanged;
        logFailure(processing->GetEcStatus(enabled, mode));
        return optionOf(keySections) == kEnableAec ? std::to_string(enabled ? 1 : 0) : std::to_string(mode);
    }
    case kEnableNs:
    case kModeNs: {
        voice::NsModes mode = voice::kNsUnchanged;
        logFailure(processing->GetNsStatus(enabled, mode));
        return optionOf(keySections) == kEnableNs ? std::to_string(enabled ? 1 : 0) : std::to_string(mode);
    }
    case kEnableAgc:
    case kModeAgc: {
        voice::AgcModes mode = voice::kAgcUnchanged;
        logFailure(processing->GetAgcStatus(enabled, mode));
        return optionOf(keySections) == kEnableAgc ? std::to_string(enabled ? 1 : 0) : std::to_string(mode);
    }
    case kModeAecm: {
        voice::AecmModes mode = voice::kAecmQuietEarpieceOrHeadset;
        // The second output is not the on/off state of the other cases, and it is dropped: the
        // setter passes true for it each time.
        logFailure(processing->GetAECMMode(mode, enabled));
        return std::to_string(mode);
    }
    case kDirPcmLog:
        // Reports the folder without creating it; that happens when dumps are switched on.
        return utils::getDataDir();
    case kEngineVersion: {
        // Zero-filled, so the text is empty if the engine writes nothing.
        char version[1024] = {};
        logFailure(voiceEngine_->getVoEBase()->GetVersion(version));
        return version;
    }
    // These two options can be set but not read back, so they are answered like an unknown key,
    // with a warning and an empty string.
    case kUnknownOption:
    case kEnablePcmLog:
    case kEnableExternalMedia:
        break;
    }
    TLV_LOG_WARN("Got getProperty request for unknown key: " << firstSection(keySections));
    return {};
}

// Starts or stops both recordings as a pair. Asking for the state already reached does nothing,
// and the lock keeps two callers from starting or stopping them at once.
void BaseAudioDeviceFacade::setPcmDumps(bool enable) {
    std::lock_guard<std::mutex> guard(pcmDumpLock_);
    voice::VoEFile* file = voiceEngine_->getVoEFile();
    voice::VoEBase* base = voiceEngine_->getVoEBase();
    if (enable && !pcmDumping_) {
        const std::string directory = pcmDumpDirectory();
        const std::string microphone = directory + "/mic.pcm";
        const std::string playout = directory + "/spk.pcm";
        // The order of the test matters: with no folder the engine is not called at all, because
        // the path would otherwise be "/mic.pcm" in the root directory.
        if (directory.empty() || file->StartRecordingMicrophone(microphone.c_str(), nullptr, kPcmDumpCapBytes) != 0) {
            TLV_LOG_ERROR("can't start microphone recording, error code: " << base->LastError());
            return;
        }
        // Channel -1 stands for the mixed playout and not for one channel.
        if (file->StartRecordingPlayout(-1, playout.c_str(), nullptr, kPcmDumpCapBytes) != 0) {
            TLV_LOG_ERROR("can't start playout recording, error code: " << base->LastError());
            // The dumps count as off now: the microphone must not go on being recorded.
            logFailure(file->StopRecordingMicrophone());
            return;
        }
        // Set after both recordings have started; each failure above returns with the flag still
        // off, so a later request tries again.
        pcmDumping_ = true;
    } else if (!enable && pcmDumping_) {
        // The flag is cleared once both stops have succeeded. Until then a request to switch on is
        // ignored, and one to switch off tries again.
        if (logFailure(file->StopRecordingMicrophone()) != 0 || logFailure(file->StopRecordingPlayout(-1)) != 0) {
            return;
        }
        pcmDumping_ = false;
    }
}

namespace {
std::vector<std::string> namesOf(const std::vector<ListedAudioDevice>& devices) {
    std::vector<std::string> names;
    for (const ListedAudioDevice& device : devices) {
        names.push_back(device.name);
    }
    return names;
}
}  // namespace

// Goes through the virtual list method, so a derived facade that overrides the list gets matching
// names, in the same order, without overriding this.
std::vector<std::string> BaseAudioDeviceFacade::getSpeakers(bool reportProblems) {
    return namesOf(listSpeakers(reportProblems));
}

std::vector<std::string> BaseAudioDeviceFacade::getMicrophones(bool reportProblems) {
    return namesOf(listMicrophones(reportProblems));
}

// The empty key marks an entry for which the sound server has no name of its own.
std::vector<ListedAudioDevice> BaseAudioDeviceFacade::listSpeakers(bool) {
    return {{"Generic Speaker", ""}};
}

std::vector<ListedAudioDevice> BaseAudioDeviceFacade::listMicrophones(bool) {
    return {{"Generic Mic", ""}};
}

// With one placeholder device there is nothing to choose, so the index is ignored and the getters
// below answer 0, the place of that device in the list.
void BaseAudioDeviceFacade::setSpeaker(int) {}

void BaseAudioDeviceFacade::setMicrophone(int) {}

int BaseAudioDeviceFacade::getMicrophone() {
    return 0;
}

int BaseAudioDeviceFacade::getSpeaker() {
    return 0;
}

void BaseAudioDeviceFacade::reconfigureDevices() {}

// A failure is logged and reported as 0, which a caller cannot tell from a real volume of 0.
int BaseAudioDeviceFacade::getSpeakerVolume() {
    unsigned volume = 0;
    if (logFailure(voiceEngine_->getVoEVolumeControl()->GetSpeakerVolume(volume)) != 0) {
        return 0;
    }
    return static_cast<int>(volume);
}

std::uint64_t BaseAudioDeviceFacade::deviceChanges() {
    std::uint64_t changes = 0;
    // The result is not logged; the count starts at 0 for the case that the engine does not fill
    // it.
    voiceEngine_->getVoEHardware()->GetDeviceChanges(changes);
    return changes;
}

void BaseAudioDeviceFacade::watchDeviceChanges(std::function<void()> onChange) {
    voiceEngine_->getVoEHardware()->SetDeviceChangeHandler(std::move(onChange));
}

int BaseAudioDeviceFacade::getMicVolume() {
    unsigned volume = 0;
    if (logFailure(voiceEngine_->getVoEVolumeControl()->GetMicVolume(volume)) != 0) {
        return 0;
    }
    return static_cast<int>(volume);
}

void BaseAudioDeviceFacade::setSpeakerVolume(int volume) {
    logFailure(voiceEngine_->getVoEVolumeControl()->SetSpeakerVolume(static_cast<unsigned>(volume)));
}

void BaseAudioDeviceFacade::setMicVolume(int volume) {
    logFailure(voiceEngine_->getVoEVolumeControl()->SetMicVolume(static_cast<unsigned>(volume)));
}

int BaseAudioDeviceFacade::getSpeakerActivityLevel() {
    unsigned level = 0;
    // Channel -1 asks for the level of the mixed output, so all playing channels count.
    if (logFailure(voiceEngine_->getVoEVolumeControl()->GetSpeechOutputLevel(-1, level)) != 0) {
        return 0;
    }
    return activityLevel(level);
}

int BaseAudioDeviceFacade::getMicActivityLevel() {
    unsigned level = 0;
    if (logFailure(voiceEngine_->getVoEVolumeControl()->GetSpeechInputLevel(level)) != 0) {
        return 0;
    }
    return activityLevel(level);
}

// External media is not supported at this level: both calls touch neither samples nor buffer and
// report failure with -1.
int BaseAudioDeviceFacade::externalRecordingInsertData(const std::int16_t*, int, int, int) {
    return -1;
}

int BaseAudioDeviceFacade::externalPlayoutGetData(std::int16_t*, int, int, int&) {
    return -1;
}

}  // namespace tlv::media
