/*
 * Makes AMR-NB test streams, decodes them with opencore and with our decoder, and reports where
 * the two outputs part. Speech files go through one opencore encoder into storage frames, or
 * frames are built bit by bit from a caller's random generator; compare_decoders then runs both
 * decoders over the stream and compare_streams measures the result, which describe puts into
 * words. A codec instance lives for a whole stream, since its state carries over from frame to
 * frame. Speech that cannot be loaded becomes an empty stream, and comparing that yields zero
 * frames, which bit_exact() does not accept.
 */
#include "reference/reference_codec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace reference {

namespace {

// None of these is a multiple of eight: 95 bits fill eleven octets and seven bits of the twelfth,
// and the bit left over is padding. The SID entry is 35 comfort-noise bits, the STI bit and three
// mode bits, 39 together.
constexpr int FRAME_BITS[9] = {95, 103, 118, 134, 148, 159, 204, 244, 39};
// Large enough for any frame, so opencore never reads past a buffer of ours.
constexpr int MAX_FRAME_OCTETS = 64;

const char* const SPEECH_FIXTURES[] = {"speech_en_us.raw", "speech_en_gb.raw", "speech_en_scot.raw",
                                       "speech_en_female.raw", "speech_en_caribbean.raw"};

// The payload starts as zeros, so whatever a caller does not set, padding included, stays zero.
// For FT 8 the first octet is 8 << 3 | 4 = 0x44.
Frame empty_frame(int ft) {
    Frame frame(1 + AMR_NB_FRAMES.octets[ft], 0);
    frame[0] = static_cast<std::uint8_t>((ft << 3) | 0x04);  // Q = 1
    return frame;
}

}  // namespace

int frame_bits_of(int ft) { return ft >= 0 && ft <= 8 ? FRAME_BITS[ft] : 0; }
// An empty frame has no octet to read; giving it 15 makes count_frames take it for no data.
// Otherwise the shift drops Q and the padding below it: 0x7C >> 3 is 15.
int frame_type_of(const Frame& frame) { return frame.empty() ? 15 : (frame[0] >> 3) & 0x0F; }

const char* mode_name(AmrMode mode) {
    static const char* const names[] = {"4.75", "5.15", "5.90", "6.70", "7.40", "7.95", "10.2", "12.2", "SID"};
    return mode >= MODE_475 && mode <= MODE_SID ? names[mode] : "?";
}

// Bits count from the most significant end of each octet. Bit 36 lies in frame[1 + 4] under the
// mask 0x80 >> 4 = 0x08. The frame must already be long enough, as nothing is resized here.
void set_frame_bit(Frame& frame, int bit_index, bool value) {
    std::uint8_t& octet = frame[1 + bit_index / 8];
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit_index % 8));
    octet = static_cast<std::uint8_t>(value ? (octet | mask) : (octet & ~mask));
}

// fread counts whole samples, so an odd byte at the end of the file is dropped. The samples are
// taken in the byte order of the machine.
Samples load_speech_file(const std::string& folder, const std::string& name) {
    const std::string path = std::string(JP_TEST_DATA_DIR) + "/" + folder + "/" + name;
    Samples speech;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return speech;
    std::int16_t block[4096];
    std::size_t n;
    while ((n = std::fread(block, sizeof block[0], 4096, file)) > 0) speech.insert(speech.end(), block, block + n);
    std::fclose(file);
    return speech;
}

// One unreadable or empty file discards the whole result, so a test cannot run on a shorter stream
// than it asked for without noticing.
Samples load_speech_files(const std::string& folder, const std::vector<const char*>& names) {
    Samples all;
    for (const char* name : names) {
        const Samples one = load_speech_file(folder, name);
        if (one.empty()) return {};
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

Samples load_speech(const std::string& name) { return load_speech_file("speech", name); }

Samples load_all_speech() {
    return load_speech_files("speech", {std::begin(SPEECH_FIXTURES), std::end(SPEECH_FIXTURES)});
}

// Samples beyond the last whole frame are not encoded. A single entry in modes fixes the mode for
// the stream, while two entries alternate frame by frame. The cast passes our mode number on as
// opencore's, so both enums have to number the modes alike.
FrameSequence encode_reference(const Samples& speech, const std::vector<AmrMode>& modes, bool dtx) {
    void* encoder = Encoder_Interface_init(dtx ? 1 : 0);
    if (encoder == nullptr || modes.empty()) return {};
    FrameSequence frames = encode_frames<AMR_FRAME_SAMPLES, MAX_FRAME_OCTETS>(
        speech, [&](std::int16_t* samples, std::size_t i, std::uint8_t* out) {
            return Encoder_Interface_Encode(encoder, static_cast<Mode>(modes[i % modes.size()]), samples, out, 0);
        });
    Encoder_Interface_exit(encoder);
    return frames;
}

Samples decode_reference(const FrameSequence& frames) {
    void* decoder = Decoder_Interface_init();
    if (decoder == nullptr) return {};
    Samples samples = decode_frames<AMR_FRAME_SAMPLES, MAX_FRAME_OCTETS>(
        frames, [&](const std::uint8_t* in, std::size_t, std::int16_t* out) { Decoder_Interface_Decode(decoder, in, out, 0); });
    Decoder_Interface_exit(decoder);
    return samples;
}

// The output is sized before decoding, and frame i writes at i * frame_samples, so each frame
// keeps its place in the result whatever the frames before it held.
Samples decode_ours(const FrameSequence& frames, const CodecDescription& codec) {
    Samples samples(frames.size() * codec.frame_samples);
    CodecDecoder context;
    if (codec_decoder_init(&context, codec) != 0) {
        codec_decoder_free(&context);
        return {};
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The frame's own vector is handed over, so that a sanitizer sees any read past its end.
        codec_decode(&context, frames[i].data(), &samples[i * codec.frame_samples]);
    }
    codec_decoder_free(&context);
    return samples;
}

Samples decode_ours(const FrameSequence& frames) { return decode_ours(frames, AMR_NB_CODEC); }

// Swapping bits 3 and 1 reverses the three-bit field, because the middle bit stays where it is;
// 0x0A masks just those two. Mode 4 written least significant bit first is 0x02 in this octet and
// becomes 0x08. STI in bit 4 is untouched, and a second call restores the frames.
void reverse_sid_mode_bits(FrameSequence& frames) {
    for (Frame& frame : frames) {
        if (frame_type_of(frame) != FT_SID || frame.size() < 6) continue;
        std::uint8_t& octet = frame[5];
        const std::uint8_t bit3 = (octet >> 3) & 1;
        const std::uint8_t bit1 = (octet >> 1) & 1;
        octet = static_cast<std::uint8_t>((octet & ~0x0A) | (bit1 << 3) | (bit3 << 1));
    }
}

// Types 9 to 15 extend the current run, and a speech or SID frame ends it. last_speech_ft survives
// pauses, so speech in mode 7, a SID and then speech in mode 4 count as one mode change.
StreamCounts count_frames(const FrameSequence& frames) {
    StreamCounts counts;
    int run = 0;
    int last_speech_ft = -1;
    for (const Frame& frame : frames) {
        const int ft = frame_type_of(frame);
        if (ft >= 9) {
            ++counts.no_data;
            counts.longest_no_data_run = std::max(counts.longest_no_data_run, ++run);
            continue;
        }
        run = 0;
        if (ft == FT_SID) {
            // STI is payload bit 35: octet 1 + 35 / 8 = 5, bit 7 - 35 % 8 = 4. A SID too short to
            // hold it is counted as SID_FIRST.
            const bool sti = frame.size() >= 6 && ((frame[5] >> 4) & 1) != 0;
            ++(sti ? counts.sid_update : counts.sid_first);
        } else {
            ++counts.speech;
            if (last_speech_ft >= 0 && ft != last_speech_ft) ++counts.mode_changes;
            last_speech_ft = ft;
        }
    }
    return counts;
}

// Unpacks the payload into single bits and tests them all against the homing pattern of the mode.
// The length is checked first because unpacking reads a whole frame's octets. The test takes its
// mode from the ToC octet, not from the mode that unpacking reports.
bool is_homing_frame(const Frame& frame) {
    const int ft = frame_type_of(frame);
    if (ft > 7 || static_cast<int>(frame.size()) < 1 + AMR_NB_FRAMES.octets[ft]) return false;
    std::int16_t bits[AMR_MAX_FRAME_BITS] = {};
    AmrMode mode = MODE_475;
    unpack_storage_frame(1, static_cast<std::int16_t>(ft), frame.data() + 1, &mode, bits);
    return homing_test_whole_frame(bits, static_cast<AmrMode>(ft)) != 0;
}

int count_homing_frames(const FrameSequence& frames) {
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), is_homing_frame));
}

Comparison compare_streams(const Samples& reference, const Samples& ours, int frame_samples) {
    Comparison c;
    c.lengths_differ = reference.size() != ours.size();
    const std::size_t frame = static_cast<std::size_t>(frame_samples);
    // Only whole frames present in both streams are compared. With 480 and 330 samples at 160 per
    // frame that is two frames; the last ten samples of the shorter stream are not looked at, and
    // lengths_differ records the rest.
    const std::size_t frames = std::min(reference.size(), ours.size()) / frame;
    c.frames_compared = static_cast<int>(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t base = f * frame;
        for (std::size_t i = base; i < base + frame; ++i) {
            // The subtraction is done in int, so even 32767 against -32768 gives 65535 and does
            // not wrap.
            const int difference = std::abs(reference[i] - ours[i]);
            c.max_difference = std::max(c.max_difference, difference);
            if (difference != 0) ++c.samples_differing;
        }
        const auto mismatch =
            std::mismatch(reference.begin() + base, reference.begin() + base + frame, ours.begin() + base);
        if (mismatch.first == reference.begin() + base + frame) {
            // The totals above cover the whole stream, but the position and the two values are
            // kept for the first bad frame alone, since later differences may just follow from it.
            ++c.frames_matching;
        } else if (c.first_bad_frame < 0) {
            c.first_bad_frame = static_cast<int>(f);
            c.first_bad_sample = static_cast<int>(mismatch.first - (reference.begin() + base));
            c.reference_value = *mismatch.first;
            c.our_value = *mismatch.second;
        }
    }
    return c;
}

// The counts come from frames, so this must be the stream that was decoded for c, or the frame
// types in the message will not fit the mismatch.
std::string describe(const Comparison& c, const FrameSequence& frames) {
    const StreamCounts counts = count_frames(frames);
    char text[400];
    std::snprintf(text, sizeof text,
                  "frames compared %d, matching %d (stream: %d speech, %d SID_FIRST, %d SID_UPDATE, "
                  "%d NO_DATA, longest NO_DATA run %d, %d mode changes)",
                  c.frames_compared, c.frames_matching, counts.speech, counts.sid_first, counts.sid_update,
                  counts.no_data, counts.longest_no_data_run, counts.mode_changes);
    return text + describe_mismatch(c, frames);
}

std::string describe_mismatch(const Comparison& c, const FrameSequence& frames) {
    std::string result;
    if (c.first_bad_frame >= 0) {
        const int bad = c.first_bad_frame;
        // An FT of -1 in the message means that there is no such frame: the index lies past the
        // stream, or the mismatch is in frame 0 and has no predecessor.
        const int ft = bad < static_cast<int>(frames.size()) ? frame_type_of(frames[bad]) : -1;
        char text[240];
        std::snprintf(text, sizeof text,
                      "; first mismatch frame %d (FT %d, previous FT %d) sample %d: reference %d, ours %d; "
                      "%d samples differ, by up to %d",
                      bad, ft, bad > 0 ? frame_type_of(frames[bad - 1]) : -1, c.first_bad_sample, c.reference_value,
                      c.our_value, c.samples_differing, c.max_difference);
        result += text;
    }
    if (c.lengths_differ) result += "; the decoded lengths differ";
    if (c.frames_compared == 0) result += "; nothing decoded";
    return result;
}

Comparison compare_decoders(const FrameSequence& frames, bool reverse_sid_mode_for_ours) {
    // The reversal works on a copy, so opencore still gets the mode bits in the order it wrote
    // them.
    FrameSequence ours = frames;
    if (reverse_sid_mode_for_ours) reverse_sid_mode_bits(ours);
    return compare_streams(decode_reference(frames), decode_ours(ours));
}

// Draws a fair coin for each real bit of the mode and starts afresh if the result happens to be a
// homing frame. Stopping at FRAME_BITS keeps the padding zero.
Frame random_speech_frame(AmrMode mode, std::mt19937& rng) {
    std::bernoulli_distribution coin;
    for (;;) {
        Frame frame = empty_frame(mode);
        for (int k = 0; k < FRAME_BITS[mode]; ++k) set_frame_bit(frame, k, coin(rng));
        if (!is_homing_frame(frame)) return frame;
    }
}

// Mode 6 is binary 110, so bits 36, 37 and 38 become 0, 1, 1, which is 0x06 in the fifth payload
// octet. reverse_sid_mode_bits turns that into 0x0C, the same mode with its most significant bit
// first.
Frame with_sid_mode(Frame sid, AmrMode mode) {
    for (int k = 0; k < 3; ++k) set_frame_bit(sid, 36 + k, ((mode >> k) & 1) != 0);  // LSB first
    return sid;
}

Frame random_sid_frame(int sti, AmrMode mode, std::mt19937& rng) {
    std::bernoulli_distribution coin;
    Frame frame = empty_frame(FT_SID);
    for (int k = 0; k < 35; ++k) set_frame_bit(frame, k, coin(rng));
    set_frame_bit(frame, 35, sti != 0);
    return with_sid_mode(frame, mode);
}

Samples pause_speech(const Samples& voice, int frame_samples, std::size_t first, std::size_t again,
                     int noise_amplitude, unsigned seed) {
    const std::size_t frame = static_cast<std::size_t>(frame_samples);
    // Checking the second excerpt is enough as long as first is not larger than again, because
    // both excerpts are 40 frames long. Starting at 40000 with 160 samples per frame takes 46400
    // samples.
    if (voice.size() < again + PAUSE_SPEECH_AGAIN_FRAMES * frame) return {};
    Samples speech(voice.begin() + first, voice.begin() + first + PAUSE_SPEECH_FRAMES * frame);
    speech.resize(speech.size() + PAUSE_FRAMES * frame, 0);
    speech.insert(speech.end(), voice.begin() + again, voice.begin() + again + PAUSE_SPEECH_AGAIN_FRAMES * frame);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-noise_amplitude, noise_amplitude);
    // The sum is formed in int and clamped, so loud speech plus noise saturates instead of
    // wrapping round. The noise amplitude must not be negative.
    for (std::int16_t& s : speech) s = static_cast<std::int16_t>(std::clamp(s + noise(rng), -32768, 32767));
    return speech;
}

PauseStream encode_pause(AmrMode mode, AmrMode mode_after, int noise_amplitude, unsigned seed) {
    PauseStream pause;
    // 1 s and 5 s in: both in the middle of a phrase.
    const Samples speech = pause_speech(load_speech("speech_en_us.raw"), AMR_FRAME_SAMPLES, 8000, 40000,
                                        noise_amplitude, seed);
    if (speech.empty()) return pause;
    std::vector<AmrMode> modes(PAUSE_SPEECH_FRAMES + PAUSE_FRAMES, mode);
    // resize fills only the new entries, so frames 0 to 139 keep mode and frames 140 to 179 get
    // mode_after. There is one entry per frame, and the modulo in encode_reference never wraps.
    modes.resize(PAUSE_SPEECH_FRAMES + PAUSE_FRAMES + PAUSE_SPEECH_AGAIN_FRAMES, mode_after);
    pause.frames = encode_reference(speech, modes, true);
    // A SID too short for the flag yields -1, which find_pause takes neither for a SID_FIRST nor
    // for an update.
    find_pause(&pause, FT_SID, [](const Frame& f) { return f.size() >= 6 ? (f[5] >> 4) & 1 : -1; });
    return pause;
}

FrameSequence gap_stream(const PauseStream& pause, const GapCase& gap) {
    if (pause.sid_first < 0 || pause.updates.size() < 2 || pause.speech_again < 0 || gap.gaps.empty()) return {};
    const int start = gap.after_update ? pause.updates[0] : pause.sid_first;
    FrameSequence frames(pause.frames.begin(), pause.frames.begin() + start + 1);
    // Counts backwards from the SID itself: with start 45 and lost_before 2, frames 45 and 44 are
    // lost. Frame 0 is never replaced.
    for (int i = 0; i < gap.lost_before && i < start; ++i) frames[start - i] = {NO_DATA_TOC};

    // The second update is used, so with after_update the gap does not repeat the one that ends
    // the kept part. This is why two updates are required above.
    const Frame& update = pause.frames[pause.updates[1]];
    // Gaps of 50 and 30 give 50 NO_DATA, the update, then 30 NO_DATA; the last run is left open
    // for the resume step.
    for (std::size_t i = 0; i < gap.gaps.size(); ++i) {
        frames.insert(frames.end(), gap.gaps[i], Frame{NO_DATA_TOC});
        if (i + 1 < gap.gaps.size()) frames.push_back(update);
    }
    // The update in the new mode and its seven NO_DATA frames come before the speech, so the
    // speech starts eight frames after that update. With Resume::SPEECH it follows the last run
    // directly.
    if (gap.resume == Resume::SID_UPDATE) {
        frames.push_back(with_sid_mode(update, gap.resume_mode));
        frames.insert(frames.end(), 7, Frame{NO_DATA_TOC});
    }
    frames.insert(frames.end(), pause.frames.begin() + pause.speech_again, pause.frames.end());
    return frames;
}

}  // namespace reference
