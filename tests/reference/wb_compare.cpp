// Development aid: per mode, how many frames of the reference streams our
// wideband decoder gives sample for sample as libopencore-amrwb does.
// usage: wb_compare [speech|dtx|lost|bad|switch] [mode]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "amrwb/amrwb.h"
#include "reference/reference_wb.h"

using namespace reference_wb;

namespace {

// The frame step as the narrow-band decoder's driver does it, with homing.
Samples decode_ours(const FrameSequence& frames) {
    Samples out(frames.size() * FRAME_SAMPLES);
    AmrWbDecoder* d = amrwb_decoder_create();
    std::int16_t bits[AMRWB_MAX_FRAME_BITS] = {};
    int homing_old = 1, homing = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        const int ft = frame_type_of(f), q = quality_of(f) ? 1 : 0;
        std::int32_t mode = -1, sid_mode = -1;
        AmrWbFrameType type = amrwb_unpack_storage_frame(static_cast<std::int16_t>(q), static_cast<std::int16_t>(ft),
                                                         f.data() + 1, &mode, &sid_mode, bits);
        if (mode < 0 || mode == AMRWB_MODE_SID) {
            if (mode < 0) mode = amrwb_decoder_previous_mode(d);
        } else {
            amrwb_decoder_set_previous_mode(d, static_cast<AmrWbMode>(mode));
        }
        std::int16_t* s = &out[i * FRAME_SAMPLES];
        const bool speech_mode = mode >= 0 && mode < AMRWB_MODE_SID && type != AMRWB_NO_DATA && type != AMRWB_SPEECH_LOST;
        if (homing_old) homing = speech_mode ? amrwb_homing_test_first_subframe(bits, static_cast<AmrWbMode>(mode)) : 0;
        if (homing && homing_old) {
            for (int k = 0; k < FRAME_SAMPLES; ++k) s[k] = 8;
        } else {
            amrwb_decode(d, static_cast<AmrWbMode>(mode), bits, type, s);
        }
        if (!homing_old) homing = speech_mode ? amrwb_homing_test_whole_frame(bits, static_cast<AmrWbMode>(mode)) : 0;
        if (homing) amrwb_decoder_reset(d);
        homing_old = homing;
    }
    amrwb_decoder_free(d);
    return out;
}

void report(const char* what, int mode, const FrameSequence& frames) {
    const Samples ref = decode_reference(frames);
    const Samples ours = decode_ours(frames);
    int equal = 0, first = -1;
    const int n = static_cast<int>(frames.size());
    for (int i = 0; i < n; ++i) {
        if (std::memcmp(&ref[i * FRAME_SAMPLES], &ours[i * FRAME_SAMPLES], FRAME_SAMPLES * 2) == 0) {
            ++equal;
        } else if (first < 0) {
            first = i;
        }
    }
    double sig = 0, err = 0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        sig += double(ref[k]) * ref[k];
        err += double(ref[k] - ours[k]) * (ref[k] - ours[k]);
    }
    std::printf("%-7s %-6s %5d / %5d equal  snr %6.1f dB", what, mode_name(mode), equal, n,
                err > 0 ? 10 * std::log10(sig / err) : 999.0);
    if (first >= 0) {
        int k = 0;
        while (ref[first * FRAME_SAMPLES + k] == ours[first * FRAME_SAMPLES + k]) ++k;
        std::printf("   first mismatch frame %d (FT %d) sample %d: ref %d ours %d", first, frame_type_of(frames[first]), k,
                    ref[first * FRAME_SAMPLES + k], ours[first * FRAME_SAMPLES + k]);
    }
    std::printf("\n");
}

}  // namespace

void dump(const FrameSequence& frames, int frame) {
    const Samples ref = decode_reference(frames);
    const Samples ours = decode_ours(frames);
    for (int k = 0; k < FRAME_SAMPLES; ++k)
        std::printf("%d %d %d\n", k, ref[frame * FRAME_SAMPLES + k], ours[frame * FRAME_SAMPLES + k]);
}

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "speech";
    const int only = argc > 2 ? std::atoi(argv[2]) : -1;
    const Samples speech = load_all_speech();
    if (what == "raw") {
        const FrameSequence frames = encode_reference(speech, {only}, false);
        const Samples ref = decode_reference(frames), ours = decode_ours(frames);
        std::FILE* f = std::fopen("/tmp/wb_ref.raw", "wb");
        std::fwrite(ref.data(), 2, ref.size(), f);
        std::fclose(f);
        f = std::fopen("/tmp/wb_ours.raw", "wb");
        std::fwrite(ours.data(), 2, ours.size(), f);
        std::fclose(f);
        return 0;
    }
    if (what == "dump") {
        dump(encode_reference(speech, {only}, false), std::atoi(argv[3]));
        return 0;
    }
    for (int mode = 0; mode < MODES; ++mode) {
        if (only >= 0 && mode != only) continue;
        if (what == "speech") report("speech", mode, encode_reference(speech, {mode}, false));
        if (what == "dtx") report("dtx", mode, encode_reference(with_pauses(75, 40, 7), {mode}, true));
        if (what == "lost") report("lost", mode, lose_bursts(encode_reference(speech, {mode}, false), 0.05, 8, {SPEECH_LOST_TOC}, 3));
        if (what == "nodata") report("nodata", mode, lose_frames(encode_reference(speech, {mode}, false), 0.1, {NO_DATA_TOC}, 4));
        if (what == "bad") {
            FrameSequence f = encode_reference(speech, {mode}, false);
            for (std::size_t i = 7; i < f.size(); i += 13) f[i] = marked_bad(f[i]);
            report("bad", mode, f);
        }
    }
    if (what == "switch") report("switch", 0, encode_reference(speech, {0, 8, 3, 5, 1, 7, 2, 6, 4}, false));
    return 0;
}
