// A sweep against one replay: a 60-minute trace of 12.2 kbit/s speech with
// discontinuous transmission (the speech fixtures repeated and encoded by
// mktrace, 40 ms delay, up to 60 ms jitter, 1% loss, 2% reordering) is
// replayed once by jitterplay (-bt 60 -bs 10) and swept over 21 buffering
// times x 20 buffer sizes (420 points) by jitterlab on every core and on one,
// side by side in each repetition; median wall times of whole program runs.
// The sweep must take less time than the one replay, and on two cores
// (taskset -c 0,1, both programs, the sweep with --jobs 2) at most 0.6 times
// the replay; every sweep writes the same bytes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "bench_support.h"

namespace {

using bench::median;

const std::string JITTERPLAY = JP_BINARY_DIR "/src/driver/jitterplay";
const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
const std::string MKTRACE = JP_BINARY_DIR "/tools/mktrace/mktrace";
const std::string TASKSET = "/usr/bin/taskset";
constexpr int REPETITIONS = 5;
constexpr int MINUTES = 60;
constexpr int POINTS = 21 * 20;

// Seconds of one whole run of program in dir; exits on failure.
double timed_run(const std::string& program, const std::string& dir, const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    const program_run::Captured run = program_run::run_program(program, dir, args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.status != 0) {
        std::fprintf(stderr, "bench_sweep: %s failed (%d): %s\n", program.c_str(), run.status, run.err.c_str());
        std::exit(1);
    }
    return seconds;
}

// MINUTES of speech: the fixtures one after another, repeated.
bool write_speech(const std::string& path) {
    std::string speech;
    for (const char* name : {"speech_en_us", "speech_en_female", "speech_en_gb", "speech_en_scot",
                             "speech_en_caribbean", "speech_loud"}) {
        speech += program_run::read_file(std::string(JP_TEST_DATA_DIR) + "/speech/" + name + ".raw");
    }
    if (speech.empty()) return false;
    const std::size_t bytes = static_cast<std::size_t>(MINUTES) * 60 * 8000 * 2;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < bytes; written += speech.size()) {
        out.write(speech.data(), static_cast<std::streamsize>(std::min(speech.size(), bytes - written)));
    }
    return static_cast<bool>(out);
}

}  // namespace

int main() {
    const std::string dir = program_run::make_work_dir("jp_bench_sweep");
    if (dir.empty() || !write_speech(dir + "/speech.raw")) {
        std::fprintf(stderr, "bench_sweep: cannot write the speech under /tmp\n");
        return 1;
    }
    const program_run::Captured made = program_run::run_program(
        MKTRACE, dir,
        {"-speech", "speech.raw", "-o", "trace.rtpdump", "-mode", "7", "-dtx", "-delay", "40", "-jitter", "60",
         "-loss", "0.01", "-reorder", "0.02", "-seed", "11"});
    if (made.status != 0) {
        std::fprintf(stderr, "bench_sweep: mktrace failed (it needs the encoder build): %s\n", made.err.c_str());
        return 1;
    }
    std::remove((dir + "/speech.raw").c_str());

    const std::vector<std::string> replay = {"-bt", "60", "-bs", "10", "-if", "trace.rtpdump", "-of", "out.raw"};
    const std::vector<std::string> sweep = {"sweep", "trace.rtpdump", "--bt", "0:200:10", "--bs", "1:20",
                                            "-o", "sweep.csv"};
    std::vector<std::string> sweep_one_core = sweep;
    sweep_one_core.insert(sweep_one_core.end(), {"--jobs", "1"});
    sweep_one_core[sweep_one_core.size() - 3] = "sweep_one.csv";
    // Two cores: both programs pinned to cores 0 and 1.
    std::vector<std::string> replay_two_cores = {"-c", "0,1", JITTERPLAY};
    replay_two_cores.insert(replay_two_cores.end(), replay.begin(), replay.end());
    std::vector<std::string> sweep_two_cores = {"-c", "0,1", JITTERLAB};
    sweep_two_cores.insert(sweep_two_cores.end(), sweep.begin(), sweep.end());
    sweep_two_cores.insert(sweep_two_cores.end(), {"--jobs", "2"});
    sweep_two_cores[sweep_two_cores.size() - 3] = "sweep_two.csv";

    std::vector<double> replay_s, sweep_s, sweep_one_s, replay_two_s, sweep_two_s;
    for (int r = 0; r < REPETITIONS; ++r) {
        replay_s.push_back(timed_run(JITTERPLAY, dir, replay));
        sweep_s.push_back(timed_run(JITTERLAB, dir, sweep));
        sweep_one_s.push_back(timed_run(JITTERLAB, dir, sweep_one_core));
        replay_two_s.push_back(timed_run(TASKSET, dir, replay_two_cores));
        sweep_two_s.push_back(timed_run(TASKSET, dir, sweep_two_cores));
    }
    const double replay_m = median(replay_s), sweep_m = median(sweep_s), one_m = median(sweep_one_s);
    const double replay_two_m = median(replay_two_s), sweep_two_m = median(sweep_two_s);
    const std::string table = program_run::read_file(dir + "/sweep.csv");
    const bool same_bytes = !table.empty() && table == program_run::read_file(dir + "/sweep_one.csv") &&
                            table == program_run::read_file(dir + "/sweep_two.csv");
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("%d-minute trace, 12.2 kbit/s with DTX; %d repetitions side by side, median wall times\n", MINUTES,
                REPETITIONS);
    std::printf("  jitterplay, one replay (-bt 60 -bs 10)           %9.1f ms\n", replay_m * 1e3);
    std::printf("  jitterlab sweep, %d points, %2u cores           %9.1f ms  (%.2f ms per point)\n", POINTS, cores,
                sweep_m * 1e3, sweep_m * 1e3 / POINTS);
    std::printf("  jitterlab sweep, %d points, 1 core             %9.1f ms  (%.2f ms per point)\n", POINTS,
                one_m * 1e3, one_m * 1e3 / POINTS);
    std::printf("  sweep / replay: %.3f on %u cores, %.3f on 1 core (target: below 1 on every core)\n",
                sweep_m / replay_m, cores, one_m / replay_m);
    std::printf("  on 2 cores (taskset -c 0,1): replay %.1f ms, sweep --jobs 2 %.1f ms, ratio %.3f (target: at most "
                "0.6) %s\n",
                replay_two_m * 1e3, sweep_two_m * 1e3, sweep_two_m / replay_two_m,
                sweep_two_m <= 0.6 * replay_two_m ? "met" : "NOT MET");
    std::printf("  the sweeps' tables are the same bytes: %s\n", same_bytes ? "yes" : "NO");
    program_run::remove_work_dir(dir);
    return sweep_m < replay_m && sweep_two_m <= 0.6 * replay_two_m && same_bytes ? 0 : 2;
}
