/*
 * Makes AMR-WB streams with vo-amrwbenc, or from random octets, damages them in repeatable ways,
 * and compares opencore's decoding with ours. Bad frames are marked in the Q bit of the frame
 * itself; our decoder gets nothing but the frame, while opencore is also handed a bad-frame flag
 * worked out from that bit. Frame loops, bit writing and the sample comparison come from the
 * narrow-band helpers. Loaded speech, encoded streams and the homing frames sit in function-local
 * statics, so the costly work is done once per process, and damage is applied to copies.
 */
#include "reference/reference_wb.h"

#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "decoding/codec_decoder.h"

namespace reference_wb {

namespace {

// Larger than any frame (61 octets at 23.85), so the reference never reads
// past a buffer of ours, whatever it takes the frame's size to be.
constexpr int MAX_FRAME_OCTETS = 128;
// The SID frame: 35 comfort-noise bits, the STI bit, 4 mode-indication bits.
constexpr int SID_STI_BIT = 35;
// Bits 36 to 39 are the low half of the fifth payload octet, so the 40 bits of a SID fill five
// octets with no padding. This is why the SID helpers ask for at least six octets with the ToC.
constexpr int SID_MODE_BIT = 36;

// with_pauses takes its voices from this list in order, and its limit of three is the length of
// the list. The first entry is also the voice of encode_pause.
const char* const SPEECH_FIXTURES[] = {"speech_wb_en_us.raw", "speech_wb_en_female.raw", "speech_wb_en_gb.raw"};

// A bit past the end of the frame reads as 0. Bit 35 is found in frame[5], shifted down by 7 - 3 =
// 4.
bool bit_of(const Frame& frame, int bit_index) {
    const std::size_t octet = 1 + static_cast<std::size_t>(bit_index / 8);
    return octet < frame.size() && ((frame[octet] >> (7 - bit_index % 8)) & 1) != 0;
}

}  // namespace

const char* mode_name(int mode) {
    static const char* const names[] = {"6.60", "8.85", "12.65", "14.25", "15.85", "18.25", "19.85", "23.05",
                                        "23.85", "SID"};
    return mode >= 0 && mode <= FT_SID ? names[mode] : "?";
}

// Drops the dot, so 12.65 becomes MR1265. A mode outside the table gives "MR?".
std::string mode_test_name(int mode) {
    std::string name = mode_name(mode);
    name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
    return "MR" + name;
}

int frame_type_of(const Frame& frame) { return reference::frame_type_of(frame); }
// An empty frame has no Q bit and counts as not good, although its frame type of 15 keeps
// bad_frame_indications from flagging it.
bool quality_of(const Frame& frame) { return !frame.empty() && (frame[0] & 0x04) != 0; }

// The -1 for other frames and for SIDs cut short matters to find_pause, which compares with 0 and
// 1 and so passes over them.
int sid_sti(const Frame& frame) {
    if (frame_type_of(frame) != FT_SID || frame.size() < 6) return -1;
    return bit_of(frame, SID_STI_BIT) ? 1 : 0;
}

// Collects the four bits with the most significant first: 0, 1, 1, 0 builds up as 0, 1, 3, 6.
int sid_mode_as_written(const Frame& frame) {
    if (frame_type_of(frame) != FT_SID || frame.size() < 6) return -1;
    int mode = 0;
    for (int k = 0; k < 4; ++k) mode = mode << 1 | (bit_of(frame, SID_MODE_BIT + k) ? 1 : 0);
    return mode;
}

// Writes the mode most significant bit first, unlike the narrow-band with_sid_mode, so
// sid_mode_as_written reads back the same value for 0 to 15. Mode 8 sets bit 36 alone. A frame
// that is no SID, or too short, comes back unchanged.
Frame with_sid(Frame sid, int sti, int mode) {
    if (frame_type_of(sid) != FT_SID || sid.size() < 6) return sid;
    reference::set_frame_bit(sid, SID_STI_BIT, sti != 0);
    for (int k = 0; k < 4; ++k) reference::set_frame_bit(sid, SID_MODE_BIT + k, ((mode >> (3 - k)) & 1) != 0);
    return sid;
}

// Clears Q and keeps the frame type and payload: 0x14 becomes 0x10, still FT 2. The decoder thus
// gets the bits along with the notice that they are bad.
Frame marked_bad(Frame frame) {
    if (!frame.empty()) frame[0] = static_cast<std::uint8_t>(frame[0] & ~0x04);
    return frame;
}

Samples load_speech(const std::string& name) { return reference::load_speech_file("speech_wb", name); }

Samples load_all_speech() {
    return reference::load_speech_files("speech_wb", {std::begin(SPEECH_FIXTURES), std::end(SPEECH_FIXTURES)});
}

Samples louder(const Samples& speech, double gain) {
    Samples out(speech.size());
    std::transform(speech.begin(), speech.end(), out.begin(), [gain](std::int16_t s) {
        // Rounds before clamping, so 20000 with a gain of 2 becomes 32767. The limits are long
        // literals because lround returns long and std::clamp needs a single type.
        return static_cast<std::int16_t>(std::clamp(std::lround(s * gain), -32768L, 32767L));
    });
    return out;
}

// Lays out 25 frames of noise, then for each voice the whole recording, pause_frames of noise, its
// first 16000 samples again and 25 more frames of noise. Noise fills the pauses only and is not
// mixed into the voice. Recordings are not cut to whole frames, so a pause may begin inside a
// codec frame. A voice that cannot be loaded empties the whole result.
Samples with_pauses(int pause_frames, int noise_amplitude, unsigned seed, int voices) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-noise_amplitude, noise_amplitude);
    const auto pause = [&](Samples& s, int frames) {
        for (int i = 0; i < frames * FRAME_SAMPLES; ++i) s.push_back(static_cast<std::int16_t>(noise(rng)));
    };
    Samples all;
    pause(all, 25);
    for (int v = 0; v < voices && v < 3; ++v) {
        const Samples one = load_speech(SPEECH_FIXTURES[v]);
        if (one.empty()) return {};
        all.insert(all.end(), one.begin(), one.end());
        pause(all, pause_frames);
        all.insert(all.end(), one.begin(), one.begin() + std::min<std::size_t>(one.size(), 16000));
        pause(all, 25);
    }
    return all;
}

FrameSequence encode_reference(const Samples& speech, const std::vector<int>& modes, bool dtx) {
    void* encoder = E_IF_init();
    if (encoder == nullptr || modes.empty()) return {};
    FrameSequence frames = reference::encode_frames<FRAME_SAMPLES, MAX_FRAME_OCTETS>(
        speech, [&](std::int16_t* samples, std::size_t i, std::uint8_t* out) {
            // The mode number goes to the encoder as it is, and the DTX switch is passed with each
            // frame, not at initialisation.
            return E_IF_encode(encoder, modes[i % modes.size()], samples, out, dtx ? 1 : 0);
        });
    E_IF_exit(encoder);
    return frames;
}

Samples decode_reference(const FrameSequence& frames, const std::vector<int>& bfi) {
    void* decoder = D_IF_init();
    if (decoder == nullptr) return {};
    Samples samples = reference::decode_frames<FRAME_SAMPLES, MAX_FRAME_OCTETS>(
        frames, [&](const std::uint8_t* in, std::size_t i, std::int16_t* out) {
            // A list shorter than the stream counts as 0 for the remaining frames, so an empty
            // list decodes everything as good.
            D_IF_decode(decoder, in, out, i < bfi.size() ? bfi[i] : 0);
        });
    D_IF_exit(decoder);
    return samples;
}

Samples decode_reference(const FrameSequence& frames) { return decode_reference(frames, {}); }

Samples decode_ours(const FrameSequence& frames) { return reference::decode_ours(frames, AMR_WB_CODEC); }

std::vector<int> bad_frame_indications(const FrameSequence& frames) {
    std::vector<int> bfi(frames.size());
    // Only speech and SID frames with Q = 0 are flagged. Lost and no-data records keep 0 whatever
    // their Q, since their frame type already says that nothing arrived.
    for (std::size_t i = 0; i < frames.size(); ++i) bfi[i] = frame_type_of(frames[i]) <= FT_SID && !quality_of(frames[i]);
    return bfi;
}

Comparison compare_decoders(const FrameSequence& frames) {
    return compare_streams(decode_reference(frames, bad_frame_indications(frames)), decode_ours(frames));
}

// Takes the length and ToC octet from the homing frame of the mode and fills the rest with random
// octets, including any padding bits, which the narrow-band version leaves at zero. It draws again
// if a homing frame comes out.
Frame random_speech_frame(int mode, std::mt19937& rng) {
    std::uniform_int_distribution<int> octet(0, 255);
    for (;;) {
        Frame frame(homing_frames()[mode].size());
        // Without the homing data the length is unknown, and there is no ToC octet to copy; the
        // empty frame is returned before either is used.
        if (frame.empty()) return frame;
        frame[0] = homing_frames()[mode][0];
        for (std::size_t i = 1; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(octet(rng));
        if (!is_homing_frame(frame)) return frame;
    }
}

Frame random_sid_frame(int sti, int mode, std::mt19937& rng) {
    std::uniform_int_distribution<int> octet(0, 255);
    Frame frame(6);
    frame[0] = FT_SID << 3 | 0x04;
    for (std::size_t i = 1; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(octet(rng));
    // The random octets also covered the STI and mode bits, so these have to be written last.
    return with_sid(frame, sti, mode);
}

// Each line of the file holds a mode and then the octets of its frame in decimal, the ToC octet
// first. Octets are appended, so two lines for one mode would run together into one frame. The
// file is read on the first call; if it cannot be opened, each mode keeps an empty frame, and
// is_homing_frame then finds no match.
const std::vector<Frame>& homing_frames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> f(MODES);
        std::ifstream in(std::string(JP_TEST_DATA_DIR) + "/homing_frames_wb_storage.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            int mode = -1, octet = 0;
            fields >> mode;
            if (mode < 0 || mode >= MODES) continue;
            while (fields >> octet) f[mode].push_back(static_cast<std::uint8_t>(octet));
        }
        return f;
    }();
    return frames;
}

bool is_homing_frame(const Frame& frame) {
    const int ft = frame_type_of(frame);
    // Q does not matter: a damaged homing frame is still all homing bits.
    if (ft >= MODES || homing_frames()[ft].size() != frame.size()) return false;
    // Both frames hold at least the ToC octet here: a frame whose type is below MODES is not
    // empty, and the sizes are equal. Skipping that octet leaves Q out of the comparison.
    return std::equal(frame.begin() + 1, frame.end(), homing_frames()[ft].begin() + 1);
}

int count_homing_frames(const FrameSequence& frames) {
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), is_homing_frame));
}

// Each frame falls into one kind, but bad counts Q = 0 on top of that, so it overlaps the others.
// Speech-lost and no-data frames share one run, and a SID too short for its STI bit counts as
// SID_FIRST.
StreamCounts count_frames(const FrameSequence& frames) {
    StreamCounts counts;
    int run = 0;
    int last_speech_ft = -1;
    for (const Frame& frame : frames) {
        const int ft = frame_type_of(frame);
        if (!quality_of(frame)) ++counts.bad;
        if (ft > FT_SID) {
            ++(ft == FT_SPEECH_LOST ? counts.speech_lost : counts.no_data);
            counts.longest_no_data_run = std::max(counts.longest_no_data_run, ++run);
            continue;
        }
        run = 0;
        if (ft == FT_SID) {
            ++(sid_sti(frame) == 1 ? counts.sid_update : counts.sid_first);
        } else {
            ++counts.speech;
            if (last_speech_ft >= 0 && ft != last_speech_ft) ++counts.mode_changes;
            last_speech_ft = ft;
        }
    }
    return counts;
}

Comparison compare_streams(const Samples& reference, const Samples& ours) {
    return reference::compare_streams(reference, ours, FRAME_SAMPLES);
}

std::string describe(const Comparison& c, const FrameSequence& frames) {
    const StreamCounts counts = count_frames(frames);
    char text[480];
    std::snprintf(text, sizeof text,
                  "frames compared %d, matching %d (stream: %d speech, %d Q=0, %d SID_FIRST, %d SID_UPDATE, "
                  "%d SPEECH_LOST, %d NO_DATA, longest run without speech %d, %d mode changes)",
                  c.frames_compared, c.frames_matching, counts.speech, counts.bad, counts.sid_first, counts.sid_update,
                  counts.speech_lost, counts.no_data, counts.longest_no_data_run, counts.mode_changes);
    return text + reference::describe_mismatch(c, frames);
}

// The random draw comes before the test for a SID, so there is one draw per frame and the pattern
// depends on seed and position alone. Testing the type first would shift later losses whenever the
// stream has another SID. SID frames are never replaced.
FrameSequence lose_frames(FrameSequence frames, double p, const Frame& replacement, unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution lose(p);
    for (Frame& f : frames)
        if (lose(rng) && frame_type_of(f) != FT_SID) f = replacement;
    return frames;
}

// Bursts last from 2 to max_burst frames, so max_burst must be at least 2, and they replace SID
// frames too. The inner loop moves i itself: a burst of three at frame 10 replaces 10 to 12, the
// outer step passes over 13, and the next draw is for 14. Two bursts are therefore at least one
// frame apart.
FrameSequence lose_bursts(FrameSequence frames, double p, int max_burst, const Frame& replacement, unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution starts(p);
    std::uniform_int_distribution<int> length(2, max_burst);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!starts(rng)) continue;
        for (int n = length(rng); n > 0 && i < frames.size(); --n, ++i) frames[i] = replacement;
    }
    return frames;
}

const Samples& speech_one() {
    static const Samples s = load_speech("speech_wb_en_us.raw");
    return s;
}

const Samples& speech_with_pauses() {
    static const Samples s = with_pauses(75, 40, 4711, 1);
    return s;
}

FrameSequence damaged_stream(Damage damage, int mode) {
    static std::map<std::pair<int, bool>, FrameSequence> cache;            // encoded once per mode and DTX
    // Only this case needs SID frames, so the other three share one encoding per mode, made from
    // continuous speech.
    const bool dtx = damage == Damage::DtxLostAndBad;
    auto it = cache.find({mode, dtx});
    if (it == cache.end()) it = cache.emplace(std::pair{mode, dtx}, encode_reference(dtx ? speech_with_pauses() : speech_one(), {mode}, dtx)).first;
    // A copy, so that the damage below does not reach the cached stream. The seeds add the mode to
    // a base number, which gives each mode its own pattern, the same in each run.
    FrameSequence frames = it->second;
    switch (damage) {
        case Damage::LostOneByOne: return lose_frames(frames, 0.08, {NO_DATA_TOC}, 1000 + mode);
        case Damage::LostInBursts: return lose_bursts(frames, 0.03, 12, {SPEECH_LOST_TOC}, 1100 + mode);
        case Damage::BadSpeech: {
            std::mt19937 rng(1500 + mode);
            std::bernoulli_distribution bad(0.1);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (!bad(rng)) continue;
                // Marks one to three frames in a row as bad and leaves their payload alone. As in
                // lose_bursts, the frame after a run is passed over without a draw.
                for (int n = 1 + static_cast<int>(rng() % 3); n > 0 && i < frames.size(); --n, ++i) frames[i] = marked_bad(frames[i]);
            }
            return frames;
        }
        case Damage::DtxLostAndBad: return lose_and_damage(std::move(frames), 2000 + mode);
    }
    return frames;
}

FrameSequence lose_and_damage(FrameSequence frames, unsigned seed) {
    std::mt19937 rng(seed);
    // The weights add up to 100 and so read as percentages. One fate is drawn per frame, SID
    // frames included, so comfort-noise updates can be lost or damaged as well.
    std::discrete_distribution<int> fate({80, 7, 5, 8});  // kept, no data, speech lost, Q = 0
    for (Frame& f : frames) {
        switch (fate(rng)) {
            case 1: f = {NO_DATA_TOC}; break;
            case 2: f = {SPEECH_LOST_TOC}; break;
            case 3: f = marked_bad(f); break;
            default: break;
        }
    }
    return frames;
}

const char* damage_name(Damage damage) {
    switch (damage) {
        case Damage::LostOneByOne: return "no data (scattered)";
        case Damage::LostInBursts: return "speech lost (bursts)";
        case Damage::BadSpeech: return "Q = 0 speech";
        case Damage::DtxLostAndBad: return "DTX, lost and bad frames";
    }
    return "?";
}

// Draws the kind and the contents of 300 frames from one generator, so changing how many numbers
// any frame takes alters all that follow. The weights add up to 13: about four frames in 13 are
// speech. The order is one an encoder would not normally produce, and the SIDs carry the same mode
// as the speech.
FrameSequence random_frame_mix(int mode) {
    std::mt19937 rng(3200 + mode);
    FrameSequence mixed;
    std::discrete_distribution<int> kind({4, 1, 3, 1, 4});  // speech, SID_FIRST, SID_UPDATE, speech lost, no data
    for (int i = 0; i < 300; ++i) {
        switch (kind(rng)) {
            case 0: mixed.push_back(random_speech_frame(mode, rng)); break;
            case 1: mixed.push_back(random_sid_frame(0, mode, rng)); break;
            case 2: mixed.push_back(random_sid_frame(1, mode, rng)); break;
            case 3: mixed.push_back({SPEECH_LOST_TOC}); break;
            default: mixed.push_back({NO_DATA_TOC}); break;
        }
    }
    return mixed;
}

FrameSequence with_homing_frames(const FrameSequence& speech, int mode, bool damaged) {
    const Frame& homing = homing_frames()[mode];
    // Starts with two homing frames, then inserts more among the speech at steps of different
    // length: one after frames 50, 147 and so on, a pair after 100 and 311, and one of another
    // mode after 150 and 457. The modulo keeps that other mode inside the table.
    FrameSequence frames = {homing, homing};
    for (std::size_t i = 0; i < speech.size(); ++i) {
        frames.push_back(speech[i]);
        if (i % 97 == 50) frames.push_back(homing);
        if (i % 211 == 100) frames.insert(frames.end(), 2, homing);
        if (i % 307 == 150) frames.push_back(homing_frames()[(mode + 4) % MODES]);
    }
    // Damages those at odd positions of the finished stream. Of two neighbours exactly one is hit,
    // so the opening pair becomes one good and one bad homing frame.
    if (damaged)
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (is_homing_frame(frames[i]) && i % 2 == 1) frames[i] = marked_bad(frames[i]);
    return frames;
}

PauseStream encode_pause(int mode, int mode_after, int noise_amplitude, unsigned seed) {
    PauseStream pause;
    // 1 s and 5 s in: both in the middle of a phrase.
    const Samples speech = reference::pause_speech(load_speech(SPEECH_FIXTURES[0]), FRAME_SAMPLES, 16000, 80000,
                                                   noise_amplitude, seed);
    if (speech.empty()) return pause;
    // One entry per frame: the first 140 are in mode, covering the speech and the pause, and the
    // last 40 in mode_after.
    std::vector<int> modes(reference::PAUSE_SPEECH_FRAMES + reference::PAUSE_FRAMES, mode);
    modes.resize(reference::PAUSE_SPEECH_FRAMES + reference::PAUSE_FRAMES + reference::PAUSE_SPEECH_AGAIN_FRAMES,
                 mode_after);
    pause.frames = encode_reference(speech, modes, true);
    reference::find_pause(&pause, FT_SID, sid_sti);
    return pause;
}

// Keeps the stream up to the SID_FIRST, then adds the runs of NO_DATA with the pause's second
// update between them. Gaps of 20 and 10 give 20 NO_DATA, the update, 10 NO_DATA and then the
// speech. A pause without the frames needed gives an empty stream.
FrameSequence gap_stream(const PauseStream& pause, const std::vector<int>& gaps) {
    if (pause.sid_first < 0 || pause.updates.size() < 2 || pause.speech_again < 0 || gaps.empty()) return {};
    FrameSequence frames(pause.frames.begin(), pause.frames.begin() + pause.sid_first + 1);
    const Frame& update = pause.frames[pause.updates[1]];
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        frames.insert(frames.end(), gaps[i], Frame{NO_DATA_TOC});
        if (i + 1 < gaps.size()) frames.push_back(update);
    }
    frames.insert(frames.end(), pause.frames.begin() + pause.speech_again, pause.frames.end());
    return frames;
}

}  // namespace reference_wb
