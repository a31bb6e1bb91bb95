// jitterlab fleet over many records: a million sweep records (2381 calls of
// 420 settings, as a 21 x 20 sweep writes them) against a tenth of them,
// side by side in each repetition; median wall times and the peak resident
// memory of whole program runs. Memory must not grow with the records.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "program_run.h"
#include "sweep/sweep_format.h"
#include "bench_support.h"

namespace {

using bench::median;

const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
constexpr int REPETITIONS = 3;
// A record's index i in 0..419 stands for one setting: i / SIZES picks the buffering time and i %
// SIZES the buffer size, so both loops and the printed record counts depend on this product.
constexpr int BTS = 21, SIZES = 20, SETTINGS = BTS * SIZES;

// Writes calls x 420 sweep records, as the sweep writes them (its own
// record writer, so that the records follow the sweep's schema), to path.
bool write_records(const std::string& path, int calls) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // The generator starts from the same seed for each file and draws in the same order, so call c
    // gets the same figures in the small file as in the large one and the two inputs differ in
    // length alone.
    std::mt19937 random(1);
    for (int c = 0; c < calls; ++c) {
        StreamIdentity call;
        call.trace = "calls/call" + std::to_string(c) + ".rtpdump";
        call.destination = "127.0.0.1:5004";
        call.codec = "AMR-NB";
        char fingerprint[80];
        std::snprintf(fingerprint, sizeof fingerprint, "sha256:%064x", c);
        // One draw per call, 0 to 39.9, shared by its 420 settings so that calls differ from one
        // another as a whole.
        const double badness = (random() % 400) / 10.0;
        for (int i = 0; i < SETTINGS; ++i) {
            // Buffering times run 0, 10, ... 200 and sizes 1 to 20; i = 45 gives bt 20 and bs 6.
            const int bt = (i / SIZES) * 10, bs = 1 + i % SIZES;
            // Loss falls as either setting grows. With badness 39.9, bt 0 and bs 1 it is 1.995 + 8
            // - 0.5 plus up to 0.99 of noise; with badness 0, bt 200 and bs 20 the sum can reach
            // -0.1, hence the clamp at 0.
            const double loss = std::max(0.0, badness * 2.0 / (bt + 40.0) + 8.0 / bs - 0.5 + (random() % 100) / 100.0);
            const double p95 = bt + static_cast<double>(random() % 400) / 8.0;
            SweepMetrics m{};
            m.counters = RunStatistics{2200, 2200, 2150, 2314, 20, 0};
            m.delayed_percent = m.late_dropped_percent = loss;
            m.concealed_slots = 52;
            m.longest_concealed_run = 3;
            m.delay_mean_ms = p95 / 2;
            m.delay_p95_ms = p95;
            m.delay_max_ms = p95 + 3;
            const std::string line =
                sweep_json_line(call, fingerprint, SweepSetting{static_cast<double>(bt), static_cast<std::uint16_t>(bs)}, m);
            std::fprintf(file, "%s\n", line.c_str());
        }
    }
    return std::fclose(file) == 0;
}

struct Run {
    double seconds;
    long peak_kib;
};

// The time spans fork to exit, program start included. A failed run ends the whole benchmark, so
// the medians and peaks hold successful runs alone.
Run timed_fleet(const std::string& dir, const std::string& input) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        execl(JITTERLAB.c_str(), "jitterlab", "fleet", input.c_str(), "--format", "json", (char*)nullptr);
        // Reached when execl fails; _exit leaves the stdio buffers copied from the parent
        // unflushed, and the non-zero code makes the parent report the failure.
        _exit(122);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one child, where getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far and blur the two inputs.
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This prints the raw wait status, not the exit code: exit code 122 shows as 31232 (122 *
        // 256).
        std::fprintf(stderr, "jitterlab fleet %s failed (status %d)\n", input.c_str(), status);
        std::exit(1);
    }
    (void)dir;
    return {seconds, usage.ru_maxrss};
}

}  // namespace

int main() {
    const std::string dir = program_run::make_work_dir("jp_bench_fleet");
    const int many_calls = 2381, few_calls = 238;  // 1,000,020 and 99,960 records
    const std::string many = dir + "/many.jsonl", few = dir + "/few.jsonl";
    if (!write_records(many, many_calls) || !write_records(few, few_calls)) {
        std::fprintf(stderr, "cannot write the records in %s\n", dir.c_str());
        return 1;
    }
    std::vector<double> many_s, few_s;
    long many_kib = 0, few_kib = 0;
    for (int r = 0; r < REPETITIONS; ++r) {
        const Run a = timed_fleet(dir, many);
        const Run b = timed_fleet(dir, few);
        many_s.push_back(a.seconds);
        few_s.push_back(b.seconds);
        // The highest peak is kept rather than the median, so growth in a single run still shows.
        many_kib = std::max(many_kib, a.peak_kib);
        few_kib = std::max(few_kib, b.peak_kib);
    }
    const double m = median(many_s), f = median(few_s);
    std::printf("jitterlab fleet, %d settings per call, median of %d runs:\n", SETTINGS, REPETITIONS);
    std::printf("  %9d records (%4d calls): %6.2f s, %7.0f records/s, peak %6.1f MiB\n", many_calls * SETTINGS,
                many_calls, m, many_calls * SETTINGS / m, many_kib / 1024.0);
    std::printf("  %9d records (%4d calls): %6.2f s, %7.0f records/s, peak %6.1f MiB\n", few_calls * SETTINGS,
                few_calls, f, few_calls * SETTINGS / f, few_kib / 1024.0);
    // The record ratio is about 10.0; a memory ratio near 1 means the peak does not follow the
    // record count, while a time ratio near 10 means linear time.
    std::printf("  ratio: time %.2f, memory %.2f for %.1f times the records\n", m / f,
                static_cast<double>(many_kib) / static_cast<double>(few_kib),
                static_cast<double>(many_calls) / few_calls);
    program_run::remove_work_dir(dir);
    return 0;
}
