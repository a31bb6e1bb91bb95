// jitterlab replay end to end on the wideband captures of real senders
// (GStreamer and ffmpeg; octet-aligned and bandwidth-efficient, DTX, several
// frames a packet, loss and jitter): the speech equals libopencore-amrwb's
// decoding of the slot sequence dec_log.txt describes (each slot the frame of
// its timestamp, or the no-data record for a slot without one and in a DTX
// pause), its Q bits passed as the reference's bad-frame argument. With the
// reference, the comparison runs up to the first slot whose frame is missing
// in speech (all slots of a loss-free setting): our concealment of lost
// frames still differs from the reference's in some slots (docs/decoder.md). Every slot equals our own decoder's
// decoding of the same sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "input/amr_frame_facts.h"
#include "input/amr_payload.h"
#include "program_run.h"
#include "reference/reference_wb.h"

namespace {

using program_run::read_file;

const std::string CAPTURES = JP_SOURCE_DIR "/tests/data/captures/";
const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";

// The first frame with octets of every timestamp in the trace, as the replay
// stores it (file order is arrival order).
std::map<std::uint32_t, reference_wb::Frame> frames_by_timestamp(const std::string& trace) {
    const std::string bytes = read_file(trace);
    std::map<std::uint32_t, reference_wb::Frame> frames;
    const auto u16 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(std::uint8_t(bytes[i]) << 8 | std::uint8_t(bytes[i + 1]));
    };
    for (std::size_t at = bytes.find('\n') + 1 + 16; at + 8 <= bytes.size();) {
        const std::uint32_t length = u16(at), packet_length = u16(at + 2);
        const std::size_t p = at + 8;
        at += length;
        if (packet_length < 12) continue;  // the stream note
        const auto* packet = reinterpret_cast<const std::uint8_t*>(bytes.data() + p);
        const std::uint32_t timestamp = u16(p + 4) << 16 | u16(p + 6);
        amr_split_payload(
            packet + 12, static_cast<int>(packet_length) - 12, timestamp,
            [](void* user, std::uint32_t ts, const FrameRecord* record, int octets) {
                if (octets == 0) return;
                static_cast<std::map<std::uint32_t, reference_wb::Frame>*>(user)->emplace(
                    ts, reference_wb::Frame(record->bytes, record->bytes + octets + 1));
            },
            &frames, AMR_WB_FRAMES);
    }
    return frames;
}

struct Slot {
    std::int64_t instant, timestamp;
    int status;
};

std::vector<Slot> read_dec_log(const std::string& path) {
    std::vector<Slot> slots;
    std::istringstream in(read_file(path));
    for (Slot s{}; in >> s.instant;) {
        std::int64_t arrival = 0;
        in >> arrival >> s.timestamp >> s.status;
        slots.push_back(s);
    }
    return slots;
}

struct ReplayCase {
    const char* capture;
    const char* bt;
    const char* bs;
    bool loss_free;  // no frame of the trace is missing in speech
};

class ReplayReference : public program_run::WorkDirTest {};

TEST_F(ReplayReference, WidebandSpeechIsTheReferenceDecodingOfItsSlots) {
    const ReplayCase cases[] = {
        {"gst_amrwb_dtx.pcap", "100", "50", true},     {"gst_amrwb_dtx.pcap", "25", "3", false},
        {"gst_amrwb_dtx_be.pcap", "100", "50", true},  {"ffmpeg_amrwb_dtx.pcap", "200", "50", true},
        {"ffmpeg_amrwb_dtx.pcap", "20", "2", false},   {"ffmpeg_amrwb_dtx_be.pcap", "200", "50", true},
        {"gst_amrwb_impaired.pcap", "100", "50", false}, {"gst_amrwb_impaired.pcap", "40", "5", false},
    };
    int run = 0;
    for (const ReplayCase& c : cases) {
        SCOPED_TRACE(std::string(c.capture) + " --bt " + c.bt + " --bs " + c.bs);
        const std::string dir = dir_ + "/" + std::to_string(run++);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const std::string trace = dir + "/trace.rtpdump";
        const auto extract = program_run::run_program(JITTERLAB, dir, {"extract", CAPTURES + c.capture, "-o", trace});
        ASSERT_EQ(extract.status, 0) << extract.err;
        const auto replay =
            program_run::run_program(JITTERLAB, dir, {"replay", trace, "--bt", c.bt, "--bs", c.bs, "-o", "out.raw"});
        ASSERT_EQ(replay.status, 0) << replay.err;

        const std::map<std::uint32_t, reference_wb::Frame> frames = frames_by_timestamp(trace);
        const std::vector<Slot> logged = read_dec_log(dir + "/dec_log.txt");
        const std::string speech = read_file(dir + "/out.raw");
        ASSERT_FALSE(logged.empty());
        ASSERT_EQ(speech.size() % (2 * reference_wb::FRAME_SAMPLES), 0u);
        const std::size_t slots = speech.size() / (2 * reference_wb::FRAME_SAMPLES);

        // The slot sequence: a logged slot plays its timestamp's frame unless
        // its frame is missing (status 2); slots not logged are DTX pauses.
        std::map<std::int64_t, const Slot*> by_instant;
        for (const Slot& s : logged) by_instant[s.instant] = &s;
        reference_wb::FrameSequence sequence;
        std::size_t first_missing = slots;
        for (std::size_t k = 0; k < slots; ++k) {
            const auto line = by_instant.find(logged.front().instant + static_cast<std::int64_t>(k) * 320);
            reference_wb::Frame frame = {reference_wb::NO_DATA_TOC};
            if (line != by_instant.end() && line->second->status != 2) {
                const auto found = frames.find(static_cast<std::uint32_t>(line->second->timestamp));
                ASSERT_NE(found, frames.end()) << "slot " << k;
                frame = found->second;
            } else if (line != by_instant.end() && first_missing == slots) {
                first_missing = k;
            }
            sequence.push_back(frame);
        }
        EXPECT_EQ(by_instant.size(), logged.size()) << "one line a slot, 320 ticks apart";
        const reference_wb::Samples expected =
            reference_wb::decode_reference(sequence, reference_wb::bad_frame_indications(sequence));
        const reference_wb::Samples ours = reference_wb::decode_ours(sequence);
        ASSERT_EQ(ours.size() * 2, speech.size());
        EXPECT_EQ(std::memcmp(ours.data(), speech.data(), speech.size()), 0) << "the replay decodes its slots";
        std::size_t equal_before = 0, equal_after = 0;
        for (std::size_t k = 0; k < slots; ++k) {
            const bool same = std::memcmp(expected.data() + k * reference_wb::FRAME_SAMPLES,
                                          speech.data() + k * 2 * reference_wb::FRAME_SAMPLES,
                                          2 * reference_wb::FRAME_SAMPLES) == 0;
            if (k < first_missing) {
                EXPECT_TRUE(same) << "slot " << k << " of " << slots;
                equal_before += same;
            } else {
                equal_after += same;
            }
        }
        if (c.loss_free) {
            EXPECT_EQ(first_missing, slots) << "a frame missing in speech";
        }
        std::printf("  %-26s --bt %-3s --bs %-2s slots %4zu, equal to the reference before the first missing frame "
                    "%4zu/%zu, after it %zu/%zu\n",
                    c.capture, c.bt, c.bs, slots, equal_before, first_missing, equal_after, slots - first_missing);
    }
}

// Every slot of a lossy replay equals the reference, concealed slots and
// those after them included.
TEST_F(ReplayReference, WidebandSpeechAfterALostFrameIsTheReference) {
    const std::string trace = dir_ + "/trace.rtpdump";
    ASSERT_EQ(program_run::run_program(JITTERLAB, dir_, {"extract", CAPTURES + "gst_amrwb_impaired.pcap", "-o", trace})
                  .status,
              0);
    ASSERT_EQ(program_run::run_program(JITTERLAB, dir_, {"replay", trace, "--bt", "40", "--bs", "5", "-o", "out.raw"})
                  .status,
              0);
    const std::map<std::uint32_t, reference_wb::Frame> frames = frames_by_timestamp(trace);
    const std::vector<Slot> logged = read_dec_log(dir_ + "/dec_log.txt");
    const std::string speech = read_file(dir_ + "/out.raw");
    ASSERT_FALSE(logged.empty());
    std::map<std::int64_t, const Slot*> by_instant;
    for (const Slot& s : logged) by_instant[s.instant] = &s;
    reference_wb::FrameSequence sequence;
    for (std::size_t k = 0; k < speech.size() / (2 * reference_wb::FRAME_SAMPLES); ++k) {
        const auto line = by_instant.find(logged.front().instant + static_cast<std::int64_t>(k) * 320);
        const bool played = line != by_instant.end() && line->second->status != 2;
        sequence.push_back(played ? frames.at(static_cast<std::uint32_t>(line->second->timestamp))
                                  : reference_wb::Frame{reference_wb::NO_DATA_TOC});
    }
    const reference_wb::Samples expected =
        reference_wb::decode_reference(sequence, reference_wb::bad_frame_indications(sequence));
    EXPECT_EQ(std::memcmp(expected.data(), speech.data(), speech.size()), 0);
}

}  // namespace
