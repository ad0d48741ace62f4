#include "tlv_sdk/voice/core/ReceiveStream.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include "tlv_sdk/voice/core/CodecTable.h"

#include "tlv_sdk/src/common/Utils.h"

namespace tlv::voice {
namespace {

constexpr std::int64_t kFrameMicros = 10000;

struct RtpView {
    std::uint8_t payloadType = 0;
    std::uint16_t sequenceNumber = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t payloadLength = 0;
};

// Header, CSRCs, extension and padding checked against the length before each read.
bool parseRtp(const std::uint8_t* packet, std::size_t length, RtpView& view) {
    using namespace utils::rtp;
    if (length < kRtpFixedHeaderSize || (packet[0] >> 6) != 2) {
        return false;
    }
    const std::size_t offset = getRtpPayloadOffset(packet, length);
    const std::size_t end = getRtpPayloadEnd(packet, length);
    // `end` 0: the header does not fit or the padding count is false. No payload at all is a
    // packet only when padding fills it, as a sender probing the path sends.
    const bool padded = (packet[0] & 0x20) != 0;
    if (end == 0 || (end == offset && !padded)) {
        return false;
    }
    view.payloadType = packet[1] & 0x7F;
    view.sequenceNumber = readU16(packet + 2);
    view.timestamp = readU32(packet + 4);
    view.ssrc = readU32(packet + 8);
    view.payload = packet + offset;
    view.payloadLength = end - offset;
    return true;
}

}  // namespace

ReceiveStream::ReceiveStream(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return static_cast<std::int64_t>(utils::getMonotonicMicros()); })) {}

void ReceiveStream::setPayloadType(const CodecInst& codec) {
    const int channels = static_cast<int>(codec.channels);
    channelsByPayloadType_[codec.pltype] = channels;
    if (!decoder_) {
        decoder_ = std::make_unique<OpusFrameDecoder>(channels);
        voiceDetector_ = std::make_unique<AudioProcessor>();
    }
}

void ReceiveStream::setRtcpSender(std::uint32_t localSsrc, utils::rtp::RtpSession::PacketSender sender) {
    localSsrc_ = localSsrc;
    if (!sender) {
        rtcp_.reset();
        return;
    }
    rtcp_ = utils::rtp::RtpSession::create(0, kOpusRateHz, localSsrc, kOpusRateHz);
    rtcp_->rtcpSender = std::move(sender);
    remoteKnown_ = false;
}

bool ReceiveStream::onRtp(const std::uint8_t* packet, std::size_t length) {
    RtpView view;
    if (!decoder_ || !parseRtp(packet, length, view) || channelsByPayloadType_.count(view.payloadType) == 0) {
        return false;
    }
    switch (restart_.check(view.sequenceNumber, view.timestamp, clock_())) {
    case StreamRestart::Verdict::HeldBack:
        heldBack_.assign(packet, packet + length);
        return true;
    case StreamRestart::Verdict::Restarted: {
        // What the old stream still had waiting plays, the new one right after it.
        jitterBuffer_.startNewStream();
        remoteKnown_ = false;
        const std::vector<std::uint8_t> first = std::move(heldBack_);
        take(first.data(), first.size());
        break;
    }
    case StreamRestart::Verdict::InStream:
        break;
    }
    heldBack_.clear();
    take(packet, length);
    return true;
}

// A packet of the stream into the receive statistics and the jitter buffer.
void ReceiveStream::take(const std::uint8_t* packet, std::size_t length) {
    RtpView view;
    parseRtp(packet, length, view);
    // Duplicates and late packets are normal on a network: dropped without complaint.
    jitterBuffer_.insert(view.sequenceNumber, view.timestamp, view.payload, view.payloadLength, playoutClockMicros_);
    if (rtcp_) {
        // A new reporter for a stream that started over: the old one's numbers are no loss; nor
        // are those a sender skipped, its stream going on.
        if (!remoteKnown_) {
            rtcp_->createReceiverReporter(view.ssrc);
            remoteKnown_ = true;
        } else if (jitterBuffer_.renumbered()) {
            rtcp_->renumber(view.sequenceNumber);
        }
        rtcp_->onRtpReceived(packet, length);
    }
}

bool ReceiveStream::pull(std::vector<std::int16_t>& frame, bool detectVoice, int deviceStoodStillMs) {
    if (!decoder_) {
        frame.assign(JitterBuffer::kFrameSamples, 0);
        return false;
    }
    playoutClockMicros_ += kFrameMicros;
    bool concealed = false;
    jitterBuffer_.pull(*decoder_, frame, concealed, deviceStoodStillMs);
    if (!detectVoice) {
        return false;
    }
    std::vector<std::int16_t> analysed(frame);
    unsigned unusedAnalogLevel = 0;
    return voiceDetector_->processCapture(analysed, 0, unusedAnalogLevel);
}

void ReceiveStream::reset() {
    jitterBuffer_.reset();
    restart_.reset();
    heldBack_.clear();
}

}  // namespace tlv::voice
