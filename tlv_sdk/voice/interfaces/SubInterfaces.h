/*
 * Declares the concrete classes that carry out the voice engine's sub-interfaces as overrides
 * working on one EngineCore. The classes add no fields of their own, so what they share, such as
 * channels, is reached through the core's reference, and the core must outlive them. An interface
 * is taken with acquire() and given back with Release(). The count starts at zero, and falling to
 * zero again deletes nothing, so an object's lifetime is up to whoever constructed it, not to its
 * count.
 */
#pragma once

#include "tlv_sdk/voice/VoEAudioProcessing.h"
#include "tlv_sdk/voice/VoEBase.h"
#include "tlv_sdk/voice/VoECodec.h"
#include "tlv_sdk/voice/VoEExternalMedia.h"
#include "tlv_sdk/voice/VoEFile.h"
#include "tlv_sdk/voice/VoEHardware.h"
#include "tlv_sdk/voice/VoENetwork.h"
#include "tlv_sdk/voice/VoERTP_RTCP.h"
#include "tlv_sdk/voice/VoEVideoSync.h"
#include "tlv_sdk/voice/VoEVolumeControl.h"
#include "tlv_sdk/voice/interfaces/CountedInterface.h"

// The implementations of the ten sub-interfaces, one source file each.
namespace tlv::voice {

// The using-declaration brings in the base's explicit constructor, so an object is bound to an
// EngineCore from the start. Without it the class could not be constructed, since CountedInterface
// has no default constructor and its core_ is a reference.
class VoEBaseImpl : public CountedInterface<VoEBase> {
public:
    using CountedInterface::CountedInterface;
    int Init(AudioDeviceBackend* device) override;
    int Terminate() override;
    int CreateChannel() override;
    int DeleteChannel(int channel) override;
    int StartReceive(int channel) override;
    int StopReceive(int channel) override;
    int StartPlayout(int channel) override;
    int StopPlayout(int channel) override;
    int StartSend(int channel) override;
    int StopSend(int channel) override;
    int SetOnHoldStatus(int channel, bool enable, OnHoldModes mode) override;
    // The 1024 is not enforced: an array parameter is a plain char pointer to the compiler, so a
    // shorter buffer would compile as well. The caller has to provide the full room.
    int GetVersion(char version[1024]) override;
    int LastError() override;
};

class VoECodecImpl : public CountedInterface<VoECodec> {
public:
    using CountedInterface::CountedInterface;
    int SetSendCodec(int channel, const CodecInst& codec) override;
    int SetRecPayloadType(int channel, const CodecInst& codec) override;
    int SetVADStatus(int channel, bool enable, VadModes mode, bool disableDTX) override;
};

class VoEFileImpl : public CountedInterface<VoEFile> {
public:
    using CountedInterface::CountedInterface;
    int StartPlayingFileLocally(int channel, const char* fileName, bool loop, FileFormats format, float volumeScaling,
                                int startPointMs, int stopPointMs) override;
    int StopPlayingFileLocally(int channel) override;
    int IsPlayingFileLocally(int channel) override;
    // Takes no channel number, unlike the playout recording below, so a microphone recording is
    // started and stopped for the engine as a whole.
    int StartRecordingMicrophone(const char* fileName, const CodecInst* compression, int maxSizeBytes) override;
    int StopRecordingMicrophone() override;
    int StartRecordingPlayout(int channel, const char* fileName, const CodecInst* compression,
                              int maxSizeBytes) override;
    int StopRecordingPlayout(int channel) override;
};

class VoENetworkImpl : public CountedInterface<VoENetwork> {
public:
    using CountedInterface::CountedInterface;
    int RegisterExternalTransport(int channel, Transport& transport) override;
    int DeRegisterExternalTransport(int channel) override;
    int ReceivedRTPPacket(int channel, const void* data, std::size_t length) override;
};

class VoERTP_RTCPImpl : public CountedInterface<VoERTP_RTCP> {
public:
    using CountedInterface::CountedInterface;
    int SetLocalSSRC(int channel, unsigned int ssrc) override;
    int SetRTCPStatus(int channel, bool enable) override;
    int SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char id) override;
};

class VoEHardwareImpl : public CountedInterface<VoEHardware> {
public:
    using CountedInterface::CountedInterface;
    int GetNumOfRecordingDevices(int& devices) override;
    int GetNumOfPlayoutDevices(int& devices) override;
    // Both arrays reach the callee as bare pointers without a size, so the caller must provide 128
    // bytes for each of the two.
    int GetRecordingDeviceName(int index, char name[128], char guid[128]) override;
    int GetPlayoutDeviceName(int index, char name[128], char guid[128]) override;
    int SetRecordingDevice(int index, StereoChannel recordingChannel) override;
    int SetPlayoutDevice(int index) override;
    // The count leaves through the reference, which keeps the int result free for success or
    // failure. A watching caller can remember the last count and list the devices again only when
    // a new one differs.
    int GetDeviceChanges(std::uint64_t& changes) override;
    int SetDeviceChangeHandler(std::function<void()> handler) override;
};

class VoEVideoSyncImpl : public CountedInterface<VoEVideoSync> {
public:
    using CountedInterface::CountedInterface;
    int GetDelayEstimate(int channel, int* jitterBufferDelayMs, int* playoutBufferDelayMs) override;
    int SetLipSyncDelay(int channel, int delayMs) override;
};

// The two volumes take no channel number and so are not per channel. For scale, the PulseAudio
// backend maps 0..255 onto 0..100 %, so 51 there is 20 %.
class VoEVolumeControlImpl : public CountedInterface<VoEVolumeControl> {
public:
    using CountedInterface::CountedInterface;
    int SetSpeakerVolume(unsigned int volume) override;
    int GetSpeakerVolume(unsigned int& volume) override;
    int SetMicVolume(unsigned int volume) override;
    int GetMicVolume(unsigned int& volume) override;
    int GetSpeechInputLevel(unsigned int& level) override;
    int GetSpeechOutputLevel(int channel, unsigned int& level) override;
};

// The processing settings name no channel because they go to the processor the core holds, so a
// change is felt by everything that uses it. Only the last three methods address a single channel.
class VoEAudioProcessingImpl : public CountedInterface<VoEAudioProcessing> {
public:
    using CountedInterface::CountedInterface;
    int SetNsStatus(bool enable, NsModes mode) override;
    int GetNsStatus(bool& enabled, NsModes& mode) override;
    int SetAgcStatus(bool enable, AgcModes mode) override;
    int GetAgcStatus(bool& enabled, AgcModes& mode) override;
    int SetEcStatus(bool enable, EcModes mode) override;
    int GetEcStatus(bool& enabled, EcModes& mode) override;
    int SetAECMMode(AecmModes mode, bool enableCNG) override;
    int GetAECMMode(AecmModes& mode, bool& enabledCNG) override;
    int EnableHighPassFilter(bool enable) override;
    int RegisterRxVadObserver(int channel, VoERxVadCallback& observer) override;
    int DeRegisterRxVadObserver(int channel) override;
    int VoiceActivityIndicator(int channel) override;
};

class VoEExternalMediaImpl : public CountedInterface<VoEExternalMedia> {
public:
    using CountedInterface::CountedInterface;
    int SetExternalRecordingStatus(bool enable) override;
    int SetExternalPlayoutStatus(bool enable) override;
    int ExternalRecordingInsertData(const std::int16_t* speechData10ms, int lengthSamples, int samplingFreqHz,
                                    int currentDelayMs) override;
    // No capacity is passed for the buffer, while lengthSamples only carries a result out. The
    // caller therefore has to size the buffer from the sampling rate beforehand: 10 ms at 16000 Hz
    // is 160 samples for one audio channel.
    int ExternalPlayoutGetData(std::int16_t* speechData10ms, int samplingFreqHz, int currentDelayMs,
                               int& lengthSamples) override;
};

}  // namespace tlv::voice
