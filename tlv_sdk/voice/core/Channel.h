#pragma once

#include "tlv_sdk/voice/VoiceEngineTypes.h"
#include "tlv_sdk/voice/core/FilePlayer.h"
#include "tlv_sdk/voice/core/LevelMeter.h"
#include "tlv_sdk/voice/core/PcmFileWriter.h"
#include "tlv_sdk/voice/core/ReceiveStream.h"
#include "tlv_sdk/voice/core/SendStream.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tlv::voice {

// One channel of the engine: its states, its send and receive halves, the file played on
// it and its transport. Every call takes the channel's lock; the lock is recursive so a
// transport or observer called under it may ask the channel's state.
class Channel {
public:
    explicit Channel(int id) : id_(id) {}

    int id() const { return id_; }

    // Empty text on success, else why not.
    std::string setSendCodec(const CodecInst& codec);
    std::string setReceiveCodec(const CodecInst& codec);
    void setTransport(Transport* transport);
    bool hasTransport();
    void setSsrc(std::uint32_t ssrc);
    void setRtcp(bool enabled);
    void setAudioLevelExtension(bool enabled, std::uint8_t id);
    void setVad(bool enabled);
    void setRxVadObserver(VoERxVadCallback* observer);

    // False without a transport; without a send codec the default one is taken.
    bool startSend();
    void stopSend();
    void startReceive();
    void stopReceive();
    void startPlayout();
    void stopPlayout();
    void setHold(bool enable, OnHoldModes mode);
    bool sending();
    bool playing();

    void playFile(std::optional<FilePlayer> player);
    void stopFile();
    bool playingFile();
    // `maxBytes` 0: no limit.
    bool startPlayoutDump(const std::string& path, std::size_t maxBytes = 0);
    void stopPlayoutDump();

    // False when the packet is not RTP of a payload type the channel decodes.
    bool receivedRtp(const std::uint8_t* packet, std::size_t length);

    // On the engine thread: one 480-sample 48 kHz frame of the processed capture.
    void sendFrame(const std::vector<std::int16_t>& frame, bool voice, std::uint8_t levelDbov,
                   std::int64_t captureMicros);
    // On the playout clock: adds this channel's 10 ms into `mix` when it plays out.
    // `deviceStoodStillMs`: the playout device asked for nothing for that long before.
    void mixPlayout(std::vector<std::int32_t>& mix, int deviceStoodStillMs);

    // Of the sent audio on a sending channel with VAD on, else of the received audio.
    int voiceActivity();
    unsigned speechOutputLevel();
    int jitterBufferDelayMs();
    void setLipSyncDelayMs(int delayMs);

private:
    void wireRtcp();

    const int id_;
    std::recursive_mutex lock_;
    Transport* transport_ = nullptr;
    std::uint32_t ssrc_ = 0;
    bool rtcp_ = true;
    bool levelExtension_ = false;
    std::uint8_t levelExtensionId_ = 1;
    std::optional<CodecInst> sendCodec_;
    std::unique_ptr<SendStream> send_;
    ReceiveStream receive_;
    bool sending_ = false;
    bool receiving_ = false;
    bool playing_ = false;
    bool holdSend_ = false;
    bool holdPlay_ = false;
    bool vad_ = false;
    bool sendVoice_ = false;
    int receiveVoice_ = 0;
    VoERxVadCallback* rxVadObserver_ = nullptr;
    std::optional<FilePlayer> file_;
    std::unique_ptr<PcmFileWriter> playoutDump_;
    std::vector<std::int16_t> frame_;
    LevelMeter outputLevel_;
};

}  // namespace tlv::voice
