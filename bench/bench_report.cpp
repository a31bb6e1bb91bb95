// The report's page at every length: for calls of 1, 10, 60 and 240 minutes
// (the speech fixtures encoded once at 12.2 kbit/s by mktrace, their frames
// repeated to the length, then sent by mktrace with 40 ms delay, up to 80 ms
// jitter, 1 % loss in bursts and 2 % reordering), jitterlab report's wall
// time, peak resident memory and page size, and headless Chromium's time to
// have the page's charts drawn and the peak memory of all its processes
// (proportional set sizes summed, sampled every 50 ms). Given the path of
// another jitterlab (an earlier build), runs it side by side with this one
// on the same traces.
//
//     bench_report [OTHER_JITTERLAB] [--minutes 1,10,60,240]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "companion/speech_calls.h"
#include "program_run.h"

namespace {

const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
const std::string CHROMIUM = "/usr/bin/chromium";

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// Runs program with args in dir (standard output and error to files there).
Run run(const std::string& program, const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = bench::spawn(argv, dir, "out.txt", "err.txt");
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peak_kib = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The proportional set size, in KiB, of pid and every process below it.
long tree_pss_kib(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        closedir(proc);
    }
    long total = 0;
    for (const auto& [pid, ppid] : parent) {
        pid_t p = pid;
        while (p > 1 && p != root) p = parent.count(p) ? parent[p] : 0;
        if (p != root) continue;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string key; rollup >> key;) {
            if (key == "Pss:") {
                long kib = 0;
                rollup >> kib;
                total += kib;
                break;
            }
        }
    }
    return total;
}

struct PageRun {
    double ready_ms = -1;   // navigation to the charts drawn; -1: never
    long peak_mib = 0;      // all of Chromium's processes
    double wall_s = 0;
};

// Opens a copy of the page with a line that tells when its own scripts have run.
PageRun open_in_chromium(const std::string& dir, const std::string& page) {
    std::string html = program_run::read_file(dir + "/" + page);
    const std::size_t end = html.rfind("</body>");
    if (end == std::string::npos) return {};
    html.insert(end, "<script>document.title = 'ready ' + performance.now().toFixed(0) + "
                     "(window.jitterlabCharts ? '' : ' unfinished');</script>");
    std::ofstream(dir + "/checked.html", std::ios::binary).write(html.data(), static_cast<std::streamsize>(html.size()));
    html.clear();
    html.shrink_to_fit();
    std::system(("rm -rf '" + dir + "/profile'").c_str());
    std::vector<std::string> args = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + dir + "/profile",
                                     "--window-size=1280,1600", "--virtual-time-budget=60000", "--dump-dom",
                                     "file://" + dir + "/checked.html"};
    if (getuid() == 0) args.insert(args.begin(), "--no-sandbox");
    args.insert(args.begin(), CHROMIUM);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = bench::spawn(args, "", dir + "/dom.html", "/dev/null");
    std::atomic<bool> done{false};
    long peak = 0;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, tree_pss_kib(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int status = 0;
    waitpid(pid, &status, 0);
    done = true;
    sampler.join();
    PageRun result;
    result.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peak_mib = peak / 1024;
    const std::string dom = program_run::read_file(dir + "/dom.html");
    const std::size_t title = dom.find("<title>ready ");
    if (title != std::string::npos && dom.find("unfinished", title) > dom.find("</title>", title)) {
        result.ready_ms = std::atof(dom.c_str() + title + 13);
    }
    return result;
}

double file_mb(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<double>(in.tellg()) / 1e6 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> builds{JITTERLAB};
    std::vector<int> minutes{1, 10, 60, 240};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--minutes" && i + 1 < argc) {
            minutes.clear();
            std::istringstream list(argv[++i]);
            for (std::string m; std::getline(list, m, ',');) minutes.push_back(std::atoi(m.c_str()));
        } else {
            builds.insert(builds.begin(), arg);  // the other build first: before, then after
        }
    }
    const std::string dir = program_run::make_work_dir("jp_bench_report");
    std::string frames;
    if (dir.empty() || !speech_calls::encoded_frames(dir, &frames)) {
        std::fprintf(stderr, "bench_report: mktrace cannot encode the speech (it needs the encoder build)\n");
        return 1;
    }
    const bool browser = access(CHROMIUM.c_str(), X_OK) == 0;
    std::printf("jitterlab report --bt 60 --bs 10 of calls of 12.2 kbit/s speech; one run each, side by side\n");
    std::printf("%7s  %-8s %9s %10s %10s %11s %12s\n", "minutes", "build", "report s", "report MiB", "page MB",
                "ready ms", "Chromium MiB");
    for (const int m : minutes) {
        const std::string trace = "call" + std::to_string(m) + ".rtpdump";
        if (!speech_calls::make_trace(dir, frames, m, trace)) {
            std::fprintf(stderr, "bench_report: mktrace failed for %d minutes\n", m);
            return 1;
        }
        for (std::size_t b = 0; b < builds.size(); ++b) {
            const char* name = builds.size() == 1 ? "this" : b == 0 ? "other" : "this";
            const Run report = run(builds[b], dir, {"report", trace, "--bt", "60", "--bs", "10", "-o", "page.html"});
            if (report.status != 0) {
                std::printf("%7d  %-8s %9.2f %10.1f  (status %d: %s)\n", m, name, report.seconds,
                            static_cast<double>(report.peak_kib) / 1024, report.status,
                            program_run::read_file(dir + "/err.txt").c_str());
                continue;
            }
            const PageRun page = browser ? open_in_chromium(dir, "page.html") : PageRun{};
            std::printf("%7d  %-8s %9.2f %10.1f %10.2f %11.0f %12ld\n", m, name, report.seconds,
                        static_cast<double>(report.peak_kib) / 1024, file_mb(dir + "/page.html"), page.ready_ms,
                        page.peak_mib);
            std::fflush(stdout);
        }
        std::remove((dir + "/" + trace).c_str());
    }
    if (!browser) std::printf("(Chromium is not installed: no page figures)\n");
    std::printf("ready ms -1: the page's charts were not drawn within Chromium's 60 s of virtual time\n");
    program_run::remove_work_dir(dir);
    return 0;
}
