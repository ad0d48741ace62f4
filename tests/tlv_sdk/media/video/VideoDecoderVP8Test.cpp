/*
 * Feeds frames from encodeStream() to the VP8 decoder and checks the status each decode returns,
 * together with the pictures that reach the frame callback. The decoder tests share one idea: an
 * inter frame is delivered only while the chain back to a key frame is unbroken, so they break it
 * by a gap, a reset or damaged data and then show when delivery resumes. The corrupt-picture gate
 * is tested at the end on its own, from scripted flags instead of video.
 */
#include "tlv_sdk/src/client/core/media/video/CorruptPictureGate.h"
#include "tlv_sdk/src/client/core/media/video/VideoDecoderVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"

#include "tests/tlv_sdk/media/video/EncodedVideo.h"
#include "tests/tlv_sdk/media/video/SyntheticVideo.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlv::media::video {
namespace {

using namespace test::encoded_video;

class VideoDecoderVP8Test : public ::testing::Test {
protected:
    // The tests read these counters straight after decode() without waiting, so they rely on the
    // callback having run by the time decode() returns.
    void SetUp() override {
        decoder.setFrameCallback([this](Frame& picture) {
            ++pictures;
            lastWidth = picture.width;
            lastTimestamp = picture.timestamp;
        });
        // The first argument turns error concealment off, which the partition-zero test below
        // depends on: with concealment a corrupted inter picture could be shown instead of
        // dropped.
        decoder.init(false, true);
    }

    VideoDecoderVP8 decoder;
    int pictures = 0;
    int lastWidth = 0;
    std::int64_t lastTimestamp = 0;
};

TEST_F(VideoDecoderVP8Test, StatusesFollowPictureIdsAndKeyFrames) {
    const auto stream = encodeStream(8, {5});
    ASSERT_EQ(stream.size(), 8U);
    ASSERT_EQ(stream[0]->layer, 0);
    ASSERT_EQ(stream[5]->layer, 0);
    struct Step {
        int frame;
        DecodeStatus status;
    };
    // Frame 2 is never fed, which makes the gap at 3. Starting with frame 1 also shows that a
    // refused frame does not block the key frame after it, although the id then steps back from 1
    // to 0.
    const std::vector<Step> steps = {
        {1, DecodeStatus::NotDecoded},  // inter frame first: nothing to refer to
        {0, DecodeStatus::Delivered},   // key frame
        {1, DecodeStatus::Delivered},
        {3, DecodeStatus::NotDecoded},  // picture id gap
        {4, DecodeStatus::NotDecoded},  // continuous, but waiting for a key frame
        {5, DecodeStatus::Delivered},   // key frame
        {6, DecodeStatus::Delivered},
        {7, DecodeStatus::Delivered},
    };
    int expectedPictures = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.frame);
        EXPECT_EQ(decoder.decode(*stream[step.frame]), step.status);
        // Pictures are counted for Delivered alone, so a callback fired for a refused frame would
        // fail the next check. The total ends at 5, for frames 0, 1, 5, 6 and 7.
        expectedPictures += step.status == DecodeStatus::Delivered ? 1 : 0;
        EXPECT_EQ(pictures, expectedPictures);
    }
    EXPECT_EQ(lastWidth, 160);
    EXPECT_EQ(lastTimestamp, stream[7]->pts);
}

// Each id is compared modulo the width it came in: 7-bit senders wrap at 127, 15-bit ones at
// 32767, and ours writes ids up to 127 in the short form.
TEST_F(VideoDecoderVP8Test, PictureIdsAreContinuousAcrossTheWrap) {
    struct Id {
        std::int32_t value;
        std::uint8_t bits;
    };
    // The status in last applies to the fourth frame; the three before it must be delivered in
    // every case.
    struct Case {
        const char* name;
        std::vector<Id> ids;
        DecodeStatus last;
    };
    // Worked through: after 32767 the next id is 32768, which is 0 modulo 128 and so matches a
    // 7-bit 0. After a 7-bit 127, a 15-bit 128 is compared at full width and is simply the next
    // number. In the gap case 1 is due after 0, but 2 arrives.
    const Case cases[] = {
        {"15-bit wrap", {{32766, 15}, {32767, 15}, {0, 15}, {1, 15}}, DecodeStatus::Delivered},
        {"7-bit wrap", {{126, 7}, {127, 7}, {0, 7}, {1, 7}}, DecodeStatus::Delivered},
        {"15-bit wrap into the short form", {{32766, 15}, {32767, 15}, {0, 7}, {1, 7}}, DecodeStatus::Delivered},
        {"short form into the long form", {{126, 7}, {127, 7}, {128, 15}, {129, 15}}, DecodeStatus::Delivered},
        {"gap across the 7-bit wrap", {{126, 7}, {127, 7}, {0, 7}, {2, 7}}, DecodeStatus::NotDecoded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the last id of the previous case, so the first id here, on a key frame, starts a
        // new sequence.
        decoder.reinit();
        auto stream = encodeStream(4);
        for (std::size_t i = 0; i < stream.size(); ++i) {
            stream[i]->pictureId = c.ids[i].value;
            stream[i]->pictureIdBits = c.ids[i].bits;
            EXPECT_EQ(decoder.decode(*stream[i]), i + 1 < stream.size() ? DecodeStatus::Delivered : c.last) << i;
        }
    }
}

// Without its coefficients the picture is one libvpx marks corrupted: with no concealment it
// is dropped, not reported as a decoding error.
TEST_F(VideoDecoderVP8Test, PartitionZeroAloneIsDroppedAndTheDecoderWaitsForAKeyFrame) {
    const auto stream = encodeStream(6, {4});
    ASSERT_EQ(decoder.decode(*stream[0]), DecodeStatus::Delivered);
    ASSERT_EQ(decoder.decode(*stream[1]), DecodeStatus::Delivered);
    auto partial = copyOf(*stream[2]);
    partial->partitions.resize(1);
    partial->partial = 1;
    test::LogCapture log;
    EXPECT_EQ(decoder.decode(*partial), DecodeStatus::NotDecoded);
    // A decoding error could end in the same NotDecoded status, so the log is what tells the two
    // outcomes apart.
    EXPECT_FALSE(log.contains(logging::WARN, "VP8 decoding error: ")) << log.text();
    EXPECT_EQ(pictures, 2);
    // Its id follows the dropped frame directly, so the refusal comes from the wait for a key
    // frame and not from a gap.
    EXPECT_EQ(decoder.decode(*stream[3]), DecodeStatus::NotDecoded);
    EXPECT_EQ(decoder.decode(*stream[4]), DecodeStatus::Delivered);
    EXPECT_EQ(decoder.decode(*stream[5]), DecodeStatus::Delivered);
}

TEST_F(VideoDecoderVP8Test, ReinitWaitsForAKeyFrameAgain) {
    const auto stream = encodeStream(3);
    ASSERT_EQ(decoder.decode(*stream[0]), DecodeStatus::Delivered);
    decoder.reinit();
    // Without the reinit this frame would be the direct successor of frame 0 and would be
    // delivered.
    EXPECT_EQ(decoder.decode(*stream[1]), DecodeStatus::NotDecoded);
    EXPECT_EQ(decoder.decode(*stream[0]), DecodeStatus::Delivered);
}

TEST_F(VideoDecoderVP8Test, FrameWithoutPartitionsGivesNoPictureAndKeepsTheReferences) {
    const auto stream = encodeStream(3);
    ASSERT_EQ(decoder.decode(*stream[0]), DecodeStatus::Delivered);
    FrameWithPartitions empty;
    empty.layer = 1;
    // The empty frame takes the id of frame 1, so the decoder sees 0, 1, 2. Without it frame 2
    // would look like a gap and be refused.
    empty.pictureId = stream[1]->pictureId;
    EXPECT_EQ(decoder.decode(empty), DecodeStatus::NoPicture);
    EXPECT_EQ(decoder.decode(*stream[2]), DecodeStatus::Delivered);
    EXPECT_EQ(pictures, 2);
}

// The claimed size sits in bytes 6-9 of a key frame's first partition, 14 bits each.
void claimPictureSize(FrameWithPartitions& frame, int width, int height) {
    // The partition must hold at least 10 bytes; nothing here checks it.
    std::uint8_t* header = frame.partitions.front()->data;
    // Low byte first: 4097 is 0x1001 and is written as 0x01, 0x10. Values must stay within 16383,
    // since the top two bits of each pair hold the VP8 scaling mode, which this sets to 0.
    header[6] = static_cast<std::uint8_t>(width);
    header[7] = static_cast<std::uint8_t>(width >> 8);
    header[8] = static_cast<std::uint8_t>(height);
    header[9] = static_cast<std::uint8_t>(height >> 8);
}

// A key frame claiming more than 4096 either way is refused before libvpx allocates for it,
// counted, and the decoder waits for the next key frame.
TEST_F(VideoDecoderVP8Test, OversizedKeyFramesAreRefusedAndCounted) {
    struct Case {
        int width;
        int height;
        bool refused;
    };
    // 4096 is the largest size let through. The data behind that claim still encodes a
    // 160-pixel-wide picture, so its decode status is left unchecked and only the counter is
    // compared.
    const Case cases[] = {{16383, 16383, true}, {4097, 120, true}, {160, 4097, true}, {4096, 4096, false}};
    const auto stream = encodeStream(2);
    // Runs across the cases because the decoder's counter is not reset between them; it ends at 3.
    std::uint64_t refused = 0;
    for (const auto& claim : cases) {
        SCOPED_TRACE(std::to_string(claim.width) + "x" + std::to_string(claim.height));
        // Ends the wait for a key frame that the previous refused case left behind.
        ASSERT_EQ(decoder.decode(*stream[0]), DecodeStatus::Delivered);
        auto forged = copyOf(*stream[0]);
        claimPictureSize(*forged, claim.width, claim.height);
        const DecodeStatus status = decoder.decode(*forged);
        refused += claim.refused ? 1 : 0;
        EXPECT_EQ(decoder.oversizedKeyFrames(), refused);
        if (claim.refused) {
            EXPECT_EQ(status, DecodeStatus::NotDecoded);
            EXPECT_EQ(decoder.decode(*stream[1]), DecodeStatus::NotDecoded);
        }
    }
    EXPECT_EQ(decoder.decode(*stream[0]), DecodeStatus::Delivered);
    EXPECT_EQ(lastWidth, 160);
}

// A key frame libvpx fails on must not stay in front of the key frames after it; its buffers
// are gone before the next one comes, as pooled partitions are in the receive chain.
TEST_F(VideoDecoderVP8Test, GoodKeyFramesDecodeAfterABadOne) {
    struct Case {
        const char* name;
        std::function<void(FrameWithPartitions&)> spoil;
    };
    const Case cases[] = {
        {"first partition cut in half",
         [](FrameWithPartitions& frame) { frame.partitions.front()->length /= 2; }},
        {"first partition longer than its data",  // top byte of its size in the frame tag
         [](FrameWithPartitions& frame) { frame.partitions.front()->data[2] = 0xFF; }},
        {"no start code", [](FrameWithPartitions& frame) { frame.partitions.front()->data[3] = 0; }},
        {"picture of 0x0", [](FrameWithPartitions& frame) { claimPictureSize(frame, 0, 0); }},
    };
    // All six frames are key frames, so each can be decoded without the one before it.
    const auto stream = encodeStream(6, {1, 2, 3, 4, 5});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decoder.reinit();
        ASSERT_EQ(decoder.decode(*stream[0]), DecodeStatus::Delivered);
        auto bad = copyOf(*stream[1]);
        c.spoil(*bad);
        // Only delivery is ruled out; which failure status comes back may differ with the kind of
        // damage.
        EXPECT_NE(decoder.decode(*bad), DecodeStatus::Delivered);
        bad.reset();
        // Starts with the intact original of the spoiled frame, so a key frame must be accepted
        // even when its id was just used by a failed one.
        for (int k = 1; k < 6; ++k) {
            EXPECT_EQ(decoder.decode(*stream[k]), DecodeStatus::Delivered) << "key frame " << k;
        }
    }
}

TEST(CorruptPictureGate, ConcealmentLimit) {
    struct Case {
        const char* name;
        bool errorConcealment;
        // The three vectors are read with the same index, so admitted and counts need an entry for
        // every picture.
        std::vector<std::pair<bool, bool>> pictures;  // corrupted, key frame
        std::vector<bool> admitted;
        std::vector<int> counts;
    };
    const auto corruptInter = std::make_pair(true, false);
    const auto intactInter = std::make_pair(false, false);
    const auto corruptKey = std::make_pair(true, true);
    std::vector<std::pair<bool, bool>> nineCorrupt(9, corruptInter);
    nineCorrupt.push_back(intactInter);
    // The count covers consecutive corrupted inter frames under concealment. A dropped ninth still
    // raises it to 9, an intact picture sets it to 0, and a corrupted key frame leaves it alone,
    // hence 1, 1, 2 in the last case. Without concealment it stays at 0.
    const std::vector<Case> cases = {
        {"with concealment: eight corrupted inter frames shown, the ninth dropped, an intact one resets",
         true, nineCorrupt,
         {true, true, true, true, true, true, true, true, false, true}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {"without concealment: the first corrupted inter frame is dropped", false,
         {corruptInter, corruptInter, intactInter}, {false, false, true}, {0, 0, 0}},
        {"a corrupted key frame is always dropped", true, {corruptKey, intactInter, corruptKey},
         {false, true, false}, {0, 0, 0}},
        {"concealed run continues after a dropped key frame", true, {corruptInter, corruptKey, corruptInter},
         {true, false, true}, {1, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new gate for each case, so no run of corrupted pictures carries over.
        CorruptPictureGate gate(c.errorConcealment);
        for (std::size_t i = 0; i < c.pictures.size(); ++i) {
            SCOPED_TRACE(i);
            // The count is read after admit() because it already includes the picture just judged.
            EXPECT_EQ(gate.admit(c.pictures[i].first, c.pictures[i].second), c.admitted[i]);
            EXPECT_EQ(gate.corruptCount(), c.counts[i]);
        }
    }
}

}  // namespace
}  // namespace tlv::media::video
