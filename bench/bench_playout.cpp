// Cost of the playout run around the decoder: a 60-minute and a 1-minute
// trace of 12.2 kbit/s speech (the speech fixtures encoded once with opencore
// and repeated, jitter, loss and reordering) are replayed with run_playout,
// and the whole run's time is set against the time our decoder takes for the
// same slot records alone (median of several repetitions; target ratio at
// most 1.10). Also measures the peak memory of the built program on both
// traces (each run a child process, so each has its own peak) and counts the
// heap allocations of run_playout on both traces: equal counts mean nothing
// is allocated per packet or per slot. Then the run with a buffering time of
// 10^8 ms against 40 ms (the idle time is skipped, not ticked through), and a
// 60-minute trace with duplicated packets, whose second copies stay in the
// buffer for good, with 32767 slots against 10 (target ratio at most 1.3),
// whole runs and the playout engine alone.
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "decoding/codec_decoder.h"
#include "driver/speech_output.h"
#include "driver/playout.h"
#include "engine/buffering_time.h"
#include "engine/playout_engine.h"
#include "engine/trace.h"
#include "input/rtpdump_reader.h"
#include "allocation_counter.h"
#include "reference/reference_codec.h"
#include "rtpdump_fixture.h"
#include "bench_support.h"

namespace {

using bench::median;
using bench::open_or_die;

using namespace reference;
using Clock = std::chrono::steady_clock;

const char* const PROGRAM = JP_BINARY_DIR "/src/driver/jitterplay";
constexpr int REPETITIONS = 5;
constexpr int SLOT = 32;  // bytes per slot record in the flat buffer, the largest FrameRecord
constexpr std::uint32_t FIRST_TIMESTAMP = 16000;
constexpr int BUFFERING_MS = 40;
constexpr int BUFFER_SLOTS = 50;

struct SpeechTrace {
    std::string path;
    int minutes;
    std::map<std::uint32_t, Frame> frame_at;  // sent frames by RTP timestamp
};

// frame_count frames from the encoded speech, repeated, one per packet;
// 30 ms delay, up to 60 ms jitter, 1 % loss, 2 % held back by 30 ms. With
// duplicate_every n, every n-th packet arrives a second time 1 ms later: the
// copy stays in the buffer for good once the first has been played.
SpeechTrace make_trace(const FrameSequence& speech_frames, int minutes, const std::string& path,
                       int duplicate_every = 0) {
    SpeechTrace trace{path, minutes, {}};
    const std::size_t frame_count = static_cast<std::size_t>(minutes) * 60 * 50;
    std::mt19937 rng(static_cast<unsigned>(minutes));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::pair<double, fixture::Bytes>> arrivals;
    for (std::size_t k = 0; k < frame_count; ++k) {
        const Frame& frame = speech_frames[k % speech_frames.size()];
        const std::uint32_t timestamp = FIRST_TIMESTAMP + 160 * static_cast<std::uint32_t>(k);
        trace.frame_at[timestamp] = frame;
        const double lost = unit(rng), jitter = unit(rng), held = unit(rng);
        if (lost < 0.01) continue;
        fixture::Bytes packet{0x80, 97};
        fixture::put16(packet, static_cast<std::uint32_t>(k));
        fixture::put32(packet, timestamp);
        fixture::put32(packet, 0x4A505459);
        packet.push_back(0xF0);
        packet.insert(packet.end(), frame.begin(), frame.end());  // one ToC entry (F 0), then the octets
        const double ms = 20.0 * static_cast<double>(k + 1) + 30.0 + 60.0 * jitter + (held < 0.02 ? 30.0 : 0.0);
        if (duplicate_every > 0 && k % static_cast<std::size_t>(duplicate_every) == 0) {
            arrivals.push_back({ms + 1.0, packet});
        }
        arrivals.push_back({ms, std::move(packet)});
    }
    fixture::write_arrivals(path, std::move(arrivals));
    return trace;
}

struct PlayoutRun {
    double seconds;       // run_playout alone
    long allocations;     // by run_playout, set-up and tear-down included
    RunStatistics stats;
};

// One whole run in this process, the logs in dir as the program would have
// them, the speech output to output_path.
PlayoutRun replay(const SpeechTrace& trace, const std::string& dir, const std::string& output_path,
                  double buffering_ms = BUFFERING_MS, std::uint16_t slots = BUFFER_SLOTS) {
    std::FILE* input = open_or_die(trace.path, "rb");
    std::FILE* output = open_or_die(output_path, "wb");
    std::FILE* rx_log = open_or_die(dir + "/rx_log.txt", "wt");
    std::FILE* dec_log = open_or_die(dir + "/dec_log.txt", "wt");
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    RtpDumpFileHeader header;
    if (rtpdump_read_title(address, &port, input) != 0 || rtpdump_read_file_header(&header, input) != 0) {
        std::fprintf(stderr, "bench_playout: %s is not a trace\n", trace.path.c_str());
        std::exit(1);
    }
    PlayoutRun run{};
    allocations = 0;
    counting = true;
    const auto start = Clock::now();
    std::int64_t misfits = 0;
    const std::int32_t lost_slots =
        run_playout(buffering_ms, slots, input, output, rx_log, dec_log, &run.stats, &misfits);
    const auto stop = Clock::now();
    counting = false;
    if (lost_slots != 0) {
        std::fprintf(stderr, "bench_playout: %d slots not written to %s\n", lost_slots, output_path.c_str());
        std::exit(1);
    }
    run.seconds = std::chrono::duration<double>(stop - start).count();
    run.allocations = allocations.load();
    for (std::FILE* f : {input, output, rx_log, dec_log}) std::fclose(f);
    return run;
}

// The slot records the run played, from dec_log.txt: a found frame by its
// timestamp, the no-data record for no-frame lines and for the silent slots
// after a SID frame (no line); slot_count slots from the first line's timestamp.
std::vector<std::uint8_t> slot_records(const SpeechTrace& trace, const std::string& dec_log_path, int slot_count) {
    std::vector<std::uint8_t> flat(static_cast<std::size_t>(slot_count) * SLOT, 0);
    for (int k = 0; k < slot_count; ++k) flat[static_cast<std::size_t>(k) * SLOT] = NO_DATA_TOC;
    std::FILE* log = open_or_die(dec_log_path, "rt");
    long instant, arrival, timestamp, status;
    bool first = true;
    std::uint32_t first_due = 0;
    while (std::fscanf(log, "%ld %ld %ld %ld", &instant, &arrival, &timestamp, &status) == 4) {
        const std::uint32_t due = static_cast<std::uint32_t>(timestamp);
        if (first) first_due = due;
        first = false;
        const std::uint32_t k = (due - first_due) / 160;
        if (status == DEC_NO_FRAME || k >= static_cast<std::uint32_t>(slot_count)) continue;
        const Frame& frame = trace.frame_at.at(due);
        std::copy(frame.begin(), frame.end(), &flat[static_cast<std::size_t>(k) * SLOT]);
    }
    std::fclose(log);
    return flat;
}

// FNV-1a over the samples, to check that both measurements decode the same.
std::uint64_t hash_samples(std::uint64_t h, const std::int16_t* samples, int count) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
    for (int i = 0; i < count * 2; ++i) h = (h ^ bytes[i]) * 1099511628211ULL;
    return h;
}
constexpr std::uint64_t FNV_START = 14695981039346656037ULL;

std::uint64_t hash_file(const std::string& path) {
    std::FILE* file = open_or_die(path, "rb");
    std::uint64_t h = FNV_START;
    std::int16_t block[AMR_FRAME_SAMPLES * 64];
    std::size_t got;
    while ((got = std::fread(block, 2, sizeof block / 2, file)) > 0) h = hash_samples(h, block, static_cast<int>(got));
    std::fclose(file);
    return h;
}

struct DecodeRun {
    double seconds;
    std::uint64_t hash;
};

// Our decoder alone on the slot records: the frame step (codec_decode) into
// one frame buffer, no file. With check, the samples are hashed too
// (for the comparison with the run's output, not for timing).
DecodeRun decode_alone(const std::vector<std::uint8_t>& flat, int slot_count, bool check) {
    CodecDecoder context;
    if (codec_decoder_init(&context, AMR_NB_CODEC) != 0) std::exit(1);
    std::int16_t samples[AMR_FRAME_SAMPLES];
    std::uint64_t h = FNV_START;
    const auto start = Clock::now();
    for (int i = 0; i < slot_count; ++i) {
        const std::uint8_t* record = &flat[static_cast<std::size_t>(i) * SLOT];
        codec_decode(&context, record, samples);
        if (check) h = hash_samples(h, samples, AMR_FRAME_SAMPLES);
    }
    const auto stop = Clock::now();
    codec_decoder_free(&context);
    return {std::chrono::duration<double>(stop - start).count(), h};
}

// The decoding step as the run uses it (decode_slot: flushed writes), to /dev/null.
double decode_slots_to_null(const std::vector<std::uint8_t>& flat, int slot_count) {
    std::FILE* null = open_or_die("/dev/null", "wb");
    SpeechOutput context;
    decode_setup(&context);
    const auto start = Clock::now();
    for (int i = 0; i < slot_count; ++i) decode_slot(&context, &flat[static_cast<std::size_t>(i) * SLOT], null);
    const auto stop = Clock::now();
    decode_teardown(&context);
    std::fclose(null);
    return std::chrono::duration<double>(stop - start).count();
}

struct ChildRun {
    int status;
    long max_rss_kb;  // ru_maxrss from wait4
    long hwm_kb;      // VmHWM of the program's own image, read as it exits; -1 if unavailable
    double seconds;
};

// VmHWM (peak resident set of the process's current image) from /proc.
long read_vm_hwm_kb(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE* status = std::fopen(path, "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

// The built program on a trace, as a child process in dir. A forked child's
// ru_maxrss also counts the copy of this (large) process it started as, even
// across exec, so the child is traced and stopped as it exits, where the
// VmHWM of the program's own image can be read.
ChildRun run_program(const SpeechTrace& trace, const std::string& dir) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);  // stops at exec
        if (chdir(dir.c_str()) != 0) _exit(120);
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0) _exit(121);
        dup2(null, 2);
        const std::string bt = std::to_string(BUFFERING_MS), bs = std::to_string(BUFFER_SLOTS);
        execl(PROGRAM, "jitterplay", "-bt", bt.c_str(), "-bs", bs.c_str(), "-if", trace.path.c_str(), "-of",
              "out.raw", static_cast<char*>(nullptr));
        _exit(122);
    }
    int status = 0;
    long hwm_kb = -1;
    struct rusage usage {};
    bool at_exec = true;  // the first stop
    while (wait4(pid, &status, 0, &usage) == pid && WIFSTOPPED(status)) {
        long deliver = 0;
        if (at_exec)
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
        else if ((status >> 16) == PTRACE_EVENT_EXIT)
            hwm_kb = read_vm_hwm_kb(pid);
        else if (WSTOPSIG(status) != SIGTRAP)
            deliver = WSTOPSIG(status);
        at_exec = false;
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(deliver));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1000, usage.ru_maxrss, hwm_kb, seconds};
}

struct Figures {
    int slots;
    double run_seconds, run_to_null_seconds, decode_seconds, decode_slot_seconds;
    long run_allocations;
    bool same_output;
    ChildRun program;
};

// All figures of one trace; its files in a working directory of its own.
Figures measure(const SpeechTrace& trace, const std::string& dir) {
    Figures f{};
    std::vector<double> run_times, run_to_null_times, decode_times, decode_slot_times;
    // One whole run first, for the slot records it played and its output.
    const PlayoutRun first = replay(trace, dir, dir + "/out.raw");
    f.slots = first.stats.frames_for_output;
    const std::vector<std::uint8_t> flat = slot_records(trace, dir + "/dec_log.txt", f.slots);
    const std::uint64_t output_hash = hash_file(dir + "/out.raw");
    f.same_output = decode_alone(flat, f.slots, true).hash == output_hash;
    // Then the four measurements in turns, so that load bursts hit all alike.
    for (int r = 0; r < REPETITIONS; ++r) {
        const PlayoutRun run = replay(trace, dir, dir + "/out.raw");
        run_times.push_back(run.seconds);
        f.run_allocations = std::max(f.run_allocations, run.allocations);
        decode_times.push_back(decode_alone(flat, f.slots, false).seconds);
        run_to_null_times.push_back(replay(trace, dir, "/dev/null").seconds);
        decode_slot_times.push_back(decode_slots_to_null(flat, f.slots));
    }
    f.run_seconds = median(run_times);
    f.run_to_null_seconds = median(run_to_null_times);
    f.decode_seconds = median(decode_times);
    f.decode_slot_seconds = median(decode_slot_times);
    f.program = run_program(trace, dir);
    std::printf("%3d-minute trace: %d packets, %d slots (%d decoded, %d late, %d dropped)\n", trace.minutes,
                first.stats.packets_received, f.slots, first.stats.frames_decoded, first.stats.delayed_frames,
                first.stats.dropped_frames);
    return f;
}

// Whole runs of two settings of one trace, taken in turns so that load
// bursts hit both alike; median seconds of each.
struct SettingPair {
    double seconds[2];
    RunStatistics stats[2];
};

SettingPair replay_pair(const SpeechTrace& trace, const std::string& dir, const double buffering_ms[2],
                        const std::uint16_t slots[2]) {
    SettingPair pair{};
    std::vector<double> times[2];
    for (int r = 0; r < REPETITIONS; ++r) {
        for (int k = 0; k < 2; ++k) {
            const int which = (r + k) % 2;  // alternate which setting goes first
            const PlayoutRun run = replay(trace, dir, dir + "/out.raw", buffering_ms[which], slots[which]);
            times[which].push_back(run.seconds);
            pair.stats[which] = run.stats;
        }
    }
    for (int k = 0; k < 2; ++k) pair.seconds[k] = median(times[k]);
    return pair;
}

// The engine alone over the trace held in memory: the decisions of every
// frame and slot, no logs, no decoding. Median seconds; *left gets the frames
// still in the buffer at the end.
double engine_alone(const Trace& trace, double buffering_ms, std::uint16_t slots, int* left) {
    std::vector<double> times;
    for (int r = 0; r < REPETITIONS; ++r) {
        TraceReader reader{&trace, 0};
        const auto start = Clock::now();
        const ReplayOutcome outcome =
            playout_replay(ReplaySetting{buffering_ms, slots}, AMR_NB_CODEC, trace_reader_read, &reader, nullptr);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (outcome.status != REPLAY_DONE) std::exit(1);
        *left = outcome.stale_frames;
    }
    return median(times);
}

Trace load_or_die(const std::string& path) {
    Trace trace;
    std::string error;
    if (!trace_load(path.c_str(), &trace, &error)) {
        std::fprintf(stderr, "bench_playout: %s\n", error.c_str());
        std::exit(1);
    }
    return trace;
}

void print_counters(const char* label, const RunStatistics& s) {
    std::printf("    %-12s %d slots, %d decoded, %d late, %d dropped\n", label, s.frames_for_output, s.frames_decoded,
                s.delayed_frames, s.dropped_frames);
}

// A buffering time of 10^8 ms against one just past the last arrival: both
// store every frame before the first slot and play the same slots, so the
// difference is what the 8 * 10^8 idle samples between cost.
void measure_long_buffering(const SpeechTrace& trace, const std::string& dir) {
    const Trace loaded = load_or_die(trace.path);
    std::uint32_t last = 0;
    for (const TracePacket& p : loaded.packets) last = std::max(last, p.arrival);
    const double near_ms = (last - loaded.packets.front().arrival) / 8.0 + 1.0;
    const double buffering_ms[2] = {near_ms, 1e8};
    const std::uint16_t slots[2] = {REPLAY_MAX_SLOTS, REPLAY_MAX_SLOTS};
    const SettingPair pair = replay_pair(trace, dir, buffering_ms, slots);
    std::printf("\nIdle time, %d-minute trace, -bs %d (every frame fits):\n", trace.minutes, REPLAY_MAX_SLOTS);
    std::printf("  whole run, -bt %.0f (just past the last arrival)  %9.1f ms\n", near_ms, pair.seconds[0] * 1e3);
    std::printf("  whole run, -bt 1e8                               %9.1f ms\n", pair.seconds[1] * 1e3);
    std::printf("  ratio                                            %9.3f\n", pair.seconds[1] / pair.seconds[0]);
    print_counters("near:", pair.stats[0]);
    print_counters("-bt 1e8:", pair.stats[1]);
}

// A large buffer that fills with frames that can never become due (the
// second copies of duplicated packets), against the same trace with 10 slots.
void measure_stale_frames(const SpeechTrace& trace, const std::string& dir) {
    constexpr std::uint16_t SMALL = 10;
    const double buffering_ms[2] = {BUFFERING_MS, BUFFERING_MS};
    const std::uint16_t slots[2] = {REPLAY_MAX_SLOTS, SMALL};
    const SettingPair pair = replay_pair(trace, dir, buffering_ms, slots);
    const Trace loaded = load_or_die(trace.path);
    int left_large = 0, left_small = 0;
    const double engine_large = engine_alone(loaded, BUFFERING_MS, REPLAY_MAX_SLOTS, &left_large);
    const double engine_small = engine_alone(loaded, BUFFERING_MS, SMALL, &left_small);
    std::printf("\nNever-due frames, %d-minute trace, every 6th packet twice, -bt %d:\n", trace.minutes, BUFFERING_MS);
    std::printf("  whole run, -bs %d (%d frames left stored)     %9.1f ms\n", REPLAY_MAX_SLOTS, left_large,
                pair.seconds[0] * 1e3);
    std::printf("  whole run, -bs %d (%d frames left stored)        %9.1f ms\n", SMALL, left_small,
                pair.seconds[1] * 1e3);
    std::printf("  ratio -bs %d / -bs %d                           %9.3f  (target at most 1.3) %s\n", REPLAY_MAX_SLOTS,
                SMALL, pair.seconds[0] / pair.seconds[1], pair.seconds[0] / pair.seconds[1] <= 1.3 ? "met" : "NOT MET");
    std::printf("  engine alone (no logs, no decoding), -bs %d   %9.2f ms\n", REPLAY_MAX_SLOTS, engine_large * 1e3);
    std::printf("  engine alone, -bs %d                             %9.2f ms\n", SMALL, engine_small * 1e3);
    print_counters("-bs 32767:", pair.stats[0]);
    print_counters("-bs 10:", pair.stats[1]);
}

}  // namespace

int main() {
    const Samples speech = load_all_speech();
    if (speech.empty()) {
        std::fprintf(stderr, "bench_playout: speech fixtures missing under %s/speech\n", JP_TEST_DATA_DIR);
        return 1;
    }
    const FrameSequence frames = encode_reference(speech, {MODE_1220}, false);
    if (count_homing_frames(frames) != 0) {
        std::fprintf(stderr, "bench_playout: the speech holds a homing frame\n");
        return 1;
    }

    char pattern[] = "/tmp/bench_playout_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    const std::string long_dir = dir + "/60min", short_dir = dir + "/1min";
    if (mkdir(long_dir.c_str(), 0755) != 0 || mkdir(short_dir.c_str(), 0755) != 0) return 1;
    const SpeechTrace long_trace = make_trace(frames, 60, dir + "/trace_60min.rtp");
    const SpeechTrace short_trace = make_trace(frames, 1, dir + "/trace_1min.rtp");

    std::printf("12.2 kbit/s speech, one frame per packet, -bt %d -bs %d; %d repetitions, median times\n",
                BUFFERING_MS, BUFFER_SLOTS, REPETITIONS);
    const Figures l = measure(long_trace, long_dir);
    const Figures s = measure(short_trace, short_dir);

    std::printf("\nTime, 60-minute trace (%d slots):\n", l.slots);
    std::printf("  whole run (run_playout, logs and output file)  %9.1f ms\n", l.run_seconds * 1e3);
    std::printf("  whole run, speech output to /dev/null           %9.1f ms\n", l.run_to_null_seconds * 1e3);
    std::printf("  decoding the same slot records alone            %9.1f ms\n", l.decode_seconds * 1e3);
    std::printf("  decode_slot on them, output to /dev/null        %9.1f ms\n", l.decode_slot_seconds * 1e3);
    std::printf("  ratio whole run / decoding alone                %9.3f  (target at most 1.10) %s\n",
                l.run_seconds / l.decode_seconds, l.run_seconds / l.decode_seconds <= 1.10 ? "met" : "NOT MET");
    std::printf("  ratio, speech output to /dev/null               %9.3f\n", l.run_to_null_seconds / l.decode_seconds);
    std::printf("  ratio whole run / decode_slot to /dev/null      %9.3f\n", l.run_seconds / l.decode_slot_seconds);
    std::printf("  run's output equals the decoding alone          %9s\n", l.same_output ? "yes" : "NO");
    std::printf("  1-minute trace: whole run %.1f ms (%.1f ms to /dev/null), decoding alone %.1f ms, ratio %.3f%s\n",
                s.run_seconds * 1e3, s.run_to_null_seconds * 1e3, s.decode_seconds * 1e3,
                s.run_seconds / s.decode_seconds, s.same_output ? "" : "; output DIFFERS");

    std::printf("\nPeak memory of the program, a child process (VmHWM of its own image at exit;\n"
                "ru_maxrss also counts the forked copy of this benchmark):\n");
    std::printf("  1-minute trace   %7ld kB  (ru_maxrss %ld kB; exit %d, %.2f s)\n", s.program.hwm_kb,
                s.program.max_rss_kb, s.program.status, s.program.seconds);
    std::printf("  60-minute trace  %7ld kB  (ru_maxrss %ld kB; exit %d, %.2f s)\n", l.program.hwm_kb,
                l.program.max_rss_kb, l.program.status, l.program.seconds);
    std::printf("  growth           %7ld kB\n", l.program.hwm_kb - s.program.hwm_kb);

    std::printf("\nHeap allocations by run_playout (set-up and tear-down included):\n");
    std::printf("  1-minute trace   %7ld\n", s.run_allocations);
    std::printf("  60-minute trace  %7ld\n", l.run_allocations);
    std::printf("  per-trace difference %3ld (0: nothing allocated per packet or slot)\n",
                l.run_allocations - s.run_allocations);

    measure_long_buffering(short_trace, short_dir);
    const SpeechTrace duplicated = make_trace(frames, 60, dir + "/trace_60min_duplicates.rtp", 6);
    measure_stale_frames(duplicated, long_dir);

    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
