// Test helpers for wideband (AMR-WB): libvo-amrwbenc's encoder makes
// storage-form frames from 16 kHz speech, and libopencore-amrwb's decoder
// gives the samples our decoder is compared with. Both are used only as black
// boxes, through their public E_IF_* and D_IF_* calls. Streams are made at
// test time from the committed speech of tests/data/speech_wb/, so that no
// large encoded file needs committing.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference/reference_codec.h"

namespace reference_wb {

// One frame in storage form: table-of-contents octet (FT bits 6-3, Q bit 2)
// followed by the frame's octets; a frame without speech is its ToC alone.
using Frame = std::vector<std::uint8_t>;
using FrameSequence = std::vector<Frame>;
using Samples = std::vector<std::int16_t>;
using reference::Comparison;  // what a frame-by-frame comparison found

constexpr int FRAME_SAMPLES = 320;  // 20 ms at 16 kHz
constexpr int MODES = 9;            // frame types 0-8: 6.60 ... 23.85 kbit/s
constexpr int FT_SID = 9;
constexpr int FT_SPEECH_LOST = 14;
constexpr int FT_NO_DATA = 15;
constexpr std::uint8_t NO_DATA_TOC = FT_NO_DATA << 3 | 0x04;          // Q 1
constexpr std::uint8_t SPEECH_LOST_TOC = FT_SPEECH_LOST << 3 | 0x04;  // Q 1

// "6.60" ... "23.85", "SID", "?".
const char* mode_name(int mode);
// "MR660" ... "MR2385", for test names.
std::string mode_test_name(int mode);

int frame_type_of(const Frame& frame);  // 15 for an empty frame
bool quality_of(const Frame& frame);    // the Q bit
// A SID frame's update flag (0: SID_FIRST, 1: SID_UPDATE) and its 4-bit mode
// indication read with bit 36 as the most significant (the way
// libvo-amrwbenc writes the encoder's mode); -1 when the frame is no SID.
int sid_sti(const Frame& frame);
int sid_mode_as_written(const Frame& frame);
// The same SID with another STI and mode indication (written like the encoder's).
Frame with_sid(Frame sid, int sti, int mode);
// The frame with its Q bit cleared: a frame received damaged.
Frame marked_bad(Frame frame);

// The speech the wideband tests encode: one voice (about 9.5 s), and that
// voice, 1.5 s of faint noise, its first second again. Loaded once.
const Samples& speech_one();
const Samples& speech_with_pauses();
// Raw 16 kHz speech from tests/data/speech_wb/<name>; a failed read gives an empty vector.
Samples load_speech(const std::string& name);
// The three voices one after another, about 28 s.
Samples load_all_speech();
// A copy amplified by gain (hard clipping at full scale).
Samples louder(const Samples& speech, double gain);
// Speech with pauses: each of the first `voices` voices (1-3), then
// pause_frames of low seeded noise (uniform in +-noise_amplitude) so that a
// DTX encoder sends comfort noise, then the voice's first second again.
Samples with_pauses(int pause_frames, int noise_amplitude, unsigned seed, int voices = 3);

// Encodes whole frames of speech with libvo-amrwbenc; modes[i % modes.size()]
// is the mode (0-8) of frame i. With dtx the encoder sends SID_FIRST,
// SID_UPDATE and NO_DATA frames in pauses.
FrameSequence encode_reference(const Samples& speech, const std::vector<int>& modes, bool dtx);

// Decodes frame by frame with libopencore-amrwb (bfi 0), 320 samples per frame.
Samples decode_reference(const FrameSequence& frames);
// The same with a bad-frame indication per frame (bfi[i] for frame i).
Samples decode_reference(const FrameSequence& frames, const std::vector<int>& bfi);

// Decodes with our decoder as the tools do it, one codec_decode per record
// (decoder homing included), 320 samples per frame.
Samples decode_ours(const FrameSequence& frames);

// The reference does not read the Q bit: a frame with Q = 0 is handed to it
// with its bad-frame argument set, which is how it decodes bad frames.
std::vector<int> bad_frame_indications(const FrameSequence& frames);

// Whole check: both decoders on the same frames, compared frame by frame.
Comparison compare_decoders(const FrameSequence& frames);

// Storage frames of uniformly random bits (padding included), Q 1, never a
// homing frame; SIDs with the given STI and the mode indication mode.
Frame random_speech_frame(int mode, std::mt19937& rng);
Frame random_sid_frame(int sti, int mode, std::mt19937& rng);

// The decoder homing frame of each mode 0-8 in storage form, from
// tests/data/homing_frames_wb_storage.txt; empty vectors when it cannot be read.
const std::vector<Frame>& homing_frames();
bool is_homing_frame(const Frame& frame);
int count_homing_frames(const FrameSequence& frames);

// Number of frames of each kind, for messages and to check that a stream
// exercises what a test claims it does.
struct StreamCounts {
    int speech = 0;       // FT 0-8
    int bad = 0;          // frames with Q 0
    int sid_first = 0;    // FT 9, STI 0
    int sid_update = 0;   // FT 9, STI 1
    int speech_lost = 0;  // FT 14
    int no_data = 0;      // FT 15 (and 10-13)
    int longest_no_data_run = 0;
    int mode_changes = 0;  // speech frames whose FT differs from the previous speech frame's
};
StreamCounts count_frames(const FrameSequence& frames);

// Frame-by-frame comparison of two decoded streams of 320-sample frames
// (the narrow-band comparison, with wideband frames).
Comparison compare_streams(const Samples& reference, const Samples& ours);
// "frames compared N, matching M (stream: ...); first mismatch frame F (FT x) sample S: ...".
std::string describe(const Comparison& c, const FrameSequence& frames);

// Every frame but SIDs replaced with probability p by replacement (NO_DATA,
// SPEECH_LOST ...): scattered losses, seeded.
FrameSequence lose_frames(FrameSequence frames, double p, const Frame& replacement, unsigned seed);
// Bursts of 2 to max_burst frames replaced, each starting with probability p.
FrameSequence lose_bursts(FrameSequence frames, double p, int max_burst, const Frame& replacement, unsigned seed);

// The concealment tests' damaged streams of one mode (0-8), made from one
// voice encoded without DTX (with DTX and a pause for the last), seeded per
// mode: frames lost one by one as no data, bursts of 2 to 12 lost as speech
// lost, speech frames with Q = 0 one by one and up to three in a row, and
// DTX with frames lost (no data, speech lost) and received with Q = 0.
enum class Damage { LostOneByOne, LostInBursts, BadSpeech, DtxLostAndBad };
FrameSequence damaged_stream(Damage damage, int mode);
// The last one's damage, seeded: of every 100 frames (SIDs and no data
// alike) about 7 replaced by no data, 5 by speech lost, 8 received with Q = 0.
FrameSequence lose_and_damage(FrameSequence frames, unsigned seed);
const char* damage_name(Damage damage);

// The random frames' mix of one mode (0-8): 300 frames of random speech,
// SID_FIRSTs, SID_UPDATEs, speech lost and no data, seeded per mode.
FrameSequence random_frame_mix(int mode);

// Speech with decoder homing frames of its mode at the start, after speech,
// twice in a row, and one of another mode; with damaged, every second homing
// frame has Q = 0 (received damaged: no homing frame).
FrameSequence with_homing_frames(const FrameSequence& speech, int mode, bool damaged);

// Speech, a pause of background noise, speech again (noise beneath all of it),
// encoded with DTX: the pause holds a SID_FIRST, SID_UPDATEs and NO_DATA.
struct PauseStream {
    FrameSequence frames;
    int sid_first = -1;        // the pause's SID_FIRST
    std::vector<int> updates;  // its SID_UPDATEs
    int speech_again = -1;     // the first speech frame after it
};
// mode before and in the pause, mode_after for the speech after it. Empty
// frames when the speech fixtures are missing.
PauseStream encode_pause(int mode, int mode_after, int noise_amplitude, unsigned seed);

// A long comfort-noise gap made from a PauseStream: the stream up to the
// pause's SID_FIRST, then runs of NO_DATA as long as gaps gives, each but the
// last ended by one of the pause's SID_UPDATEs, then the speech after the pause.
FrameSequence gap_stream(const PauseStream& pause, const std::vector<int>& gaps);

}  // namespace reference_wb
