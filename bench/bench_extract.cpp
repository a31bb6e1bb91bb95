// Extracting one stream of a 60-minute capture against replaying it.
//
// The capture is made here with libpcap's writer: the sample trace's real
// 12.2 kbit/s frames, one per packet every 20 ms with up to 3 ms of jitter, in
// both directions of a call, with RTCP every 5 s (about 360 000 RTP packets).
// `jitterlab extract` writes one direction as an RTP-dump file and
// `jitterplay` replays that file; both run as child processes, each several
// times, and the medians are compared.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_bench.h"
#include "bench_support.h"

namespace {

using bench::median;

using namespace bench_capture;
using Clock = std::chrono::steady_clock;

constexpr int MINUTES = 60;
constexpr int REPETITIONS = 5;
const char* const JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
const char* const JITTERPLAY = JP_BINARY_DIR "/src/driver/jitterplay";

bool write_capture(const std::string& path, const std::vector<Bytes>& payloads) {
    PcapWriter out(path);
    if (!out.ok()) return false;
    const std::int64_t start = BASE_US;
    const int packets = MINUTES * 60 * 50;
    std::uint32_t jitter = 12345;
    for (int i = 0; i < packets; ++i) {
        for (int direction = 0; direction < 2; ++direction) {
            const auto sequence = static_cast<std::uint16_t>(i & 0xFFFF);
            const std::uint32_t timestamp = 160u * static_cast<std::uint32_t>(i);
            const Bytes& payload = payloads[static_cast<std::size_t>(i) % payloads.size()];
            jitter = jitter * 1103515245u + 12345u;
            const std::int64_t t = start + std::int64_t{i} * 20000 + (jitter >> 8) % 3000 + direction * 7;
            out.write(t, direction == 0
                             ? rtp_frame(0x0A000001, 0x0A000002, 30000, 5004, sequence, timestamp, 0xAAAA0001u, payload)
                             : rtp_frame(0x0A000002, 0x0A000001, 5004, 30000, sequence, timestamp, 0xBBBB0002u, payload));
        }
        if (i % 250 == 0) {
            Bytes rtcp = {0x80, 200, 0, 6};
            put32(rtcp, 0xAAAA0001u);
            rtcp.resize(28, 0);
            out.write(start + std::int64_t{i} * 20000 + 1, ethernet(ipv4(0x0A000001, 0x0A000002, udp(30001, 5005, rtcp))));
        }
    }
    return true;
}

// Seconds a program takes, run in dir with its messages discarded; negative on failure.
double run(const std::string& dir, const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    const pid_t pid = bench::spawn(argv, dir, "", "/dev/null");
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool keep = argc > 1 && std::string(argv[1]) == "--keep";  // leave the files, for profiling
    Setup setup;
    if (!set_up("bench_extract", &setup)) return 1;
    const std::string& dir = setup.dir;
    const std::string capture = dir + "/call.pcap";
    if (!write_capture(capture, setup.payloads)) return 1;

    const std::vector<std::string> extract = {JITTERLAB, "extract", capture, "-o", "stream.rtpdump", "--ssrc", "0xAAAA0001"};
    const std::vector<std::string> replay = {JITTERPLAY, "-bt", "60", "-bs", "10", "-if", "stream.rtpdump", "-of", "out.raw"};
    std::vector<double> extract_times, replay_times;
    for (int r = 0; r < REPETITIONS; ++r) {  // alternated, so that both see the same machine
        extract_times.push_back(run(dir, extract));
        replay_times.push_back(run(dir, replay));
    }
    if (*std::min_element(extract_times.begin(), extract_times.end()) < 0 ||
        *std::min_element(replay_times.begin(), replay_times.end()) < 0) {
        std::fprintf(stderr, "bench_extract: a program failed\n");
        return 1;
    }
    const double e = median(extract_times), p = median(replay_times);
    std::printf("%d-minute capture, 2 RTP streams and RTCP (%d packets per stream), medians of %d runs:\n", MINUTES,
                MINUTES * 60 * 50, REPETITIONS);
    std::printf("  jitterlab extract (one stream)    %8.1f ms\n", e * 1e3);
    std::printf("  jitterplay replay of that stream  %8.1f ms\n", p * 1e3);
    std::printf("  extraction / replay               %8.3f\n", e / p);
    if (keep) std::printf("  files kept in %s\n", dir.c_str());
    else std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
