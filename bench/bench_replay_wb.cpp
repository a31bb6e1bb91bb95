// A wideband replay's whole run against its decoding alone: a 60-minute
// AMR-WB trace (the wideband speech fixtures encoded once with libvo-amrwbenc
// at 12.65 kbit/s, repeated, with 30 ms delay, up to 60 ms jitter, 1 % loss
// and 2 % held back) is replayed by `jitterlab replay` as a child process
// (loading, the codec guess, the replay, logs and speech written through the
// output writer), and its wall time is set against the time our decoder takes
// for the same slot records alone (median of several repetitions, taken in
// turns; target ratio at most 1.10). For comparison, the same replay in this
// process with jitterplay's stdio output (the speech flushed to the file
// every slot).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoding/codec_decoder.h"
#include "driver/playout.h"
#include "engine/trace.h"
#include "reference/reference_wb.h"
#include "rtpdump_fixture.h"
#include "bench_support.h"

namespace {

using bench::median;
using bench::open_or_die;

using Clock = std::chrono::steady_clock;
const char* const JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
constexpr int REPETITIONS = 5;
constexpr int MINUTES = 60;
constexpr std::uint32_t FIRST_TIMESTAMP = 32000;
constexpr double BUFFERING_MS = 40;
constexpr std::uint16_t BUFFER_SLOTS = 50;

// The trace and its frames by slot from the first timestamp on.
struct WidebandTrace {
    std::string path;
    std::vector<reference_wb::Frame> sent;  // the frame of slot k, sent or lost
};

WidebandTrace make_trace(const std::string& path) {
    const reference_wb::FrameSequence speech =
        reference_wb::encode_reference(reference_wb::load_all_speech(), {2}, false);
    if (speech.empty()) {
        std::fprintf(stderr, "bench_replay_wb: no speech encoded\n");
        std::exit(1);
    }
    WidebandTrace trace{path, {}};
    const std::size_t frames = static_cast<std::size_t>(MINUTES) * 60 * 50;
    std::mt19937 rng(60);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::pair<double, fixture::Bytes>> arrivals;
    for (std::size_t k = 0; k < frames; ++k) {
        const reference_wb::Frame& frame = speech[k % speech.size()];
        trace.sent.push_back(frame);
        const double lost = unit(rng), jitter = unit(rng), held = unit(rng);
        if (lost < 0.01) continue;
        fixture::Bytes packet{0x80, 98};
        fixture::put16(packet, static_cast<std::uint32_t>(k));
        fixture::put32(packet, FIRST_TIMESTAMP + 320 * static_cast<std::uint32_t>(k));
        fixture::put32(packet, 0x57425750);
        packet.push_back(0xF0);
        packet.insert(packet.end(), frame.begin(), frame.end());  // one ToC entry (F 0), then the octets
        arrivals.push_back({20.0 * static_cast<double>(k + 1) + 30.0 + 60.0 * jitter + (held < 0.02 ? 30.0 : 0.0),
                            std::move(packet)});
    }
    fixture::write_arrivals(path, std::move(arrivals));
    return trace;
}

// The whole run as jitterlab replay makes it: the trace loaded as AMR-WB,
// replayed, logs and speech written. Seconds; the statistics in *stats.
double whole_run(const WidebandTrace& trace, const std::string& dir, RunStatistics* stats) {
    const auto start = Clock::now();
    Trace loaded;
    std::string error;
    if (!trace_load(trace.path.c_str(), &loaded, &error, AMR_WB_CODEC)) {
        std::fprintf(stderr, "bench_replay_wb: %s\n", error.c_str());
        std::exit(1);
    }
    std::FILE* speech = open_or_die(dir + "/out.raw", "wb");
    std::FILE* rx_log = open_or_die(dir + "/rx_log.txt", "wt");
    std::FILE* dec_log = open_or_die(dir + "/dec_log.txt", "wt");
    std::int32_t lost = 0;
    if (!run_trace_playout(loaded, BUFFERING_MS, BUFFER_SLOTS, speech, rx_log, dec_log, stats, &lost) || lost != 0)
        std::exit(1);
    for (std::FILE* f : {speech, rx_log, dec_log}) std::fclose(f);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The records the run played, slot after slot, from dec_log.txt: the frame of
// the slot's timestamp, the no-data record for a missing frame and for slots
// in a DTX pause (none here: no DTX).
std::vector<std::uint8_t> slot_records(const WidebandTrace& trace, const std::string& dec_log, int slots) {
    constexpr std::size_t SLOT = AMR_FRAME_RECORD_BYTES;
    std::vector<std::uint8_t> flat(static_cast<std::size_t>(slots) * SLOT, 0);
    for (int k = 0; k < slots; ++k) flat[static_cast<std::size_t>(k) * SLOT] = AMR_NO_DATA_RECORD;
    std::FILE* log = open_or_die(dec_log, "rt");
    long instant, arrival, timestamp, status;
    long first_instant = -1;
    while (std::fscanf(log, "%ld %ld %ld %ld", &instant, &arrival, &timestamp, &status) == 4) {
        if (first_instant < 0) first_instant = instant;
        const long k = (instant - first_instant) / 320;
        if (status == 2 || k >= slots) continue;
        const reference_wb::Frame& frame = trace.sent.at((static_cast<std::uint32_t>(timestamp) - FIRST_TIMESTAMP) / 320);
        std::copy(frame.begin(), frame.end(), &flat[static_cast<std::size_t>(k) * SLOT]);
    }
    std::fclose(log);
    return flat;
}

// Our decoder alone on the slot records, into one frame buffer. Seconds; with
// out, the samples too (for the check against the run's speech, not timed).
double decode_alone(const std::vector<std::uint8_t>& flat, int slots, std::vector<std::int16_t>* out) {
    CodecDecoder decoder;
    if (codec_decoder_init(&decoder, AMR_WB_CODEC) != 0) std::exit(1);
    std::int16_t samples[CODEC_MAX_FRAME_SAMPLES];
    const auto start = Clock::now();
    for (int k = 0; k < slots; ++k) {
        codec_decode(&decoder, &flat[static_cast<std::size_t>(k) * AMR_FRAME_RECORD_BYTES], samples);
        if (out != nullptr) out->insert(out->end(), samples, samples + AMRWB_FRAME_SAMPLES);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    codec_decoder_free(&decoder);
    return seconds;
}

// jitterlab replay on the trace as a child process: wall seconds, or -1 when it fails.
double program_run(const WidebandTrace& trace, const std::string& dir) {
    const auto start = Clock::now();
    const pid_t pid =
        bench::spawn({JITTERLAB, "replay", trace.path, "--bt", "40", "--bs", "50", "-o", "lab.raw"}, dir, "", "/dev/null");
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

}  // namespace

int main() {
    char dir_template[] = "/tmp/bench_replay_wb_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const WidebandTrace trace = make_trace(dir + "/wb60.rtpdump");

    RunStatistics stats{};
    whole_run(trace, dir, &stats);
    const std::vector<std::uint8_t> flat = slot_records(trace, dir + "/dec_log.txt", stats.frames_for_output);
    std::vector<std::int16_t> decoded;
    decode_alone(flat, stats.frames_for_output, &decoded);
    if (program_run(trace, dir) < 0) {
        std::fprintf(stderr, "bench_replay_wb: jitterlab replay failed\n");
        return 1;
    }
    std::FILE* speech = open_or_die(dir + "/lab.raw", "rb");
    std::vector<std::int16_t> played(decoded.size() + 1);
    const std::size_t got = std::fread(played.data(), 2, played.size(), speech);
    std::fclose(speech);
    played.resize(got);
    const bool same = played == decoded;

    std::vector<double> runs, decodes, programs;
    for (int r = 0; r < REPETITIONS; ++r) {  // in turns, so that load bursts hit all alike
        RunStatistics again{};
        runs.push_back(whole_run(trace, dir, &again));
        decodes.push_back(decode_alone(flat, stats.frames_for_output, nullptr));
        programs.push_back(program_run(trace, dir));
    }
    const double run = median(runs), decode = median(decodes), program = median(programs);
    std::printf("%d-minute AMR-WB trace (12.65 kbit/s): %d packets, %d slots (%d decoded, %d late, %d dropped)\n",
                MINUTES, stats.packets_received, stats.frames_for_output, stats.frames_decoded, stats.delayed_frames,
                stats.dropped_frames);
    std::printf("  median of %d, taken in turns:\n", REPETITIONS);
    std::printf("  jitterlab replay, the whole program                 %9.1f ms\n", program * 1e3);
    std::printf("  decoding alone (codec_decode on the slot records)   %9.1f ms\n", decode * 1e3);
    std::printf("  ratio whole program / decoding alone                %9.3f (target at most 1.10)\n", program / decode);
    std::printf("  in process, speech flushed to its file every slot   %9.1f ms (ratio %.3f)\n", run * 1e3,
                run / decode);
    std::printf("  jitterlab's speech is the decoding of the slot records its run played: %s\n", same ? "yes" : "NO");
    std::string remove = "rm -rf '" + dir + "'";
    if (std::system(remove.c_str()) != 0) return 1;
    return same ? 0 : 1;
}
