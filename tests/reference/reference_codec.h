// Test helpers for comparing our AMR-NB decoder with libopencore-amrnb,
// which is used only as a black box: its encoder makes storage-format frames
// from speech, and its decoder gives the samples ours must equal bit for bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "amrnb/amrnb.h"
#include "decoding/codec_decoder.h"
#include "input/amr_frame_facts.h"

namespace reference {

// One frame in storage form: table-of-contents octet (FT bits 6-3, Q bit 2)
// followed by the frame's speech octets.
using Frame = std::vector<std::uint8_t>;
using FrameSequence = std::vector<Frame>;
using Samples = std::vector<std::int16_t>;

constexpr std::uint8_t NO_DATA_TOC = 0x7C;  // FT 15, Q 1: the no-data record
constexpr int FT_SID = 8;

// Bits per frame type 0..8 (8 = comfort-noise frame).
int frame_bits_of(int ft);
int frame_type_of(const Frame& frame);  // 15 for an empty frame (either family)

// What both families' helpers share: raw 16-bit speech read from
// tests/data/<folder>/<name> (empty when it cannot be read), or the named
// fixtures one after another (empty when one cannot be read); bit bit_index
// of a storage frame's payload (0: the first after the ToC octet) set.
Samples load_speech_file(const std::string& folder, const std::string& name);
Samples load_speech_files(const std::string& folder, const std::vector<const char*>& names);
void set_frame_bit(Frame& frame, int bit_index, bool value);

// The frame loops of both families' reference helpers. encode_frames hands
// encode(samples, i, out) a copy of frame i's samples (the encoders work in
// place on what they are given, despite the const of their interfaces: the
// caller's speech stays as it is) and keeps the octets it says it wrote.
// decode_frames hands decode(in, i, out) frame i in a zeroed buffer of
// MaxOctets (the decoders read a whole frame's worth whatever the frame's
// length) and the frame's FrameSamples samples to fill.
template <int FrameSamples, int MaxOctets, typename Encode>
FrameSequence encode_frames(const Samples& speech, Encode encode) {
    FrameSequence frames;
    const std::size_t count = speech.size() / FrameSamples;
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t samples[FrameSamples];
        std::copy_n(&speech[i * FrameSamples], FrameSamples, samples);
        std::uint8_t out[MaxOctets] = {};
        const int n = encode(samples, i, out);
        frames.emplace_back(out, out + std::clamp(n, 0, MaxOctets));
    }
    return frames;
}
template <int FrameSamples, int MaxOctets, typename Decode>
Samples decode_frames(const FrameSequence& frames, Decode decode) {
    Samples samples(frames.size() * FrameSamples);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::uint8_t in[MaxOctets] = {};
        std::copy_n(frames[i].begin(), std::min<std::size_t>(frames[i].size(), MaxOctets), in);
        decode(in, i, &samples[i * FrameSamples]);
    }
    return samples;
}

// Raw 16-bit speech from tests/data/speech/<name>; a failed read gives an empty vector.
Samples load_speech(const std::string& name);
// Every fixture but the loud one, one after another.
Samples load_all_speech();

// Encodes whole frames of speech with opencore's encoder; modes[i % modes.size()]
// is the mode of frame i. With dtx the encoder sends SID and NO_DATA frames in pauses.
FrameSequence encode_reference(const Samples& speech, const std::vector<AmrMode>& modes, bool dtx);

// Decodes a frame sequence with opencore's decoder (bfi 0), 160 samples per frame.
Samples decode_reference(const FrameSequence& frames);

// Decodes a frame sequence with our decoder as the tool does it, one
// codec_decode per record. On streams without homing frames the homing
// steps change nothing, and the result is comparable with opencore's.
Samples decode_ours(const FrameSequence& frames);
// The same with the decoder of codec (its frame_samples per frame).
Samples decode_ours(const FrameSequence& frames, const CodecDescription& codec);

// Opencore writes and reads the SID mode indication (bits 3-1 of the fifth
// octet) least significant bit first; our unpacking reads bit 3 as the most
// significant. Reversing those three bits makes both decoders see the same
// mode. It changes nothing for modes 0, 2, 5 and 7.
void reverse_sid_mode_bits(FrameSequence& frames);

// Number of frames of each kind, for the messages and to check that a
// stream exercises what a test claims it does.
struct StreamCounts {
    int speech = 0;      // FT 0-7
    int sid_first = 0;   // FT 8, STI 0
    int sid_update = 0;  // FT 8, STI 1
    int no_data = 0;     // FT 9-15
    int longest_no_data_run = 0;
    int mode_changes = 0;  // speech frames whose FT differs from the previous speech frame's
};
StreamCounts count_frames(const FrameSequence& frames);

// 1 when a frame (FT 0-7) is the decoder homing frame of its mode.
bool is_homing_frame(const Frame& frame);
int count_homing_frames(const FrameSequence& frames);

// Frame-by-frame comparison of two decoded streams of frames of frame_samples
// samples (160 for narrow band).
struct Comparison {
    int frames_compared = 0;
    int frames_matching = 0;     // frames equal in all their samples
    int first_bad_frame = -1;    // -1 when every frame matches
    int first_bad_sample = -1;   // within that frame
    std::int16_t reference_value = 0;
    std::int16_t our_value = 0;
    int max_difference = 0;      // largest |reference - ours| over the stream
    int samples_differing = 0;
    bool lengths_differ = false;
    bool bit_exact() const { return first_bad_frame < 0 && !lengths_differ && frames_compared > 0; }
};
Comparison compare_streams(const Samples& reference, const Samples& ours, int frame_samples = AMR_FRAME_SAMPLES);
// "frames compared N, matching M, ...; first mismatch frame F (FT x) sample S: reference R, ours O; ...".
std::string describe(const Comparison& c, const FrameSequence& frames);
// Its end, shared by both families: the first mismatch, lengths that differ, nothing decoded.
std::string describe_mismatch(const Comparison& c, const FrameSequence& frames);

// Whole check: decodes with both (ours after reverse_sid_mode_bits when asked)
// and compares.
Comparison compare_decoders(const FrameSequence& frames, bool reverse_sid_mode_for_ours);

// Storage frames of uniformly random bits, Q 1, never a homing frame;
// padding bits are zero.
Frame random_speech_frame(AmrMode mode, std::mt19937& rng);
// Random comfort-noise bits with the given STI and mode indication written
// the way opencore writes it (least significant bit first).
Frame random_sid_frame(int sti, AmrMode mode, std::mt19937& rng);

// The same comfort-noise frame with another mode indication (written the way
// opencore writes it).
Frame with_sid_mode(Frame sid, AmrMode mode);

const char* mode_name(AmrMode mode);

// Speech, a pause of background noise, speech again (noise beneath all of
// it), encoded with DTX: the pause holds a SID_FIRST, SID_UPDATEs and NO_DATA.
struct PauseStream {
    FrameSequence frames;
    int sid_first = -1;        // the pause's SID_FIRST
    std::vector<int> updates;  // its SID_UPDATEs
    int speech_again = -1;     // the first speech frame after it
};
// mode before and in the pause, mode_after for the speech after it; the
// noise uniform in +-noise_amplitude. Empty frames when the fixtures are missing.
PauseStream encode_pause(AmrMode mode, AmrMode mode_after, int noise_amplitude, unsigned seed);

// The speech of a pause stream, for either family: 40 frames of voice from
// sample first, 100 frames of silence, 40 frames from sample again, seeded
// noise beneath it all; empty when the voice is too short.
Samples pause_speech(const Samples& voice, int frame_samples, std::size_t first, std::size_t again,
                     int noise_amplitude, unsigned seed);
constexpr int PAUSE_SPEECH_FRAMES = 40, PAUSE_FRAMES = 100, PAUSE_SPEECH_AGAIN_FRAMES = 40;
// Finds the pause's SID_FIRST, its SID_UPDATEs and the speech after it in
// pause->frames (either family's PauseStream; sid_ft: the family's SID frame
// type; sti: a SID's update flag).
template <typename Pause>
void find_pause(Pause* pause, int sid_ft, int (*sti)(const Frame&)) {
    for (int i = 0; i < static_cast<int>(pause->frames.size()); ++i) {
        const Frame& f = pause->frames[i];
        const int ft = frame_type_of(f);
        if (ft == sid_ft && pause->sid_first < 0 && sti(f) == 0) pause->sid_first = i;
        if (ft == sid_ft && pause->sid_first >= 0 && sti(f) == 1) pause->updates.push_back(i);
        if (ft < sid_ft && pause->sid_first >= 0 && pause->speech_again < 0) pause->speech_again = i;
    }
}

// What ends the last NO_DATA run of a gap case.
enum class Resume { SID_UPDATE, SPEECH };

// A long comfort-noise gap made from a PauseStream: the stream up to the
// pause's SID_FIRST (or its first SID_UPDATE), the last lost_before frames of
// that lost, then runs of NO_DATA as long as gaps gives, each but the last
// ended by one of the pause's SID_UPDATEs; the last ended by a SID_UPDATE in
// resume_mode (then a few NO_DATA) or directly by the speech after the pause
// (in the stream's mode_after); then the speech after the pause.
struct GapCase {
    bool after_update;
    int lost_before;
    std::vector<int> gaps;
    Resume resume;
    AmrMode resume_mode;
};
FrameSequence gap_stream(const PauseStream& pause, const GapCase& gap);

}  // namespace reference
