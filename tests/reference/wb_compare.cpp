// Development aid: per mode, how many frames of the reference streams our
// wideband decoder gives sample for sample as libopencore-amrwb does.
// usage: wb_compare [speech|dtx|lost|bad|switch] [mode]
//        wb_compare case nodata|bursts|bad|dtxloss|mix|homingbad [MODE [SHOW]]
//        wb_compare after-loss MODE[d] START LOST|PATTERN [PARAM [STEP [PARAM=VALUE ...]]]
//        wb_compare edit MODE FROM TO [voices3] [clean|seed=S] [FRAME=KIND ...]
//        wb_compare dtxseeds MODE FIRST_SEED SEEDS [3]
//        wb_compare loud [MODE [VOICE [GAIN]]]
//        wb_compare sweep MODE VOICE FRAME PARAM [STEP [GAIN]]
//        wb_compare gaps MODE
//        wb_compare homing MODE FROM TO [FRAME:PARAM=VALUE ...] [sweep=FRAME:PARAM[:STEP]]
//        wb_compare rand MODE FRAME [P=V | P@F=V ...], randparams MODE FRAME, randdump MODE FRAME
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "amrwb/amrwb.h"
#include "reference/reference_wb.h"
#include "tables.h"  // the bit layout of each mode, to alter one parameter

using namespace reference_wb;

namespace {

// Our decoding is reference_wb::decode_ours: the tools' frame step, codec_decode.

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

// How a 5 ms block (80 samples) of the reference's output compares with ours.
struct BlockFit {
    bool equal;
    double k;       // the reference's block is closest to k times ours
    double fit_db;  // the block's energy over that fit's error
    double level;   // the reference's RMS
};

BlockFit fit_block(const Samples& ref, const Samples& ours, int first) {
    double ro = 0, oo = 0, rr = 0, err = 0;
    bool equal = true;
    for (int i = first; i < first + 80; ++i) {
        ro += double(ref[i]) * ours[i];
        oo += double(ours[i]) * ours[i];
        rr += double(ref[i]) * ref[i];
        equal = equal && ref[i] == ours[i];
    }
    const double k = oo > 0 ? ro / oo : 0;
    for (int i = first; i < first + 80; ++i) err += (ref[i] - k * ours[i]) * (ref[i] - k * ours[i]);
    return {equal, k, err > 0 && rr > 0 ? 10 * std::log10(rr / err) : 99.0, std::sqrt(rr / 80)};
}


// The concealment tests' streams by name: "nodata", "bursts", "bad" or
// "dtxloss"; and "mix" (random frames' mix), "homingbad" (damaged homing frames).
FrameSequence concealment_case(const std::string& which, int mode) {
    if (which == "mix") return random_frame_mix(mode);
    if (which == "homingbad") return with_homing_frames(encode_reference(speech_one(), {mode}, false), mode, true);
    const Damage damage = which == "nodata"   ? Damage::LostOneByOne
                          : which == "bursts" ? Damage::LostInBursts
                          : which == "bad"    ? Damage::BadSpeech
                                              : Damage::DtxLostAndBad;
    return damaged_stream(damage, mode);
}

// Per frame of a concealment case: which frames differ, with the kinds of
// the frames before each (L lost, B bad speech, F/U SID_FIRST/SID_UPDATE,
// f/u the same received bad, H homing frame, h one received bad, N no data, . good).
void case_report(const std::string& which, int mode, int show) {
    const FrameSequence f = concealment_case(which, mode);
    const Samples ref = decode_reference(f, bad_frame_indications(f));
    const Samples ours = decode_ours(f);
    const int n = static_cast<int>(f.size());
    std::string kinds(n, '.');
    for (int i = 0; i < n; ++i) {
        const int ft = frame_type_of(f[i]);
        if (ft == FT_SID) kinds[i] = sid_sti(f[i]) ? 'U' : 'F';
        else if (ft >= 10) kinds[i] = ft == FT_SPEECH_LOST ? 'L' : 'N';
        if (is_homing_frame(f[i])) kinds[i] = 'H';
        if (ft < FT_SID && !quality_of(f[i])) kinds[i] = is_homing_frame(f[i]) ? 'h' : 'B';
        if (ft == FT_SID && !quality_of(f[i])) kinds[i] = sid_sti(f[i]) ? 'u' : 'f';
    }
    int equal = 0, shown = 0;
    for (int i = 0; i < n; ++i) {
        const std::int16_t* r = &ref[i * FRAME_SAMPLES];
        const std::int16_t* o = &ours[i * FRAME_SAMPLES];
        if (std::memcmp(r, o, FRAME_SAMPLES * 2) == 0) { ++equal; continue; }
        if (shown++ >= show) continue;
        int k = 0, maxd = 0, ndiff = 0;
        while (r[k] == o[k]) ++k;
        double rr = 0;
        for (int j = 0; j < FRAME_SAMPLES; ++j) {
            maxd = std::max(maxd, std::abs(r[j] - o[j]));
            ndiff += r[j] != o[j];
            rr += double(r[j]) * r[j];
        }
        std::printf("  frame %4d [%s|%c] first sample %3d, %3d differ, max diff %5d, ref rms %7.1f\n", i,
                    kinds.substr(i < 8 ? 0 : i - 8, i < 8 ? i : 8).c_str(), kinds[i], k, ndiff, maxd, std::sqrt(rr / FRAME_SAMPLES));
    }
    std::printf("%-8s %-6s %4d / %4d equal\n", which.c_str(), mode_name(mode), equal, n);
}

// The width in bits of parameter `param` (in the order the decoder reads them) of a speech frame of `mode`.
int param_width(int mode, int param) { return amrwb::mode_layout[mode].bitalloc[param]; }

// Sets that parameter of a storage frame of `mode` to value.
void set_param(Frame& frame, int mode, int param, int value) {
    const amrwb::ModeLayout& layout = amrwb::mode_layout[mode];
    int pos = 0;
    for (int p = 0; p < param; ++p) pos += layout.bitalloc[p];
    const int width = layout.bitalloc[param];
    for (int b = 0; b < width; ++b) {
        int k = 0;
        while (layout.sort[k] != pos + b) ++k;
        const int bit = (value >> (width - 1 - b)) & 1;
        std::uint8_t& octet = frame[1 + (k >> 3)];
        octet = static_cast<std::uint8_t>((octet & ~(0x80 >> (k & 7))) | (bit << (7 - (k & 7))));
    }
}

// The value of that parameter in a storage frame.
int get_param(const Frame& frame, int mode, int param) {
    const amrwb::ModeLayout& layout = amrwb::mode_layout[mode];
    int pos = 0;
    for (int p = 0; p < param; ++p) pos += layout.bitalloc[p];
    int value = 0;
    for (int b = 0; b < layout.bitalloc[param]; ++b) {
        int k = 0;
        while (layout.sort[k] != pos + b) ++k;
        value = value << 1 | ((frame[1 + (k >> 3)] >> (7 - (k & 7))) & 1);
    }
    return value;
}

// Per 80-sample block of frames from .. to: "==" where both decoders agree, else
// the first differing sample's index in the block.
void print_blocks(const Samples& ref, const Samples& ours, int from, int to) {
    for (int fr = from; fr <= to; ++fr) {
        for (int b = 0; b < 4; ++b) {
            int k = 0;
            const int first = fr * FRAME_SAMPLES + b * 80;
            while (k < 80 && ref[first + k] == ours[first + k]) ++k;
            if (k == 80) std::printf("  ==");
            else std::printf(" %3d", k);
        }
        std::printf(" |");
    }
    std::printf("\n");
}

// Frame `at` of f decoded with each value (in steps of step) of its speech
// parameter param (the index in parameter order): per 5 ms block the
// reference's level and the factor k that fits its block as k times ours.
void sweep_parameter(FrameSequence f, int at, int param, int step) {
    const int mode = frame_type_of(f[at]);
    for (int v = 0; v < (1 << param_width(mode, param)); v += step) {
        set_param(f[at], mode, param, v);
        const Samples ref = decode_reference(f, bad_frame_indications(f)), ours = decode_ours(f);
        std::printf("%4d", v);
        for (int b = 0; b < 4; ++b) {
            const BlockFit fit = fit_block(ref, ours, at * FRAME_SAMPLES + b * 80);
            std::printf("  %s ref %7.1f k %6.3f", fit.equal ? "==" : "  ", fit.level, fit.k);
        }
        std::printf("\n");
    }
}

// The kind letter of each frame (as case_report shows them).
char kind_of(const Frame& f) {
    const int ft = frame_type_of(f);
    if (ft == FT_SID) return quality_of(f) ? (sid_sti(f) ? 'U' : 'F') : (sid_sti(f) ? 'u' : 'f');
    if (ft >= 10) return ft == FT_SPEECH_LOST ? 'L' : 'N';
    return quality_of(f) ? '.' : 'B';
}

// The DTX case of MODE with edits, FRAME=KIND each: KIND o the frame as
// encoded, b the encoded frame received bad (Q = 0), N no data, L speech
// lost, x the edited stream ends before FRAME, @J frame J as encoded, !J
// frame J received bad; FIRST-LAST=KIND edits a run; FRAME=clean starts from the
// stream as encoded, undamaged, seed=S from it damaged with seed S; voices3
// first: the three voices' stream. FROM = TO: that frame's samples.
// sweep=FRAME:PARAM[:STEP] (last) sweeps one parameter of a speech frame. Shows frames FROM..TO: both decoders equal
// or not, the kinds before, the difference's RMS.
void edit_report(int mode, int from, int to, int argc, char** argv) {
    const bool voices3 = argc > 0 && std::string(argv[0]) == "voices3";
    const FrameSequence clean = encode_reference(voices3 ? with_pauses(75, 40, 7) : speech_with_pauses(), {mode}, true);
    FrameSequence f = damaged_stream(Damage::DtxLostAndBad, mode);
    for (int a = 0; a < argc; ++a) {
        const std::string e = argv[a];
        if (e == "voices3") continue;
        if (e == "clean") { f = clean; continue; }
        if (e.rfind("sweep=", 0) == 0) {  // sweep=FRAME:PARAM[:STEP], after the edits before it
            int at = 0, param = 0, step = 1;
            std::sscanf(e.c_str() + 6, "%d:%d:%d", &at, &param, &step);
            sweep_parameter(f, at, param, step);
            return;
        }
        if (e.rfind("seed=", 0) == 0) { f = lose_and_damage(clean, static_cast<unsigned>(std::atoi(e.c_str() + 5))); continue; }
        const std::size_t eq = e.find('=');
        const int first = std::atoi(e.substr(0, eq).c_str());
        const std::size_t dash = e.find('-');
        const int last = dash < eq ? std::atoi(e.substr(dash + 1, eq).c_str()) : first;
        const char k = e[eq + 1];
        for (int i = first; i <= last; ++i) {
        if (k == 'o') f[i] = clean[i];
        else if (k == 'b') f[i] = marked_bad(clean[i]);
        else if (k == 'N') f[i] = {NO_DATA_TOC};
        else if (k == 'L') f[i] = {SPEECH_LOST_TOC};
        else if (k == 'x') f.resize(i);
        else if (k == '@') f[i] = clean[std::atoi(e.c_str() + eq + 2)];
        else if (k == '!') f[i] = marked_bad(clean[std::atoi(e.c_str() + eq + 2)]);
        }
    }
    const Samples ref = decode_reference(f, bad_frame_indications(f));
    const Samples ours = decode_ours(f);
    if (from == to) {  // one frame: its samples, the reference's, ours, their difference
        for (int k = 0; k < FRAME_SAMPLES; ++k)
            std::printf("%3d %6d %6d %6d\n", k, ref[from * FRAME_SAMPLES + k], ours[from * FRAME_SAMPLES + k],
                        ref[from * FRAME_SAMPLES + k] - ours[from * FRAME_SAMPLES + k]);
        return;
    }
    for (int i = from; i <= to && i < static_cast<int>(f.size()); ++i) {
        const std::int16_t* r = &ref[i * FRAME_SAMPLES];
        const std::int16_t* o = &ours[i * FRAME_SAMPLES];
        double dd = 0, rr = 0;
        int k = -1;
        for (int j = 0; j < FRAME_SAMPLES; ++j) {
            dd += double(r[j] - o[j]) * (r[j] - o[j]);
            rr += double(r[j]) * r[j];
            if (k < 0 && r[j] != o[j]) k = j;
        }
        unsigned hash = 0, hash_ours = 0;  // tell frames apart across edits
        for (int j = 0; j < FRAME_SAMPLES; ++j) hash = hash * 31 + static_cast<std::uint16_t>(r[j]);
        for (int j = 0; j < FRAME_SAMPLES; ++j) hash_ours = hash_ours * 31 + static_cast<std::uint16_t>(o[j]);
        std::printf("%4d %c %s ref rms %7.1f diff rms %6.1f first %3d ref %08x ours %08x\n", i, kind_of(f[i]),
                    dd == 0 ? "==" : "  ", std::sqrt(rr / FRAME_SAMPLES), std::sqrt(dd / FRAME_SAMPLES), k, hash, hash_ours);
    }
}

// The random-speech test's stream of one mode.
FrameSequence random_speech(int mode) {
    std::mt19937 rng(3000 + mode);
    FrameSequence speech;
    for (int i = 0; i < 300; ++i) speech.push_back(random_speech_frame(mode, rng));
    return speech;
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
    if (what == "rand") {  // rand MODE FRAME [P=V ...]: frame FRAME's parameters changed, frames up to FRAME+1 compared
        const int fr = std::atoi(argv[3]);
        FrameSequence f = random_speech(only);
        f.resize(fr + 2);
        for (int a = 4; a < argc; ++a) {
            int p = 0, v = 0, at = fr;
            if (std::sscanf(argv[a], "%d@%d=%d", &p, &at, &v) == 3 || std::sscanf(argv[a], "%d=%d", &p, &v) == 2)
                set_param(f[at], only, p, v);
        }
        const Samples ref = decode_reference(f), ours = decode_ours(f);
        for (int i = 0; i < static_cast<int>(f.size()); ++i) {
            int k = 0;
            while (k < FRAME_SAMPLES && ref[i * FRAME_SAMPLES + k] == ours[i * FRAME_SAMPLES + k]) ++k;
            if (k < FRAME_SAMPLES || i >= fr) std::printf("frame %d: %s at %d\n", i, k == FRAME_SAMPLES ? "equal" : "differs", k);
        }
        return 0;
    }
    if (what == "randparams") {  // randparams MODE FRAME: the frame's parameters
        const FrameSequence f = random_speech(only);
        const int fr = std::atoi(argv[3]);
        for (int p = 0; p < amrwb::mode_layout[only].params; ++p) std::printf("%d:%d ", p, get_param(f[fr], only, p));
        std::printf("\n");
        return 0;
    }
    if (what == "randdump") {  // randdump MODE FRAME: both outputs of that frame
        const FrameSequence f = random_speech(only);
        const Samples ref = decode_reference(f), ours = decode_ours(f);
        const int fr = std::atoi(argv[3]);
        for (int k = 0; k < FRAME_SAMPLES; ++k)
            std::printf("%d %d %d %d\n", k, ref[fr * FRAME_SAMPLES + k], ours[fr * FRAME_SAMPLES + k],
                        ref[fr * FRAME_SAMPLES + k] - ours[fr * FRAME_SAMPLES + k]);
        return 0;
    }
    if (what == "case") {  // case nodata|bursts|bad|dtxloss [MODE [SHOW]]
        const std::string which = argv[2];
        const int m = argc > 3 ? std::atoi(argv[3]) : -1, show = argc > 4 ? std::atoi(argv[4]) : 5;
        for (int mode = 0; mode < MODES; ++mode)
            if (m < 0 || mode == m) case_report(which, mode, show);
        return 0;
    }
    if (what == "dtxseeds") {  // dtxseeds MODE FIRST_SEED SEEDS [voices]: the DTX damage with other seeds
        const int mode = std::atoi(argv[2]), first = std::atoi(argv[3]), seeds = std::atoi(argv[4]);
        const FrameSequence clean =
            argc > 5 ? encode_reference(with_pauses(75, 40, 7), {mode}, true) : encode_reference(speech_with_pauses(), {mode}, true);
        for (int seed = first; seed < first + seeds; ++seed) {
            const FrameSequence f = lose_and_damage(clean, static_cast<unsigned>(seed));
            const Samples ref = decode_reference(f, bad_frame_indications(f)), ours = decode_ours(f);
            int equal = 0, firstdiff = -1;
            for (std::size_t i = 0; i < f.size(); ++i) {
                if (std::memcmp(&ref[i * FRAME_SAMPLES], &ours[i * FRAME_SAMPLES], FRAME_SAMPLES * 2) == 0) ++equal;
                else if (firstdiff < 0) firstdiff = static_cast<int>(i);
            }
            std::string kinds;
            for (int i = std::max(0, firstdiff - 10); firstdiff >= 0 && i <= firstdiff; ++i) kinds += kind_of(f[i]);
            std::printf("seed %5d %-6s %4d / %4zu equal", seed, mode_name(mode), equal, f.size());
            if (firstdiff >= 0) std::printf("  first %d [%s] (clean there: %c)", firstdiff, kinds.c_str(), kind_of(clean[firstdiff]));
            std::printf("\n");
        }
        return 0;
    }
    if (what == "gaps") {  // gaps MODE: losses and bad frames in long comfort-noise gaps, per variant
        const int mode = std::atoi(argv[2]);
        const PauseStream pause = encode_pause(mode, mode, 40, 17 + mode);
        const FrameSequence base = gap_stream(pause, {60, 300});
        const int gap = pause.sid_first + 1, update = gap + 60, after = update + 301;
        const Frame bad_speech = marked_bad(pause.frames[pause.sid_first - 3]);
        struct Variant { const char* name; std::vector<std::pair<int, Frame>> edits; };
        std::vector<Variant> variants = {
            {"as made", {}},
            {"FT 14 in the gap (10, 55, 70, 200 in)", {{gap + 10, {SPEECH_LOST_TOC}}, {gap + 55, {SPEECH_LOST_TOC}}, {gap + 70, {SPEECH_LOST_TOC}}, {update + 140, {SPEECH_LOST_TOC}}}},
            {"Q = 0 speech in the gap (10, 55, 70, 200 in)", {{gap + 10, bad_speech}, {gap + 55, bad_speech}, {gap + 70, bad_speech}, {update + 140, bad_speech}}},
            {"the SID_UPDATE bad", {{update, marked_bad(base[update])}}},
            {"the SID_UPDATE lost (FT 14)", {{update, {SPEECH_LOST_TOC}}}},
            {"the SID_FIRST bad", {{pause.sid_first, marked_bad(base[pause.sid_first])}}},
            {"first speech after lost", {{after, {SPEECH_LOST_TOC}}}},
            {"first speech after bad", {{after, marked_bad(base[after])}}},
            {"second speech after bad", {{after + 1, marked_bad(base[after + 1])}}},
            {"a SID_FIRST after the muting", {{update + 100, base[pause.sid_first]}}},
            {"a bad SID_UPDATE after the muting", {{update + 100, marked_bad(base[update])}}},
        };
        Variant all_l{"the whole gap FT 14", {}};
        for (int i = gap; i < after; ++i) if (i != update) all_l.edits.push_back({i, {SPEECH_LOST_TOC}});
        variants.push_back(all_l);
        const Samples ref_base = decode_reference(base);
        for (const Variant& v : variants) {
            FrameSequence f = base;
            for (const auto& [i, fr] : v.edits) f[i] = fr;
            const Samples ref = decode_reference(f, bad_frame_indications(f)), ours = decode_ours(f);
            int equal = 0, first = -1;
            for (std::size_t i = 0; i < f.size(); ++i) {
                if (std::memcmp(&ref[i * FRAME_SAMPLES], &ours[i * FRAME_SAMPLES], FRAME_SAMPLES * 2) == 0) ++equal;
                else if (first < 0) first = static_cast<int>(i);
            }
            int changed = 0;  // the reference's frames that the edits change
            for (std::size_t i = 0; i < f.size(); ++i)
                changed += std::memcmp(&ref[i * FRAME_SAMPLES], &ref_base[i * FRAME_SAMPLES], FRAME_SAMPLES * 2) != 0;
            std::printf("%-6s %-45s %4d / %4zu equal, %4d changed", mode_name(mode), v.name, equal, f.size(), changed);
            if (first >= 0) std::printf("  first %d (gap from %d, SID_UPDATE %d, speech %d)", first, gap, update, after);
            std::printf("\n");
        }
        return 0;
    }
    if (what == "edit") {  // edit MODE FROM TO [FRAME=KIND ...]
        edit_report(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argc - 5, argv + 5);
        return 0;
    }
    if (what == "caseraw") {  // caseraw nodata|bursts|bad|dtxloss MODE OUT_PREFIX
        const FrameSequence f = concealment_case(argv[2], std::atoi(argv[3]));
        const Samples ref = decode_reference(f, bad_frame_indications(f)), ours = decode_ours(f);
        for (const auto& [name, s] : {std::pair{".ref", &ref}, {".ours", &ours}}) {
            std::FILE* out = std::fopen((std::string(argv[4]) + name).c_str(), "wb");
            std::fwrite(s->data(), 2, s->size(), out);
            std::fclose(out);
        }
        std::FILE* out = std::fopen((std::string(argv[4]) + ".kinds").c_str(), "w");
        for (const Frame& fr : f) std::fprintf(out, "%d %d %d\n", frame_type_of(fr), quality_of(fr) ? 1 : 0, sid_sti(fr));
        std::fclose(out);
        return 0;
    }
    if (what == "casedump") {  // casedump nodata|bursts|bad|dtxloss MODE FRAME
        const FrameSequence f = concealment_case(argv[2], std::atoi(argv[3]));
        const int fr = std::atoi(argv[4]);
        const Samples ref = decode_reference(f, bad_frame_indications(f)), ours = decode_ours(f);
        for (int k = 0; k < FRAME_SAMPLES; ++k)
            std::printf("%d %d %d %d\n", k, ref[fr * FRAME_SAMPLES + k], ours[fr * FRAME_SAMPLES + k],
                        ref[fr * FRAME_SAMPLES + k] - ours[fr * FRAME_SAMPLES + k]);
        return 0;
    }
    if (what == "sweep") {  // sweep MODE VOICE FRAME PARAM [STEP [GAIN]]: loud VOICE, one parameter of FRAME at each value
        const double gain = argc > 7 ? std::atof(argv[7]) : 4.0;
        FrameSequence f = encode_reference(louder(load_speech(argv[3]), gain), {only}, false);
        const int frame = std::atoi(argv[4]), param = std::atoi(argv[5]), step = argc > 6 ? std::atoi(argv[6]) : 1;
        f.resize(frame + 3);
        std::printf("frame %d parameter %d is %d; blocks of frames %d to %d\n", frame, param, get_param(f[frame], only, param),
                    frame - 1, frame + 2);
        for (int v = 0; v < (1 << param_width(only, param)); v += step) {
            set_param(f[frame], only, param, v);
            std::printf("%4d", v);
            print_blocks(decode_reference(f), decode_ours(f), frame - 1, frame + 2);
        }
        return 0;
    }
    if (what == "after-loss") {  // after-loss MODE[d] START LOST|PATTERN [PARAM [STEP [PARAM=VALUE ...]]]
        // Speech with frames START .. START+LOST-1 lost (no data), then per
        // 5 ms block of the lost frames and the frames after: whether both
        // decoders agree, the factor k that fits the reference's block best
        // as k times ours, how close that fit is (dB), and the reference's
        // level. With PARAM, the frame after the loss is decoded again with
        // each value of that parameter (its index in parameter order), the
        // parameters PARAM=VALUE set first. A pattern in place of LOST gives
        // the frames from START: L or N no data, S speech lost, B received
        // damaged (Q = 0), . kept. MODE with a d: the DTX tests' speech with
        // pauses, encoded with DTX.
        const bool dtx = std::string(argv[2]).back() == 'd';
        FrameSequence f = dtx ? encode_reference(speech_with_pauses(), {only}, true) : encode_reference(speech, {only}, false);
        const int start = std::atoi(argv[3]);
        std::string pattern = argv[4];
        if (pattern.find_first_not_of("0123456789") == std::string::npos) pattern = std::string(std::atoi(argv[4]), 'L');
        const int lost = static_cast<int>(pattern.size());
        f.resize(start + lost + 8);
        for (int i = 0; i < lost; ++i) {
            if (pattern[i] == 'L' || pattern[i] == 'N') f[start + i] = {NO_DATA_TOC};
            if (pattern[i] == 'S') f[start + i] = {SPEECH_LOST_TOC};
            if (pattern[i] == 'B') f[start + i] = marked_bad(f[start + i]);
        }
        const auto decode_ref = [](const FrameSequence& s) { return decode_reference(s, bad_frame_indications(s)); };
        if (argc <= 5) {
            const Samples ref = decode_ref(f), ours = decode_ours(f);
            for (int fr = start - 1; fr < static_cast<int>(f.size()); ++fr) {
                const char kind = fr >= start && fr < start + lost ? pattern[fr - start] : ' ';
                std::printf("%4d %s", fr, kind == 'B' ? "bad " : kind != ' ' && kind != '.' ? "lost" : "    ");
                for (int b = 0; b < 4; ++b) {
                    const BlockFit fit = fit_block(ref, ours, fr * FRAME_SAMPLES + b * 80);
                    std::printf("  %s k %6.3f fit %5.1f dB level %6.0f", fit.equal ? "==" : "  ", fit.k, fit.fit_db, fit.level);
                }
                std::printf("\n");
            }
            return 0;
        }
        const int param = std::atoi(argv[5]), step = argc > 6 ? std::atoi(argv[6]) : 1;
        for (int a = 7; a < argc; ++a) {
            const std::string e = argv[a];
            set_param(f[start + lost], only, std::atoi(e.c_str()), std::atoi(e.substr(e.find('=') + 1).c_str()));
        }
        for (int v = 0; v < (1 << param_width(only, param)); v += step) {
            set_param(f[start + lost], only, param, v);
            const Samples ref = decode_ref(f), ours = decode_ours(f);
            std::printf("%4d", v);
            for (int b = 0; b < 4; ++b) {
                const BlockFit fit = fit_block(ref, ours, (start + lost) * FRAME_SAMPLES + b * 80);
                std::printf("  ref %7.1f k %6.3f", fit.level, fit.k);
            }
            std::printf("\n");
        }
        return 0;
    }
    if (what == "homing") {  // homing MODE FROM TO [FRAME:PARAM=VALUE ...] [sweep=FRAME:PARAM[:STEP]]
        // The damaged homing frames' stream (case homingbad) with parameters of
        // its speech frames set; per 5 ms block of frames FROM..TO "==" where
        // both decoders agree, else the first differing sample. With sweep=,
        // one parameter of a frame takes each value in turn.
        FrameSequence f = concealment_case("homingbad", only);
        const int from = std::atoi(argv[3]), to = std::atoi(argv[4]);
        int at = -1, param = 0, step = 1;
        for (int a = 5; a < argc; ++a) {
            int fr = 0, p = 0, v = 0;
            if (std::sscanf(argv[a], "sweep=%d:%d:%d", &at, &param, &step) >= 2) continue;
            if (std::sscanf(argv[a], "%d:%d=%d", &fr, &p, &v) == 3) set_param(f[fr], only, p, v);
        }
        const auto show = [&](int v) {
            const Samples ref = decode_reference(f, bad_frame_indications(f)), ours = decode_ours(f);
            std::printf("%4d", v);
            print_blocks(ref, ours, from, to);
            if (from == to)  // one frame: its differing samples, SAMPLE:OURS:REFERENCE-OURS
                for (int k = from * FRAME_SAMPLES; k < (from + 1) * FRAME_SAMPLES; ++k)
                    if (ref[k] != ours[k]) std::printf(" %d:%d:%d", k - from * FRAME_SAMPLES, ours[k], ref[k] - ours[k]);
            if (from == to) std::printf("\n");
        };
        if (at < 0) show(-1);
        else
            for (int v = 0; v < (1 << param_width(only, param)); v += step) {
                set_param(f[at], only, param, v);
                show(v);
            }
        return 0;
    }
    if (what == "dump") {
        if (argc > 4 && std::string(argv[4]) == "loud") {
            dump(encode_reference(louder(load_speech("speech_wb_en_female.raw"), 4.0), {only}, false), std::atoi(argv[3]));
        } else if (argc > 4 && std::string(argv[4]) == "homing") {
            const FrameSequence speech_frames = encode_reference(load_speech("speech_wb_en_female.raw"), {2}, false);
            FrameSequence f(speech_frames.begin(), speech_frames.begin() + 100);
            f.push_back(homing_frames()[only]);
            f.push_back(homing_frames()[only]);
            f.insert(f.end(), speech_frames.begin() + 100, speech_frames.begin() + 150);
            f.push_back(homing_frames()[only]);
            f.push_back({NO_DATA_TOC});
            f.push_back({NO_DATA_TOC});
            f.insert(f.end(), speech_frames.begin() + 150, speech_frames.begin() + 200);
            dump(f, std::atoi(argv[3]));
        } else if (argc > 4 && std::string(argv[4]).rfind("gap", 0) == 0) {
            const FrameSequence f = std::string(argv[4]) == "gap" ? gap_stream(encode_pause(only, only == 8 ? 1 : 7, 60, 3), {200, 600})
                                                                  : gap_stream(encode_pause(only, (only + 3) % MODES, 40, 17 + only), {1, 2, 7, 8, 9, 50, 300});
            dump(f, std::atoi(argv[3]));
            int prev = -1, start = 0;
            for (int i = 0; i <= static_cast<int>(f.size()); ++i) {
                const int t = i < static_cast<int>(f.size()) ? frame_type_of(f[i]) * 2 + (frame_type_of(f[i]) == 9 ? sid_sti(f[i]) : 0) : -1;
                if (t != prev) { if (prev >= 0) std::fprintf(stderr, "%d-%d:%d ", start, i - 1, prev); prev = t; start = i; }
            }
            std::fprintf(stderr, "\n");
        } else if (argc > 4 && std::string(argv[4]) == "lost") {
            const FrameSequence f = lose_bursts(encode_reference(speech, {only}, false), 0.05, 8, {SPEECH_LOST_TOC}, 3);
            dump(f, std::atoi(argv[3]));
            for (int i = 0; i < 40; ++i) std::fprintf(stderr, "%d:%d ", i, frame_type_of(f[i]));
            std::fprintf(stderr, "\n");
        } else if (argc > 4 && std::string(argv[4]) == "nodata") {
            dump(lose_frames(encode_reference(speech, {only}, false), 0.1, {NO_DATA_TOC}, 4), std::atoi(argv[3]));
        } else if (argc > 4) {
            dump(encode_reference(with_pauses(75, 40, 7), {only}, true), std::atoi(argv[3]));
            const FrameSequence f = encode_reference(with_pauses(75, 40, 7), {only}, true);
            for (int i = 0; i < 40; ++i) std::fprintf(stderr, "%d:%d%s ", i, frame_type_of(f[i]), frame_type_of(f[i]) == 9 ? (sid_sti(f[i]) ? "U" : "F") : "");
            std::fprintf(stderr, "\n");
        } else {
            dump(encode_reference(speech, {only}, false), std::atoi(argv[3]));
        }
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
    if (what == "homing") {
        const FrameSequence speech_frames = encode_reference(load_speech("speech_wb_en_female.raw"), {2}, false);
        for (int mode = 0; mode < MODES; ++mode) {
            FrameSequence f(speech_frames.begin(), speech_frames.begin() + 100);
            f.push_back(homing_frames()[mode]);
            f.push_back(homing_frames()[mode]);
            f.insert(f.end(), speech_frames.begin() + 100, speech_frames.begin() + 150);
            f.push_back(homing_frames()[mode]);
            f.push_back({NO_DATA_TOC});
            f.push_back({NO_DATA_TOC});
            f.insert(f.end(), speech_frames.begin() + 150, speech_frames.begin() + 200);
            report("homing", mode, f);
        }
        FrameSequence f;
        f.push_back(homing_frames()[3]);
        f.insert(f.end(), speech_frames.begin(), speech_frames.begin() + 50);
        report("home1st", 3, f);
    }
    if (what == "gap") {
        for (int mode : {0, 2, 8}) {
            const PauseStream pause = encode_pause(mode, mode == 8 ? 1 : 7, 60, 3);
            report("gap", mode, gap_stream(pause, {200, 600}));
        }
    }
    if (what == "loud") {  // loud [MODE [VOICE [GAIN]]]: a voice of tests/data/speech_wb/ GAIN (4) times louder
        const std::string voice = argc > 3 ? argv[3] : "speech_wb_en_female.raw";
        const double gain = argc > 4 ? std::atof(argv[4]) : 4.0;
        for (int mode = 0; mode < MODES; ++mode)
            if (only < 0 || mode == only) report("loud", mode, encode_reference(louder(load_speech(voice), gain), {mode}, false));
    }
    if (what == "switch") report("switch", 0, encode_reference(speech, {0, 8, 3, 5, 1, 7, 2, 6, 4}, false));
    return 0;
}
