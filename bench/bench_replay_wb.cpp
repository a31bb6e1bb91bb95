// A wideband replay's whole run against its decoding alone: a 60-minute
// AMR-WB trace (the wideband speech fixtures encoded once with libvo-amrwbenc
// at 12.65 kbit/s, repeated, with 30 ms delay, up to 60 ms jitter, 1 % loss
// and 2 % held back) is replayed by `jitterlab replay` as a child process
// (loading, the codec guess, the replay, logs and speech written through the
// output writer and committed), and its wall time is set against the time
// our decoder takes for the same slot records alone, also in a child process
// of its own (this program run again), so that both start as cold: the
// decoder freshly created, its code and tables not yet in the caches. The two
// are taken in turns; the medians of each and the median of the ratios of
// the pairs are printed (target ratio at most 1.10). Run it pinned to one
// core (taskset -c N) to keep the two on the same core, on a loaded machine
// as on a quiet one.
#include <sys/resource.h>
#include <sys/time.h>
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
#include "reference/reference_wb.h"
#include "rtpdump_fixture.h"
#include "bench_support.h"

namespace {

using bench::median;
using bench::open_or_die;

using Clock = std::chrono::steady_clock;
const char* const JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
constexpr int REPETITIONS = 7;
// The argument that makes this program the decoding's child process.
const char* const DECODE_CHILD = "--decode-alone";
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

// A run's wall time and the processor time it took (user and system).
struct Times {
    double wall = -1.0;
    double cpu = -1.0;
};

double cpu_seconds_of(const timeval& user, const timeval& system) {
    return static_cast<double>(user.tv_sec + system.tv_sec) + 1e-6 * static_cast<double>(user.tv_usec + system.tv_usec);
}

// Our decoder alone on the slot records, into one frame buffer; with out, the
// samples too (for the check against the run's speech).
Times decode_alone(const std::vector<std::uint8_t>& flat, int slots, std::vector<std::int16_t>* out) {
    CodecDecoder decoder;
    if (codec_decoder_init(&decoder, AMR_WB_CODEC) != 0) std::exit(1);
    std::int16_t samples[CODEC_MAX_FRAME_SAMPLES];
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    for (int k = 0; k < slots; ++k) {
        codec_decode(&decoder, &flat[static_cast<std::size_t>(k) * AMR_FRAME_RECORD_BYTES], samples);
        if (out != nullptr) out->insert(out->end(), samples, samples + AMRWB_FRAME_SAMPLES);
    }
    Times times;
    times.wall = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    times.cpu = cpu_seconds_of(after.ru_utime, after.ru_stime) - cpu_seconds_of(before.ru_utime, before.ru_stime);
    codec_decoder_free(&decoder);
    return times;
}

// jitterlab replay (the program at path) on the trace as a child process:
// its times, -1 when it fails.
Times program_run(const std::string& path, const WidebandTrace& trace, const std::string& dir) {
    const auto start = Clock::now();
    const pid_t pid =
        bench::spawn({path, "replay", trace.path, "--bt", "40", "--bs", "50", "-o", "lab.raw"}, dir, "", "/dev/null");
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Times times;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        times.wall = std::chrono::duration<double>(Clock::now() - start).count();
        times.cpu = cpu_seconds_of(usage.ru_utime, usage.ru_stime);
    }
    return times;
}

// This program run again as a child: decoding alone on the slot records in
// the file at records_path, its seconds written to standard output.
int decode_child(const char* records_path, int slots) {
    std::FILE* file = open_or_die(records_path, "rb");
    std::vector<std::uint8_t> flat(static_cast<std::size_t>(slots) * AMR_FRAME_RECORD_BYTES);
    if (std::fread(flat.data(), 1, flat.size(), file) != flat.size()) return 1;
    std::fclose(file);
    const Times times = decode_alone(flat, slots, nullptr);
    std::printf("%.9f %.9f\n", times.wall, times.cpu);
    return 0;
}

// Decoding alone in a child process: the times it reports, -1 when it fails.
Times decode_run(const std::string& self, const std::string& dir, int slots) {
    const std::string report = dir + "/decode_seconds.txt";
    const pid_t pid = bench::spawn({self, DECODE_CHILD, dir + "/records.bin", std::to_string(slots)}, "", report, "");
    int status = 0;
    waitpid(pid, &status, 0);
    Times times;
    std::FILE* file = std::fopen(report.c_str(), "r");
    if (file != nullptr) {
        if (std::fscanf(file, "%lf %lf", &times.wall, &times.cpu) != 2) times = Times{};
        std::fclose(file);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? times : Times{};
}

}  // namespace

// bench_replay_wb [OTHER_JITTERLAB]: with another build's jitterlab, its
// replay is timed in the same turns (the same trace and settings).
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], DECODE_CHILD) == 0) return decode_child(argv[2], std::atoi(argv[3]));
    const char* const other = argc == 2 ? argv[1] : nullptr;
    char self[4096];
    const ssize_t self_length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (self_length <= 0) return 1;
    self[self_length] = '\0';
    char dir_template[] = "/tmp/bench_replay_wb_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const WidebandTrace trace = make_trace(dir + "/wb60.rtpdump");

    // One run first: its dec_log.txt tells the slot records, and its speech
    // must be their decoding.
    if (program_run(JITTERLAB, trace, dir).wall < 0) {
        std::fprintf(stderr, "bench_replay_wb: jitterlab replay failed\n");
        return 1;
    }
    std::FILE* speech = open_or_die(dir + "/lab.raw", "rb");
    std::vector<std::int16_t> played;
    for (std::int16_t block[4096];;) {
        const std::size_t got = std::fread(block, 2, 4096, speech);
        played.insert(played.end(), block, block + got);
        if (got < 4096) break;
    }
    std::fclose(speech);
    const int slots = static_cast<int>(played.size() / AMRWB_FRAME_SAMPLES);
    const std::vector<std::uint8_t> flat = slot_records(trace, dir + "/dec_log.txt", slots);
    std::FILE* records = open_or_die(dir + "/records.bin", "wb");
    if (std::fwrite(flat.data(), 1, flat.size(), records) != flat.size() || std::fclose(records) != 0) return 1;
    std::vector<std::int16_t> decoded;
    decode_alone(flat, slots, &decoded);
    const bool same = played == decoded;

    // In turns, so that load bursts hit all alike. Wall times, and the
    // processor times, which a loaded machine's waits for a core leave out.
    struct Series {
        std::vector<double> wall, cpu, wall_ratio, cpu_ratio;
    } decoding, program, other_program;
    const auto take = [](Series* series, const Times& times, const Times* decode) {
        series->wall.push_back(times.wall);
        series->cpu.push_back(times.cpu);
        if (decode != nullptr) {
            series->wall_ratio.push_back(times.wall / decode->wall);
            series->cpu_ratio.push_back(times.cpu / decode->cpu);
        }
    };
    for (int r = 0; r < REPETITIONS; ++r) {
        const Times run = program_run(JITTERLAB, trace, dir);
        const Times decode = decode_run(self, dir, slots);
        const Times other_run = other != nullptr ? program_run(other, trace, dir) : Times{0.0, 0.0};
        if (run.wall < 0 || decode.wall < 0 || other_run.wall < 0) {
            std::fprintf(stderr, "bench_replay_wb: a timed run failed\n");
            return 1;
        }
        take(&decoding, decode, nullptr);
        take(&program, run, &decode);
        if (other != nullptr) take(&other_program, other_run, &decode);
    }
    std::printf("%d-minute AMR-WB trace (12.65 kbit/s), %d slots\n", MINUTES, slots);
    std::printf("  %d turns, each run a child process of its own; medians:   wall ms    cpu ms\n", REPETITIONS);
    std::printf("  decoding alone (codec_decode on the slot records)      %9.1f %9.1f\n", median(decoding.wall) * 1e3,
                median(decoding.cpu) * 1e3);
    const auto print_program = [&](const char* name, const Series& series) {
        std::printf("  %-54s %9.1f %9.1f\n", name, median(series.wall) * 1e3, median(series.cpu) * 1e3);
        std::printf("    ratio to decoding alone, median of the turns         %9.3f %9.3f (target at most 1.10)\n",
                    median(series.wall_ratio), median(series.cpu_ratio));
        std::printf("    lowest and highest ratio of a turn                   %5.3f-%.3f %5.3f-%.3f\n",
                    *std::min_element(series.wall_ratio.begin(), series.wall_ratio.end()),
                    *std::max_element(series.wall_ratio.begin(), series.wall_ratio.end()),
                    *std::min_element(series.cpu_ratio.begin(), series.cpu_ratio.end()),
                    *std::max_element(series.cpu_ratio.begin(), series.cpu_ratio.end()));
    };
    print_program("jitterlab replay, the whole program", program);
    if (other != nullptr) print_program(other, other_program);
    std::printf("  jitterlab's speech is the decoding of the slot records its run played: %s\n", same ? "yes" : "NO");
    std::string remove = "rm -rf '" + dir + "'";
    if (std::system(remove.c_str()) != 0) return 1;
    return same ? 0 : 1;
}
