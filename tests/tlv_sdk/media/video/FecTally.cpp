/*
 * Keeps a tally of the RTP datagrams sent over a lossy link and works out how much of the loss the
 * receiver made good. onSent sorts each datagram by the payload type in its RED header and stores
 * repair packets whole, while onReleased notes sequence numbers. The matching waits for figures(),
 * which reads the blocks back out of the stored repair packets and compares them with the lost and
 * released sets. One mutex guards all of this state, and cut() stops onSent alone, so late
 * releases still count.
 */
#include "tests/tlv_sdk/media/video/FecTally.h"

#include "tests/tlv_sdk/media/video/FecStream.h"

#include <map>

namespace tlv::test::video_stream {
namespace {

// Lands on the block's base sequence number, 12 + 1 + 2 = 15, in a repair packet without CSRCs or
// a header extension.
constexpr std::size_t kBlockIdOffset = utils::rtp::kRtpFixedHeaderSize + 1 + 2;  // RED byte, then the FEC header

// The payload type in the RED header, behind the CSRCs and the header extension.
bool isRepair(const Bytes& packet) {
    std::size_t offset = utils::rtp::kRtpFixedHeaderSize + 4U * (packet[0] & 0x0F);
    if ((packet[0] & 0x10) != 0 && packet.size() >= offset + 4) {
        // The extension's length field counts 32-bit words after its own 4 bytes: a length of 1
        // skips 8 bytes.
        offset += 4 + 4U * utils::rtp::readU16(packet.data() + offset + 2);
    }
    return packet.size() > offset && (packet[offset] & 0x7F) == kFec;
}

}  // namespace

void FecTally::onSent(const std::uint8_t* data, int length, bool lost) {
    Bytes packet(data, data + length);
    std::lock_guard<std::mutex> lock(mutex_);
    if (cut_) {
        return;
    }
    if (!isRepair(packet)) {
        ++media_;
        if (lost) {
            lost_.insert(utils::rtp::readU16(packet.data() + 2));
        }
        return;
    }
    repairs_.push_back(std::move(packet));
    repairLost_.push_back(lost);
}

void FecTally::onReleased(std::uint16_t sequence) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_.insert(sequence);
}

void FecTally::cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    cut_ = true;
}

FecTally::Figures FecTally::figures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Figures figures;
    figures.media = media_;
    figures.repairs = repairs_.size();
    figures.lost = lost_.size();
    for (const std::uint16_t sequence : lost_) {
        figures.rebuilt += released_.count(sequence);
    }
    std::map<std::uint16_t, std::uint32_t> arrived;  // repair packets by block
    for (std::size_t i = 0; i < repairs_.size(); ++i) {
        if (!repairLost_[i] && repairs_[i].size() >= kBlockIdOffset + 2) {
            ++arrived[utils::rtp::readU16(repairs_[i].data() + kBlockIdOffset)];
        }
    }
    // Lost repair packets describe their block too, so a block that lost all of them still counts
    // as one with loss, with 0 arrived.
    for (const auto& [base, block] : blockShapes(repairs_)) {
        const std::uint32_t lost = lostIn(lost_, base, block);
        if (lost == 0) {
            continue;
        }
        ++figures.blocksWithLoss;
        if (lost > arrived[base]) {
            continue;
        }
        ++figures.repairableBlocks;
        figures.lostInRepairable += lost;
        bool whole = true;
        for (std::uint32_t i = 0; i < block.media && whole; ++i) {
            const auto sequence = static_cast<std::uint16_t>(base + i);
            whole = lost_.count(sequence) == 0 || released_.count(sequence) != 0;
        }
        figures.repairedBlocks += whole ? 1 : 0;
    }
    return figures;
}

}  // namespace tlv::test::video_stream
