// The per-slot decoding step: decoder homing, the mode of slots without
// data, and the samples it appends to the output file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decoding/decode_step.h"
#include "driver/speech_output.h"
#include "input/amr_frame_facts.h"
#include "homing_frames.h"

namespace {

using Record = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// Frame type 15 in bits 3 to 6 and the quality bit 0x04: 15 * 8 + 4 = 0x7C. No payload follows.
const Record NO_DATA_RECORD = {0x7C};

// A speech record of random bits (never a homing frame: its first octet is forced).
Record random_speech(int ft, std::mt19937& rng) {
    // One header octet, then the payload length of the frame type. The header is built below as
    // the type shifted by 3 plus the quality bit, which callers clear to get a bad frame.
    Record r(1 + AMR_NB_FRAMES.octets[ft]);
    r[0] = static_cast<std::uint8_t>(ft << 3 | 0x04);
    for (std::size_t i = 1; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(rng());
    r[1] = 0x55;
    return r;
}

// A comfort-noise record with the given mode indication (bit 3 MSB) and STI.
Record sid(int mode_indication, int sti, int q = 1) {
    Record r = {static_cast<std::uint8_t>(8 << 3 | q << 2), 0x12, 0x34, 0x56, 0x78, 0};
    // STI goes to bit 4 and the mode to bits 3 to 1: sid(3, 0) ends in 0xA6 and sid(4, 1) in 0xB8.
    r[5] = static_cast<std::uint8_t>(0xA0 | sti << 4 | mode_indication << 1);
    return r;
}

// Runs decode_slot over a sequence of records into a temporary file.
class DecodeStep : public ::testing::Test {
protected:
    void SetUp() override {
        homing = load_homing_frames();
        // The tests index homing by mode, so a missing frame has to stop the test here, before an
        // empty record is decoded.
        for (int m = 0; m < 8; ++m) ASSERT_FALSE(homing[m].empty());
        output = std::tmpfile();
        ASSERT_NE(output, nullptr);
        decode_setup(&speech);
    }
    void TearDown() override {
        decode_teardown(&speech);
        // Teardown has to clear the pointer as well as release the decoder.
        EXPECT_EQ(context.decoder, nullptr);
        std::fclose(output);
    }

    // Decodes one slot; returns its 160 samples read back from the file.
    Samples slot(const Record& record) {
        const long before = std::ftell(output);
        decode_slot(&speech, record.data(), output);
        const long after = std::ftell(output);
        EXPECT_EQ(after - before, 320) << "bytes written for one slot";
        Samples s(AMR_FRAME_SAMPLES);
        // C demands a repositioning between writing and reading one stream. The seek to the end
        // further down does the same for the way back and makes the next slot append.
        std::fseek(output, before, SEEK_SET);
        EXPECT_EQ(std::fread(s.data(), sizeof(std::int16_t), s.size(), output), s.size());
        std::fseek(output, 0, SEEK_END);
        return s;
    }

    // What a fresh decoder, started on these records, writes for the last one.
    static Samples fresh_decoding(const std::vector<Record>& records) {
        // Has its own decoder and file, so the fixture's state is untouched. Equal samples from
        // both then mean that the fixture's decoder behaves as if it had seen just these records.
        SpeechOutput fresh;
        decode_setup(&fresh);
        std::FILE* f = std::tmpfile();
        for (const Record& r : records) decode_slot(&fresh, r.data(), f);
        Samples s(AMR_FRAME_SAMPLES);
        // The last slot's 160 samples take 320 bytes.
        std::fseek(f, -320, SEEK_END);
        EXPECT_EQ(std::fread(s.data(), sizeof(std::int16_t), s.size(), f), s.size());
        std::fclose(f);
        decode_teardown(&fresh);
        return s;
    }

    // The decoder's homing output is the value 8 in each sample of the slot.
    static bool is_homing_pattern(const Samples& s) {
        for (std::int16_t v : s)
            if (v != 8) return false;
        return true;
    }

    std::vector<Record> homing;
    SpeechOutput speech{};
    // A reference into speech, so it has to be declared after it; the tests read the decoder's
    // state through it after each slot.
    DecodeContext& context = speech.decoder.amr_nb;  // the narrow-band step the output runs
    std::FILE* output = nullptr;
};

TEST_F(DecodeStep, SetUpStartsHomeWithZeroBits) {
    EXPECT_NE(context.decoder, nullptr);
    // The decoder starts in the home state, as if a homing frame had just passed. A homing frame
    // in the very first slot therefore gives the pattern at once.
    EXPECT_EQ(context.homing_flag_old, 1);
    EXPECT_EQ(context.homing_flag, 0);
    EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_475);
    for (std::int16_t b : context.frame_bits) ASSERT_EQ(b, 0);
}

TEST_F(DecodeStep, FirstSlotWithoutDataIsDecodedInTheLowestMode) {
    const Samples s = slot(NO_DATA_RECORD);
    EXPECT_FALSE(is_homing_pattern(s));
    // A slot without data on zero bits is no homing frame, so it ends the home state.
    EXPECT_EQ(context.homing_flag_old, 0);
    EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_475);

    // Same as calling the decoder directly with NO_DATA in mode 0 on zero bits.
    SpeechDecoderState* direct = nullptr;
    ASSERT_EQ(Speech_Decode_Frame_init(&direct, "Decoder"), 0);
    const std::int16_t zeros[AMR_MAX_FRAME_BITS] = {};
    Samples expected(AMR_FRAME_SAMPLES);
    Speech_Decode_Frame_decode(direct, MODE_475, zeros, NO_DATA, expected.data());
    Speech_Decode_Frame_free(&direct);
    EXPECT_EQ(direct, nullptr);
    EXPECT_EQ(s, expected);
}

TEST_F(DecodeStep, HomingFrameFirstGivesTheHomingPatternAndStaysHome) {
    for (int m = 0; m < 8; ++m) {
        // Each round relies on the one before having left the decoder home. The previous mode is
        // back at MODE_475 even after a frame of mode 7, which shows that the reset took place.
        const Samples s = slot(homing[m]);
        EXPECT_TRUE(is_homing_pattern(s)) << "mode " << m;
        EXPECT_EQ(context.homing_flag_old, 1) << "mode " << m;
        EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_475) << "reset after mode " << m;
    }
}

TEST_F(DecodeStep, HomingFrameInSpeechIsDecodedThenResetsTheDecoder) {
    std::mt19937 rng(11);
    const Record speech1 = random_speech(7, rng);
    const Record speech2 = random_speech(7, rng);
    const Record speech3 = random_speech(3, rng);

    slot(speech1);
    slot(speech2);
    EXPECT_EQ(context.homing_flag_old, 0);
    const Samples at_homing = slot(homing[7]);
    EXPECT_FALSE(is_homing_pattern(at_homing)) << "outside the home state a homing frame is decoded";
    // The homing frame is decoded with the state the two speech frames left, and the reset follows
    // its output. A reset done too early would give other samples here.
    EXPECT_EQ(at_homing, fresh_decoding({speech1, speech2, homing[7]}));
    EXPECT_EQ(context.homing_flag_old, 1);
    EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_475);

    // After the reset the decoder is as new: the next frame decodes as a first frame.
    const Samples after = slot(speech3);
    EXPECT_EQ(after, fresh_decoding({speech3}));
    EXPECT_EQ(context.homing_flag_old, 0);
}

TEST_F(DecodeStep, SecondHomingFrameInARowGivesThePattern) {
    std::mt19937 rng(12);
    slot(random_speech(4, rng));
    // This one is decoded as speech and brings the decoder home; the pattern starts with the
    // repeat.
    slot(homing[4]);
    EXPECT_TRUE(is_homing_pattern(slot(homing[4])));
    EXPECT_EQ(context.homing_flag_old, 1);
}

TEST_F(DecodeStep, NoDataAfterLowestRateHomingFrameKeepsGivingThePattern) {
    std::mt19937 rng(13);
    slot(random_speech(0, rng));
    slot(homing[0]);
    for (int i = 0; i < 3; ++i) {
        // A slot without data keeps the stored bits, and the reset puts the mode at MODE_475. Bits
        // and mode thus still form the lowest rate's homing frame, slot after slot.
        EXPECT_TRUE(is_homing_pattern(slot(NO_DATA_RECORD))) << "slot " << i;
        EXPECT_EQ(context.homing_flag_old, 1);
        EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_475);
    }
}

TEST_F(DecodeStep, NoDataAfterAnotherModesHomingFrameIsDecodedInTheLowestMode) {
    std::mt19937 rng(14);
    slot(random_speech(5, rng));
    // The stored bits now belong to mode 5 while the reset sets MODE_475. They don't form a homing
    // frame of that mode, so the empty slot that follows is decoded.
    slot(homing[5]);
    const Samples s = slot(NO_DATA_RECORD);
    EXPECT_FALSE(is_homing_pattern(s));
    EXPECT_EQ(context.homing_flag_old, 0);
    EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_475);
    // A reset decoder given no data in mode 0: what a fresh one does on a first empty slot.
    EXPECT_EQ(s, fresh_decoding({NO_DATA_RECORD}));
}

TEST_F(DecodeStep, NotDecodedFrameTypesKeepModeAndBits) {
    std::mt19937 rng(15);
    slot(random_speech(5, rng));
    std::int16_t bits_before[AMR_MAX_FRAME_BITS];
    // Copied, because the slots below work on the same array in place.
    std::copy(std::begin(context.frame_bits), std::end(context.frame_bits), bits_before);
    for (int ft = 9; ft <= 15; ++ft) {
        // The record is a lone header octet, so a step that went on to unpack a payload would read
        // past its end.
        slot({static_cast<std::uint8_t>(ft << 3 | 0x04)});
        EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_795) << "FT " << ft;
        EXPECT_TRUE(std::equal(std::begin(bits_before), std::end(bits_before), context.frame_bits)) << "FT " << ft;
    }
}

TEST_F(DecodeStep, ComfortNoiseFrameSetsTheModeOfTheFollowingEmptySlots) {
    std::mt19937 rng(16);
    slot(random_speech(7, rng));
    slot(sid(3, 0));  // SID_FIRST, mode indication 011
    EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_670);
    slot(NO_DATA_RECORD);
    EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_670);
    slot(sid(4, 1));  // SID_UPDATE, 100
    EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_740);
    slot(sid(6, 1, 0));  // SID_BAD still carries its mode
    EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_1020);
    // Moves the mode to 2 first, so that MODE_515 below can come from nowhere but the bad frame.
    slot(random_speech(2, rng));
    // A bad speech frame is unpacked and its mode taken.
    Record bad = random_speech(1, rng);
    bad[0] = static_cast<std::uint8_t>(bad[0] & ~0x04);
    slot(bad);
    EXPECT_EQ(Speech_Decode_Frame_previous_mode(context.decoder), MODE_515);
}

TEST_F(DecodeStep, EverySampleIsAMultipleOfEightAndEachSlotIs320Bytes) {
    std::mt19937 rng(17);
    std::vector<Record> records;
    // In 40 rounds i % 8 takes each of the eight values at the homing case (0, 5, 2, 7, 4, 1, 6,
    // 3) and again at the comfort-noise case. Each homing frame is followed by an empty slot.
    for (int i = 0; i < 40; ++i) {
        switch (i % 5) {
            case 0: records.push_back(homing[i % 8]); break;
            case 1: records.push_back(NO_DATA_RECORD); break;
            case 2: records.push_back(sid(i % 8, i % 2)); break;
            default: records.push_back(random_speech(i % 8, rng)); break;
        }
    }
    for (const Record& r : records) {
        // The low three bits are clear, leaving 13 significant bits. The remainder test also holds
        // for negative samples.
        for (std::int16_t v : slot(r)) ASSERT_EQ(v % 8, 0);
    }
    EXPECT_EQ(std::ftell(output), static_cast<long>(records.size()) * 320);
}

TEST_F(DecodeStep, FailedWriteOrFlushIsReportedCountedAndHomingStillRuns) {
    // A read-only stream refuses the write itself; on a full device the write
    // lands in the stream's buffer and the flush fails.
    const std::string path = std::string(JP_BINARY_DIR) + "/decode_step_readonly.raw";
    // Opening for reading needs an existing file, so an empty one is made first.
    std::FILE* make = std::fopen(path.c_str(), "wb");
    ASSERT_NE(make, nullptr);
    std::fclose(make);
    const std::pair<const char*, const char*> outputs[] = {{path.c_str(), "rb"}, {"/dev/full", "wb"}};

    std::mt19937 rng(18);
    // This record hides the fixture's output of the same name, which is why the checks at the end
    // go through this->speech.
    const Record speech = random_speech(7, rng);
    for (const auto& [name, mode] : outputs) {
        SCOPED_TRACE(name);
        std::FILE* failing = std::fopen(name, mode);
        ASSERT_NE(failing, nullptr);
        SpeechOutput run;
        decode_setup(&run);
        testing::internal::CaptureStderr();
        decode_slot(&run, speech.data(), failing);
        // The second slot is a homing frame after speech, so the home flag can be 1 at the end
        // only if the homing test still runs when the write fails.
        decode_slot(&run, homing[7].data(), failing);
        const std::string err = testing::internal::GetCapturedStderr();
        std::fclose(failing);

        const std::string prefix = "\nerror writing output file: ";
        // rfind from position 0 finds the prefix only at the very start. The two searches after it
        // then require a second message and rule out a third.
        ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
        const std::size_t second = err.find(prefix, prefix.size());
        ASSERT_NE(second, std::string::npos) << "one message per slot: " << err;
        EXPECT_EQ(err.find(prefix, second + prefix.size()), std::string::npos) << "only one per slot: " << err;
        EXPECT_EQ(run.lost_slots, 2);
        EXPECT_EQ(run.decoder.amr_nb.homing_flag_old, 1) << "the whole-frame test ran after the failed write";
        decode_teardown(&run);
    }
    std::remove(path.c_str());
    EXPECT_EQ(this->speech.lost_slots, 0);
    slot(speech);
    EXPECT_EQ(this->speech.lost_slots, 0) << "a slot that reaches the file is not lost";
}

// A stream with something of every path: speech in every mode, good and bad,
// comfort noise with gaps, lost frames and a homing frame.
std::vector<Record> mixed_stream(unsigned seed, const std::vector<Record>& homing) {
    std::mt19937 rng(seed);
    std::vector<Record> records;
    std::uniform_int_distribution<int> any_mode(0, 7);
    // A round adds 51 records, or 52 with a homing frame. Eleven rounds give at most 572, so there
    // are always twelve and the stream has 612 to 624 records.
    while (records.size() < 600) {
        const int mode = any_mode(rng);
        for (int i = 0; i < 30; ++i) {
            Record r = random_speech(mode, rng);
            if (rng() % 10 == 0) r[0] = static_cast<std::uint8_t>(r[0] & ~0x04);  // Q 0
            // The speech record is built even when an empty one takes its place, so a lost frame
            // still uses up its random numbers.
            records.push_back(rng() % 12 == 0 ? NO_DATA_RECORD : r);
        }
        records.push_back(sid(mode, 0));
        // Updates come at i = 7 and i = 15, with empty slots between, so the comfort noise has to
        // carry on over gaps of up to seven slots.
        for (int i = 0; i < 20; ++i) records.push_back(i % 8 == 7 ? sid(mode, 1) : NO_DATA_RECORD);
        if (rng() % 4 == 0) records.push_back(homing[mode]);
    }
    return records;
}

Samples decode_stream(const std::vector<Record>& records) {
    Samples out(records.size() * AMR_FRAME_SAMPLES);
    DecodeContext context;
    // An empty result stands for a failed start. The caller compares sizes first, since two failed
    // decodings would otherwise count as equal.
    if (decode_context_init(&context) != 0) return {};
    for (std::size_t i = 0; i < records.size(); ++i) decode_frame(&context, records[i].data(), &out[i * AMR_FRAME_SAMPLES]);
    decode_context_free(&context);
    return out;
}

// Decoders share nothing: streams decoded on several threads at once equal
// their decoding one after another on one thread.
TEST(DecodeFrame, DecodersOnSeveralThreadsAtOnceAreIndependent) {
    constexpr int THREADS = 6;
    const std::vector<Record> homing = load_homing_frames();
    std::vector<std::vector<Record>> streams;
    std::vector<Samples> alone;
    for (int t = 0; t < THREADS; ++t) {
        streams.push_back(mixed_stream(100 + t, homing));
        alone.push_back(decode_stream(streams.back()));
    }
    // Sized before the threads start, so each one assigns to its own element and the vector never
    // moves.
    std::vector<Samples> together(THREADS);
    {
        // A jthread joins when it is destroyed, so leaving this block waits for the decodings, and
        // the comparison below reads finished results.
        std::vector<std::jthread> threads;
        // Each thread takes its own copy of t, because the loop goes on changing the variable
        // while the threads run.
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] { together[t] = decode_stream(streams[t]); });
    }
    for (int t = 0; t < THREADS; ++t) {
        ASSERT_EQ(together[t].size(), streams[t].size() * AMR_FRAME_SAMPLES) << "stream " << t;
        // Compared as one truth value: a mismatch names the stream without printing its nearly
        // 100000 samples.
        EXPECT_TRUE(together[t] == alone[t]) << "stream " << t;
    }
}

}  // namespace
