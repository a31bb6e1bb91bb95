// Decoding speed of our AMR-WB decoder next to libopencore-amrwb's, on the same
// frames: 60 s of 16 kHz speech per mode (the wideband speech fixtures, looped),
// encoded once up front with libvo-amrwbenc, decoded by both side by side (one
// second of speech each in turn), several repetitions; prints the median time
// of each and the ratio ours/reference. Also counts heap allocations while our
// decoder decodes (none are allowed once the decoder is created).
// Optional arguments: seconds per mode, repetitions (smaller values make a
// run short enough for an instruction-count profiler) and one mode (0-8) to
// decode alone, so that a profiler counts that mode's instructions.
#include <opencore-amrwb/dec_if.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "allocation_counter.h"
#include "decoding/wb_decode_step.h"
#include "reference/reference_wb.h"

namespace {

using namespace reference_wb;
using Clock = std::chrono::steady_clock;

int SECONDS_PER_MODE = 60;
int REPETITIONS = 7;
constexpr int SLOT = 128;  // bytes per frame in the flat buffer (any frame fits, the reference reads in bounds)
constexpr int CHUNK = 50;  // frames each decoder takes in turn (1 s of speech)

struct Run {
    double ours, reference;  // seconds
    long allocations;        // by our decoder while decoding
    long init_allocations;   // by its creation, to show the counter counts
};

// Frames one after another in fixed-size slots, so that neither decoder's
// loop touches a std::vector.
std::vector<std::uint8_t> flatten(const FrameSequence& frames) {
    std::vector<std::uint8_t> flat(frames.size() * SLOT, 0);
    for (std::size_t i = 0; i < frames.size(); ++i) std::copy(frames[i].begin(), frames[i].end(), &flat[i * SLOT]);
    return flat;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Both decoders decode all frames, taking CHUNK frames in turn, so that a
// burst of load on the shared machine hits both alike; which of the two goes
// first in each turn alternates between runs.
Run decode_both(const std::uint8_t* flat, int frame_count, std::int16_t* ours, std::int16_t* theirs, bool ours_first) {
    WbDecodeContext context;
    allocations = 0;
    counting = true;
    if (wb_decode_context_init(&context) != 0) std::exit(1);
    counting = false;
    Run run{0, 0, 0, allocations.load()};
    void* reference = D_IF_init();
    if (reference == nullptr) std::exit(1);

    auto our_turn = [&](int first, int last) {
        allocations = 0;
        counting = true;
        const auto start = Clock::now();
        for (int i = first; i < last; ++i) wb_decode_frame(&context, flat + i * SLOT, ours + i * FRAME_SAMPLES);
        run.ours += seconds_since(start);
        counting = false;
        run.allocations += allocations.load();
    };
    auto reference_turn = [&](int first, int last) {
        const auto start = Clock::now();
        for (int i = first; i < last; ++i) D_IF_decode(reference, flat + i * SLOT, theirs + i * FRAME_SAMPLES, 0);
        run.reference += seconds_since(start);
    };
    for (int first = 0; first < frame_count; first += CHUNK) {
        const int last = std::min(first + CHUNK, frame_count);
        if (ours_first) {
            our_turn(first, last);
            reference_turn(first, last);
        } else {
            reference_turn(first, last);
            our_turn(first, last);
        }
    }
    D_IF_exit(reference);
    wb_decode_context_free(&context);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) SECONDS_PER_MODE = std::max(1, std::atoi(argv[1]));
    if (argc > 2) REPETITIONS = std::max(1, std::atoi(argv[2]));
    const int only_mode = argc > 3 ? std::atoi(argv[3]) : -1;
    const Samples voices = load_all_speech();
    if (voices.empty()) {
        std::fprintf(stderr, "bench_decoder_wb: speech fixtures missing under %s/speech_wb\n", JP_TEST_DATA_DIR);
        return 1;
    }
    const std::size_t wanted = static_cast<std::size_t>(SECONDS_PER_MODE) * 16000;
    Samples speech;
    while (speech.size() < wanted) speech.insert(speech.end(), voices.begin(), voices.end());
    speech.resize(wanted);

    std::printf("Decoding %d s of 16 kHz speech per mode, %d repetitions, median times\n", SECONDS_PER_MODE,
                REPETITIONS);
    std::printf("%-6s %7s %11s %11s %8s %12s %14s\n", "mode", "frames", "ours ms", "ref ms", "ratio",
                "equal frames", "allocs (ours)");
    double ratio_product = 1.0;
    long worst_allocations = 0;
    long init_allocations = 0;
    int modes_run = 0;
    for (int mode = 0; mode < MODES; ++mode) {
        if (only_mode >= 0 && mode != only_mode) continue;
        ++modes_run;
        const FrameSequence frames = encode_reference(speech, {mode}, false);
        const std::vector<std::uint8_t> flat = flatten(frames);
        const int count = static_cast<int>(frames.size());
        std::vector<std::int16_t> ours(frames.size() * FRAME_SAMPLES);
        std::vector<std::int16_t> theirs(frames.size() * FRAME_SAMPLES);

        std::vector<double> our_times, reference_times;
        long our_allocations = 0;
        for (int r = 0; r < REPETITIONS; ++r) {
            const Run run = decode_both(flat.data(), count, ours.data(), theirs.data(), r % 2 == 0);
            our_times.push_back(run.ours);
            reference_times.push_back(run.reference);
            our_allocations = std::max(our_allocations, run.allocations);
            init_allocations = run.init_allocations;
        }
        const Comparison c = compare_streams(theirs, ours);
        const double t_ours = median(our_times), t_ref = median(reference_times);
        ratio_product *= t_ours / t_ref;
        worst_allocations = std::max(worst_allocations, our_allocations);
        std::printf("%-6s %7d %11.2f %11.2f %8.2f %7d/%-4d %14ld\n", mode_name(mode), count, t_ours * 1e3,
                    t_ref * 1e3, t_ours / t_ref, c.frames_matching, c.frames_compared, our_allocations);
    }
    std::printf("geometric mean ratio ours/reference: %.2f\n", std::pow(ratio_product, 1.0 / std::max(modes_run, 1)));
    std::printf("heap allocations by the decoder's creation: %ld; by our decoder while decoding: %ld\n",
                init_allocations, worst_allocations);
    return 0;
}
