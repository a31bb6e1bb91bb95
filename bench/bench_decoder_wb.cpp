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
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decoder_race.h"
#include "decoding/wb_decode_step.h"
#include "reference/reference_wb.h"

namespace {

using namespace reference_wb;
using namespace decoder_race;

int SECONDS_PER_MODE = 60;
int REPETITIONS = 7;
constexpr int SLOT = 128;  // bytes per frame in the flat buffer (any frame fits, the reference reads in bounds)

// One run: both decoders, created anew, decode every frame in turns.
Run decode_both(const std::uint8_t* flat, int count, std::int16_t* ours, std::int16_t* theirs, bool ours_first) {
    WbDecodeContext context;
    allocations = 0;
    counting = true;
    if (wb_decode_context_init(&context) != 0) std::exit(1);
    counting = false;
    void* reference = D_IF_init();
    if (reference == nullptr) std::exit(1);
    const Run run = race(
        count, ours_first,
        [&](int first, int last) {
            for (int i = first; i < last; ++i) wb_decode_frame(&context, flat + i * SLOT, ours + i * FRAME_SAMPLES);
        },
        [&](int first, int last) {
            for (int i = first; i < last; ++i) D_IF_decode(reference, flat + i * SLOT, theirs + i * FRAME_SAMPLES, 0);
        });
    D_IF_exit(reference);
    wb_decode_context_free(&context);
    return run;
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
    Table table;
    for (int mode = 0; mode < MODES; ++mode) {
        if (only_mode >= 0 && mode != only_mode) continue;
        const FrameSequence frames = encode_reference(speech, {mode}, false);
        const std::vector<std::uint8_t> flat = flatten(frames, SLOT);
        const int count = static_cast<int>(frames.size());
        std::vector<std::int16_t> ours(frames.size() * FRAME_SAMPLES);
        std::vector<std::int16_t> theirs(frames.size() * FRAME_SAMPLES);
        const Measured measured = repeat(REPETITIONS, [&](bool ours_first) {
            return decode_both(flat.data(), count, ours.data(), theirs.data(), ours_first);
        });
        const Comparison c = compare_streams(theirs, ours);
        table.row(mode_name(mode), count, measured, c.frames_matching, c.frames_compared);
    }
    table.summary("the decoder's creation");
    return 0;
}
