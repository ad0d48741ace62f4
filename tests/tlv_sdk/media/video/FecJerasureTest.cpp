#include "tlv_sdk/src/client/core/media/video/FecJerasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tlv::media::video {
namespace {

// k data blocks with distinct contents and m coding blocks, each `size` bytes in its own
// allocation; block i starts (offset + 5 i) mod 16 bytes in, so neighbours differ in alignment.
class Blocks {
public:
    Blocks(int k, int m, int size, int offset) : k_(k), size_(size), storage_(k + m) {
        for (int i = 0; i < k + m; ++i) {
            storage_[i].assign(16 + size + 32, 0xEE);
            pointers_.push_back(storage_[i].data() + (offset + 5 * i) % 16);
        }
        for (int i = 0; i < k; ++i) {
            for (int b = 0; b < size; ++b) {
                pointers_[i][b] = static_cast<std::uint8_t>(i * 37 + b * 11 + 1);
            }
        }
    }
    std::uint8_t* const* data() const { return pointers_.data(); }
    std::uint8_t* const* coding() const { return pointers_.data() + k_; }
    std::vector<std::uint8_t> block(int index) const {
        return {pointers_[index], pointers_[index] + size_};
    }
    void erase(int index) { std::fill(pointers_[index], pointers_[index] + size_, 0); }
    // Bytes past each block stay untouched.
    bool tailsIntact() const {
        for (const auto* pointer : pointers_) {
            for (int b = 0; b < 32; ++b) {
                if (pointer[size_ + b] != 0xEE) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    int k_;
    int size_;
    std::vector<std::vector<std::uint8_t>> storage_;
    std::vector<std::uint8_t*> pointers_;
};

// Erased data blocks come back; erased coding blocks are left as they are, nobody reads them.
TEST(FecJerasure, RestoresAnyTwoErasuresOfThreePlusTwoTenByteBlocks) {
    FecJerasure codec;
    ASSERT_TRUE(codec.setup(3, 2));
    Blocks blocks(3, 2, 10, 0);
    codec.encode(blocks.data(), blocks.coding(), 10);
    std::vector<std::vector<std::uint8_t>> original;
    for (int i = 0; i < 5; ++i) {
        original.push_back(blocks.block(i));
    }
    // The first coding row is all ones: the first parity block is the XOR of the data.
    for (int b = 0; b < 10; ++b) {
        EXPECT_EQ(original[3][b], original[0][b] ^ original[1][b] ^ original[2][b]) << b;
    }

    for (int first = 0; first < 5; ++first) {
        for (int second = first + 1; second < 5; ++second) {
            blocks.erase(first);
            blocks.erase(second);
            const int erasures[] = {first, second, -1};
            ASSERT_TRUE(codec.decode(erasures, blocks.data(), blocks.coding(), 10)) << first << "," << second;
            for (const int erased : {first, second}) {
                const auto expected = erased < 3 ? original[erased] : std::vector<std::uint8_t>(10, 0);
                EXPECT_EQ(blocks.block(erased), expected) << first << "," << second << ": " << erased;
            }
            for (int i = 3; i < 5; ++i) {
                std::copy(original[i].begin(), original[i].end(), blocks.coding()[i - 3]);
            }
        }
    }
    EXPECT_TRUE(blocks.tailsIntact());
}

TEST(FecJerasure, ThreeErasuresOrUnknownBlocksFail) {
    FecJerasure codec;
    ASSERT_TRUE(codec.setup(3, 2));
    Blocks blocks(3, 2, 10, 0);
    codec.encode(blocks.data(), blocks.coding(), 10);
    const int three[] = {0, 2, 4, -1};
    EXPECT_FALSE(codec.decode(three, blocks.data(), blocks.coding(), 10));
    const int outside[] = {5, -1};
    EXPECT_FALSE(codec.decode(outside, blocks.data(), blocks.coding(), 10));
}

// Streams alternate between block shapes: each shape's matrix is built once and kept.
TEST(FecJerasure, MatrixIsBuiltOncePerShape) {
    FecJerasure codec;
    EXPECT_EQ(codec.matrix(), nullptr);
    ASSERT_TRUE(codec.setup(48, 4));
    const int* built = codec.matrix();
    ASSERT_TRUE(codec.setup(48, 4));
    EXPECT_EQ(codec.matrix(), built);

    ASSERT_TRUE(codec.setup(30, 4));
    EXPECT_NE(codec.matrix(), built);
    // Takes the place a freed matrix of the first shape would leave, so a rebuilt one could
    // not come back at its old address.
    std::vector<int> sameSize(48 * 4);
    ASSERT_TRUE(codec.setup(48, 4));
    EXPECT_EQ(codec.matrix(), built);
    ASSERT_TRUE(codec.setup(30, 4));
    Blocks blocks(30, 4, 12, 0);
    codec.encode(blocks.data(), blocks.coding(), 12);
    const auto lost = blocks.block(29);
    blocks.erase(29);
    const int erasures[] = {29, -1};
    ASSERT_TRUE(codec.decode(erasures, blocks.data(), blocks.coding(), 12));
    EXPECT_EQ(blocks.block(29), lost);
}

// gf-complete refuses region pairs of different alignment; the codec must take any.
TEST(FecJerasure, OddSizesAtEveryAlignmentGiveTheAlignedResult) {
    for (const int size : {7, 13}) {
        FecJerasure codec;
        ASSERT_TRUE(codec.setup(3, 2));
        Blocks aligned(3, 2, size, 0);
        codec.encode(aligned.data(), aligned.coding(), size);
        for (int offset = 0; offset < 16; ++offset) {
            SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset);
            Blocks shifted(3, 2, size, offset);
            codec.encode(shifted.data(), shifted.coding(), size);
            EXPECT_EQ(shifted.block(3), aligned.block(3));
            EXPECT_EQ(shifted.block(4), aligned.block(4));
            const auto lost = shifted.block(1);
            shifted.erase(1);
            shifted.erase(3);
            const int erasures[] = {1, 3, -1};
            ASSERT_TRUE(codec.decode(erasures, shifted.data(), shifted.coding(), size));
            EXPECT_EQ(shifted.block(1), lost);
            EXPECT_TRUE(shifted.tailsIntact());
        }
    }
}

}  // namespace
}  // namespace tlv::media::video
