// Decoding speed of our AMR-NB decoder next to opencore's, on the same frames:
// 60 s of speech per mode, encoded once up front, decoded by both side by side
// (one second of speech each in turn), several repetitions; prints the median
// time of each and the ratio ours/reference. Also counts heap allocations while our decoder decodes
// (none are allowed once Speech_Decode_Frame_init has returned).
// Optional arguments: seconds per mode and repetitions (smaller values make a
// run short enough for an instruction-count profiler).
#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decoder_race.h"
#include "reference/reference_codec.h"

namespace {

using namespace reference;
using namespace decoder_race;

int SECONDS_PER_MODE = 60;
int REPETITIONS = 7;
constexpr int SLOT = 64;  // bytes per frame in the flat buffer (any frame fits, opencore reads in bounds)

// One run: both decoders, created anew, decode every frame in turns.
Run decode_both(const std::uint8_t* flat, int count, std::int16_t* ours, std::int16_t* theirs, bool ours_first) {
    DecodeContext context;
    allocations = 0;
    counting = true;
    if (decode_context_init(&context) != 0) std::exit(1);
    counting = false;
    void* reference = Decoder_Interface_init();
    if (reference == nullptr) std::exit(1);
    const Run run = race(
        count, ours_first,
        [&](int first, int last) {
            for (int i = first; i < last; ++i) decode_frame(&context, flat + i * SLOT, ours + i * AMR_FRAME_SAMPLES);
        },
        [&](int first, int last) {
            for (int i = first; i < last; ++i)
                Decoder_Interface_Decode(reference, flat + i * SLOT, theirs + i * AMR_FRAME_SAMPLES, 0);
        });
    Decoder_Interface_exit(reference);
    decode_context_free(&context);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) SECONDS_PER_MODE = std::max(1, std::atoi(argv[1]));
    if (argc > 2) REPETITIONS = std::max(1, std::atoi(argv[2]));
    Samples speech = load_all_speech();
    const std::size_t wanted = static_cast<std::size_t>(SECONDS_PER_MODE) * 8000;
    if (speech.size() < wanted) {
        std::fprintf(stderr, "bench_decoder: speech fixtures missing or too short under %s/speech\n",
                     JP_TEST_DATA_DIR);
        return 1;
    }
    speech.resize(wanted);

    std::printf("Decoding %d s of speech per mode, %d repetitions, median times\n", SECONDS_PER_MODE, REPETITIONS);
    Table table;
    for (int m = MODE_475; m <= MODE_1220; ++m) {
        const AmrMode mode = static_cast<AmrMode>(m);
        const FrameSequence frames = encode_reference(speech, {mode}, false);
        const std::vector<std::uint8_t> flat = flatten(frames, SLOT);
        const int count = static_cast<int>(frames.size());
        std::vector<std::int16_t> ours(frames.size() * AMR_FRAME_SAMPLES);
        std::vector<std::int16_t> theirs(frames.size() * AMR_FRAME_SAMPLES);
        const Measured measured = repeat(REPETITIONS, [&](bool ours_first) {
            return decode_both(flat.data(), count, ours.data(), theirs.data(), ours_first);
        });
        const Comparison c = compare_streams(theirs, ours);
        table.row(mode_name(mode), count, measured, c.frames_matching, c.frames_compared);
    }
    table.summary("Speech_Decode_Frame_init");
    return 0;
}
