// Storage-form unpacking of AMR frames and the decoder homing tests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "amrnb/amrnb.h"
#include "homing_frames.h"
#include "tables.h"

namespace {

// Indexed by frame type: entries 0 to 7 are the speech modes and entry 8 is the 35-bit comfort
// noise frame. The counts are in bits, so a frame's octet count is rounded up, and the last octet
// may have unused low bits.
constexpr int FRAME_BITS[9] = {95, 103, 118, 134, 148, 159, 204, 244, 35};
constexpr std::int16_t UNTOUCHED = 7;  // sentinel: an entry the unpacking must not write

using Bits = std::array<std::int16_t, AMR_MAX_FRAME_BITS>;

// Prefilling with a value that is neither 0 nor 1 lets a test tell an entry written as 0 from one
// that was never touched.
Bits filled_bits() {
    Bits bits;
    bits.fill(UNTOUCHED);
    return bits;
}

// Speech octets with exactly one bit set: stored bit k (MSB of octet 0 is bit 0).
std::vector<std::uint8_t> one_bit_octets(int ft, int k) {
    // Rounds up to whole octets: 95 bits give (95 + 7) / 8 = 12 octets, and 35 bits give 5.
    std::vector<std::uint8_t> octets((FRAME_BITS[ft] + 7) / 8, 0);
    // For k = 16 this sets 0x80 in octet 2; for k = 34 it sets 0x20 in octet 4. k must stay below
    // FRAME_BITS[ft], or the index can run past the vector.
    octets[k / 8] = static_cast<std::uint8_t>(0x80 >> (k % 8));
    return octets;
}

// Unpacks a storage record (ToC octet + speech octets) into bits.
ReceiveFrameType unpack_record(const std::vector<std::uint8_t>& record, AmrMode* mode, Bits& bits) {
    // The quality flag is bit 2 of the ToC octet and the frame type is bits 6 to 3, so 0x3C gives
    // q = 1 and ft = 7. The record must not be empty, because octet 0 is read without a check.
    const auto q = static_cast<std::int16_t>((record[0] >> 2) & 1);
    const auto ft = static_cast<std::int16_t>((record[0] >> 3) & 0x0F);
    return unpack_storage_frame(q, ft, record.data() + 1, mode, bits.data());
}

// Position in parameter order of the first bit after the first subframe.
int first_subframe_bits(int mode) {
    int n = 0;
    // Sums the widths of the parameters that make up the first subframe. As bit entries count from
    // 0, the sum is also the index of the next bit, and the sum minus 1 is the subframe's last
    // bit.
    for (int i = 0; i < amrnb::prmnofsf[mode]; i++) n += amrnb::bitno[mode][i];
    return n;
}

TEST(UnpackStorageFrame, EachStoredBitLandsWhereTheOrderingTableSays) {
    for (int ft = 0; ft <= 7; ++ft) {
        const int n = FRAME_BITS[ft];
        // Covers both sides of an octet boundary (7 and 8), the middle and the end of the frame.
        // For 95 bits these are 0, 1, 7, 8, 47, 93 and 94.
        for (int k : {0, 1, 7, 8, n / 2, n - 2, n - 1}) {
            Bits bits = filled_bits();
            // Starts from a value outside the eight speech modes, so the later check on mode
            // passes only if the call has written it.
            AmrMode mode = MODE_SID;
            const auto octets = one_bit_octets(ft, k);
            EXPECT_EQ(unpack_storage_frame(1, static_cast<std::int16_t>(ft), octets.data(), &mode, bits.data()),
                      SPEECH_GOOD);
            EXPECT_EQ(mode, ft);
            const int target = amrnb::reorderBits[ft][k];
            for (int i = 0; i < n; ++i) {
                // ASSERT stops at the first wrong entry, where EXPECT would report each one in the
                // frame.
                ASSERT_EQ(bits[i], i == target ? 1 : 0) << "FT " << ft << " stored bit " << k << " entry " << i;
            }
            for (int i = n; i < AMR_MAX_FRAME_BITS; ++i) ASSERT_EQ(bits[i], UNTOUCHED) << "FT " << ft << " entry " << i;
        }
    }
}

// The position is written out here instead of being read from reorderBits, so a wrong table entry
// shows up; the test above would simply follow the table.
TEST(UnpackStorageFrame, LowestRateStoresItsSeventeenthBitAtPosition23) {
    Bits bits = filled_bits();
    AmrMode mode = MODE_SID;
    const auto octets = one_bit_octets(0, 16);
    unpack_storage_frame(1, 0, octets.data(), &mode, bits.data());
    EXPECT_EQ(bits[23], 1);
    // Entry 16 must be 0, which rules out a plain copy in stored order.
    EXPECT_EQ(bits[16], 0);
}

TEST(UnpackStorageFrame, BadSpeechFrameIsUnpackedAndKeepsItsMode) {
    Bits bits = filled_bits();
    AmrMode mode = MODE_SID;
    const auto octets = one_bit_octets(6, 0);
    // Only q differs from a good frame: the result becomes SPEECH_BAD, but the mode and the
    // reordered bits are still delivered.
    EXPECT_EQ(unpack_storage_frame(0, 6, octets.data(), &mode, bits.data()), SPEECH_BAD);
    EXPECT_EQ(mode, MODE_1020);
    EXPECT_EQ(bits[amrnb::reorderBits[6][0]], 1);
}

TEST(UnpackStorageFrame, ComfortNoiseBitsAreInParameterOrder) {
    for (int k = 0; k < 35; ++k) {
        Bits bits = filled_bits();
        AmrMode mode = MODE_SID;
        const auto octets = one_bit_octets(8, k);
        unpack_storage_frame(1, 8, octets.data(), &mode, bits.data());
        // No ordering table is involved for frame type 8: stored bit k goes to entry k.
        for (int i = 0; i < 35; ++i) ASSERT_EQ(bits[i], i == k ? 1 : 0) << "bit " << k;
        for (int i = 35; i < AMR_MAX_FRAME_BITS; ++i) ASSERT_EQ(bits[i], UNTOUCHED);
    }
}

TEST(UnpackStorageFrame, ComfortNoiseTypeAndModeIndicationFromTheFifthOctet) {
    struct Case {
        std::int16_t q;
        std::uint8_t fifth_octet;  // bits 7-5 comfort noise, 4 STI, 3-1 mode (bit 3 MSB), 0 unused
        ReceiveFrameType type;
        AmrMode mode;
    };
    // Worked example: 0x1C is 0001 1100, so STI is 1 and bits 3-1 are 110, which is 6, MODE_1020.
    // In 0x16 those bits are 011, which is 3, MODE_670.
    const Case cases[] = {
        {1, 0x00, SID_FIRST, MODE_475},
        {1, 0x10, SID_UPDATE, MODE_475},
        {1, 0x12, SID_UPDATE, MODE_515},  // 001
        {1, 0x08, SID_FIRST, MODE_740},   // 100
        {1, 0x1C, SID_UPDATE, MODE_1020}, // 110
        {1, 0xEF, SID_FIRST, MODE_1220},  // comfort-noise bits and bit 0 set, STI 0
        {0, 0x16, SID_BAD, MODE_670},     // Q 0, whatever STI says
        {0, 0x06, SID_BAD, MODE_670},
    };
    for (const Case& c : cases) {
        std::uint8_t octets[5] = {0, 0, 0, 0, c.fifth_octet};
        Bits bits = filled_bits();
        AmrMode mode = MODE_SID;
        // The cast to int prints the octet as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(unpack_storage_frame(c.q, 8, octets, &mode, bits.data()), c.type) << int(c.fifth_octet);
        EXPECT_EQ(mode, c.mode) << int(c.fifth_octet);
    }
}

TEST(UnpackStorageFrame, FrameTypesNineToFifteenReadAndWriteNothing) {
    for (std::int16_t ft = 9; ft <= 15; ++ft) {
        for (std::int16_t q : {0, 1}) {
            Bits bits = filled_bits();
            // Starts from a valid mode, so the -1 expected below must come from the call.
            AmrMode mode = MODE_1220;
            // No octets at all: any read would fault.
            EXPECT_EQ(unpack_storage_frame(q, ft, nullptr, &mode, bits.data()), NO_DATA);
            EXPECT_EQ(static_cast<int>(mode), -1);
            for (std::int16_t b : bits) ASSERT_EQ(b, UNTOUCHED) << "FT " << ft;
        }
    }
}

class HomingTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can unpack
    // frames[0] to frames[7] without checking for empty records.
    void SetUp() override {
        frames = load_homing_frames();
        for (int m = 0; m < 8; ++m) ASSERT_FALSE(frames[m].empty()) << "homing frame of mode " << m << " missing";
    }
    std::vector<std::vector<std::uint8_t>> frames;
};

TEST_F(HomingTest, EachModesHomingFrameMatchesWholeAndFirstSubframe) {
    for (int m = 0; m < 8; ++m) {
        Bits bits{};
        AmrMode mode = MODE_SID;
        EXPECT_EQ(unpack_record(frames[m], &mode, bits), SPEECH_GOOD);
        // Fatal because mode is passed on to the homing tests below, which need the right one.
        ASSERT_EQ(mode, m);
        EXPECT_EQ(homing_test_whole_frame(bits.data(), mode), 1) << "mode " << m;
        EXPECT_EQ(homing_test_first_subframe(bits.data(), mode), 1) << "mode " << m;
    }
}

TEST_F(HomingTest, OneChangedBitBreaksTheMatch) {
    for (int m = 0; m < 8; ++m) {
        const auto mode = static_cast<AmrMode>(m);
        Bits home{};
        AmrMode unpacked = MODE_SID;
        unpack_record(frames[m], &unpacked, home);

        // First bit of the frame: both tests fail.
        Bits bits = home;
        // Entries are 0 or 1, so 1 - b flips the bit.
        bits[0] = static_cast<std::int16_t>(1 - bits[0]);
        EXPECT_EQ(homing_test_first_subframe(bits.data(), mode), 0) << "mode " << m;
        EXPECT_EQ(homing_test_whole_frame(bits.data(), mode), 0) << "mode " << m;

        // Last bit of the first subframe: both fail.
        bits = home;
        const int last_first = first_subframe_bits(m) - 1;
        bits[last_first] = static_cast<std::int16_t>(1 - bits[last_first]);
        EXPECT_EQ(homing_test_first_subframe(bits.data(), mode), 0) << "mode " << m;
        EXPECT_EQ(homing_test_whole_frame(bits.data(), mode), 0) << "mode " << m;

        // First bit after the first subframe, and the frame's last bit: only the whole-frame test fails.
        for (int pos : {first_subframe_bits(m), FRAME_BITS[m] - 1}) {
            // Starts again from the intact frame, so each position is tested with a single changed
            // bit.
            bits = home;
            bits[pos] = static_cast<std::int16_t>(1 - bits[pos]);
            EXPECT_EQ(homing_test_first_subframe(bits.data(), mode), 1) << "mode " << m << " bit " << pos;
            EXPECT_EQ(homing_test_whole_frame(bits.data(), mode), 0) << "mode " << m << " bit " << pos;
        }
    }
}

TEST_F(HomingTest, OnlyAnEntryOfOneCountsAsAOneBit) {
    Bits bits{};
    AmrMode mode = MODE_SID;
    unpack_record(frames[MODE_475], &mode, bits);
    // 0x81 is odd but not 1, so a comparison that looked only at the lowest bit would still match
    // and fail this test.
    for (std::int16_t& b : bits)
        if (b == 1) b = 0x81;
    EXPECT_EQ(homing_test_first_subframe(bits.data(), MODE_475), 0);
}

TEST_F(HomingTest, NoOtherModesHomingBitsPassTheLowestRateFirstSubframeTest) {
    // What a no-data slot after a homing frame tests: the bits read in mode 0.
    for (int m = 1; m < 8; ++m) {
        Bits bits{};
        AmrMode mode = MODE_SID;
        unpack_record(frames[m], &mode, bits);
        EXPECT_EQ(homing_test_first_subframe(bits.data(), MODE_475), 0) << "mode " << m;
    }
}

// Uses no fixture, since it needs no homing frames. The expectation holds only while each mode's
// pattern has at least one 1 bit within its first subframe.
TEST(HomingTestStart, AllZeroBitsNeverMatch) {
    const Bits zeros{};
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(homing_test_first_subframe(zeros.data(), static_cast<AmrMode>(m)), 0) << "mode " << m;
        EXPECT_EQ(homing_test_whole_frame(zeros.data(), static_cast<AmrMode>(m)), 0) << "mode " << m;
    }
}

}  // namespace
