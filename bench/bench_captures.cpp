// A capture of many calls read whole: `jitterlab streams`, `jitterlab
// extract` of one stream and `jitterlab sweep` of every stream (one point
// each, so that the reading shows) against `tcpdump -r FILE -w /dev/null`,
// their times (medians) and peak memory (maximum resident size) side by side.
//
// The capture is made here (default 1000 calls of 5 minutes, both
// directions: 30 million RTP packets, about 3.1 GB): the sample trace's real
// 12.2 kbit/s payloads every 20 ms with up to 3 ms of jitter, each call's
// sender clock off by up to 50 ppm, the calls starting over the first
// minute. --before JITTERLAB runs another jitterlab build the same way,
// beside this one (an older build, to compare).
//
//   bench_captures [--calls N] [--minutes M] [--repetitions R] [--before JITTERLAB] [--keep]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture_bench.h"

namespace {

using namespace bench_capture;
using Clock = std::chrono::steady_clock;

const char* const JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";

struct Call {
    std::int64_t start_us;
    double drift;  // the sender's clock rate against the capture's, less 1
};

std::uint32_t ssrc_of(int call, int direction) { return 0x10000000u + static_cast<std::uint32_t>(call) * 2 + direction; }

// Writes the capture; the number of RTP packets.
std::uint64_t write_capture(const std::string& path, int calls, int minutes, const std::vector<Bytes>& payloads) {
    PcapWriter out(path);
    if (!out.ok()) return 0;
    const std::int64_t start = BASE_US;
    std::vector<Call> call(static_cast<std::size_t>(calls));
    std::uint32_t random = 12345;
    const auto next = [&random] { return random = random * 1103515245u + 12345u; };
    for (int c = 0; c < calls; ++c) {
        call[c].start_us = std::int64_t{60000000} * c / calls;
        call[c].drift = (static_cast<double>(next() >> 8 & 0xFFFF) / 65535.0 - 0.5) * 100e-6;
    }
    const std::int64_t per_call = std::int64_t{minutes} * 60 * 50;
    const std::int64_t ticks = per_call + 60 * 50;  // the last call starts a minute in
    std::uint64_t packets = 0;
    for (std::int64_t tick = 0; tick < ticks; ++tick) {
        for (int c = 0; c < calls; ++c) {
            const std::int64_t i = tick - call[c].start_us / 20000;
            if (i < 0 || i >= per_call) continue;
            const Bytes& payload = payloads[static_cast<std::size_t>(i + c) % payloads.size()];
            const std::uint32_t a = 0x0A000000u | static_cast<std::uint32_t>(c) << 8 | 1u;
            const std::uint32_t b = a + 1;
            const unsigned port = 20000 + 2 * static_cast<unsigned>(c % 20000);
            for (int direction = 0; direction < 2; ++direction) {
                const auto sequence = static_cast<std::uint16_t>(i);
                const auto timestamp = static_cast<std::uint32_t>(160 * i + 7 * c);
                const double sent_us = static_cast<double>(i) * 20000.0 / (1.0 + call[c].drift);
                const std::int64_t t = start + call[c].start_us + static_cast<std::int64_t>(sent_us) + (next() >> 8) % 3000;
                out.write(t, direction == 0
                                 ? rtp_frame(a, b, port, port + 1, sequence, timestamp, ssrc_of(c, direction), payload)
                                 : rtp_frame(b, a, port + 1, port, sequence, timestamp, ssrc_of(c, direction), payload));
                ++packets;
            }
        }
    }
    return packets;
}

struct Measure {
    double seconds;
    long peak_kb;
};

// Runs a program with its output discarded: its wall time and peak resident size; seconds < 0 on failure.
Measure run(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(121);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(122);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {ok ? seconds : -1, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 1000, minutes = 5, repetitions = 3;
    std::string before;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--calls" && i + 1 < argc) calls = std::atoi(argv[++i]);
        else if (a == "--minutes" && i + 1 < argc) minutes = std::atoi(argv[++i]);
        else if (a == "--repetitions" && i + 1 < argc) repetitions = std::atoi(argv[++i]);
        else if (a == "--before" && i + 1 < argc) before = argv[++i];
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr, "usage: bench_captures [--calls N] [--minutes M] [--repetitions R] [--before JITTERLAB] [--keep]\n");
            return 64;
        }
    }
    if (calls < 1 || calls > 60000 || minutes < 1 || repetitions < 1) return 64;
    Setup setup;
    if (!set_up("bench_captures", &setup)) return 1;
    const std::string& dir = setup.dir;
    const std::string capture = dir + "/calls.pcap";
    const std::uint64_t packets = write_capture(capture, calls, minutes, setup.payloads);
    struct stat st {};
    if (packets == 0 || stat(capture.c_str(), &st) != 0) return 1;
    char ssrc[16];
    std::snprintf(ssrc, sizeof ssrc, "0x%08x", ssrc_of(calls / 2, 0));

    struct Row {
        std::string name;
        std::vector<std::string> argv;
    };
    std::vector<Row> rows = {{"tcpdump -r FILE -w /dev/null", {"tcpdump", "-r", capture, "-w", "/dev/null"}}};
    const auto add_jitterlab = [&](const std::string& label, const std::string& binary) {
        rows.push_back({label + "jitterlab streams FILE", {binary, "streams", capture}});
        rows.push_back({label + "jitterlab extract FILE --ssrc S", {binary, "extract", capture, "-o", dir + "/one.rtpdump", "--ssrc", ssrc}});
        rows.push_back({label + "jitterlab sweep FILE, every call, 1 point",
                        {binary, "sweep", capture, "--format", "jsonl", "--bt", "60", "--bs", "10", "--jobs", "2", "-o", "/dev/null"}});
    };
    add_jitterlab("", JITTERLAB);
    if (!before.empty()) add_jitterlab("before: ", before);

    std::vector<std::vector<Measure>> measures(rows.size());
    for (int r = 0; r < repetitions; ++r)  // alternated, so that every program sees the same machine
        for (std::size_t k = 0; k < rows.size(); ++k) measures[k].push_back(run(rows[k].argv));

    std::printf("capture: %.2f GB, %d calls of %d minutes (%d RTP streams, %.1f million RTP packets); medians of %d runs\n",
                static_cast<double>(st.st_size) / 1e9, calls, minutes, 2 * calls, static_cast<double>(packets) / 1e6,
                repetitions);
    std::printf("  %-44s %10s %10s %12s\n", "", "seconds", "x tcpdump", "peak MB");
    double tcpdump_seconds = 0;
    bool failed = false;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        std::vector<double> seconds;
        long peak = 0;
        for (const Measure& m : measures[k]) {
            seconds.push_back(m.seconds);
            peak = std::max(peak, m.peak_kb);
        }
        std::sort(seconds.begin(), seconds.end());
        if (seconds.front() < 0) {
            std::printf("  %-44s failed\n", rows[k].name.c_str());
            failed = true;
            continue;
        }
        const double median = seconds[seconds.size() / 2];
        if (k == 0) tcpdump_seconds = median;
        std::printf("  %-44s %10.2f %10.2f %12.1f\n", rows[k].name.c_str(), median, median / tcpdump_seconds,
                    static_cast<double>(peak) / 1024.0);
    }
    if (keep) std::printf("  files kept in %s (the extracted stream: SSRC %s)\n", dir.c_str(), ssrc);
    else std::system(("rm -rf '" + dir + "'").c_str());
    return failed ? 1 : 0;
}
