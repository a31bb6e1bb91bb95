// jitterlab sweep: replays one trace (or every trace of a manifest) over a
// grid of buffering times and buffer sizes and writes one row per setting.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands.h"
#include "engine/trace.h"
#include "exit_status.h"
#include "sweep/sweep.h"
#include "sweep/sweep_advice.h"
#include "sweep/sweep_format.h"
#include "sweep/sweep_grid.h"

namespace {

struct SweepArguments {
    std::string trace;
    std::string manifest;
    std::string bt = "0:200:10";
    std::string bs = "1:50";
    std::string format = "csv";
    std::string output;
    int jobs = 0;
    double target = -1.0;
    double max_delay = ADVICE_NO_DELAY_BOUND;
    bool quality = false;
};

void complain(const std::string& text) { std::fprintf(stderr, "jitterlab sweep: %s\n", text.c_str()); }

// The progress line on a terminal: rewritten in place, cleared at the end.
std::function<void(std::size_t, std::size_t)> progress_line(const std::string& label) {
    if (isatty(STDERR_FILENO) == 0) return {};
    return [label](std::size_t done, std::size_t total) {
        if (done < total) {
            std::fprintf(stderr, "\r%s: %zu/%zu points", label.c_str(), done, total);
        } else {
            std::fprintf(stderr, "\r\033[K");
        }
        std::fflush(stderr);
    };
}

// The per-size least buffering time as ranges of buffer sizes that share it:
// "bs 1-3 none, bs 4 80 ms, bs 5-50 60 ms".
std::string per_size_ranges(const SweepGrid& grid, const std::vector<SweepRecommendation>& picks) {
    const auto value = [&](const SweepRecommendation& r) {
        return r.met ? fmt::format("{:g} ms", sweep_setting(grid, r.point).bt_ms) : std::string("none");
    };
    std::string text;
    for (std::size_t k = 0; k < picks.size();) {
        std::size_t end = k + 1;
        while (end < picks.size() && value(picks[end]) == value(picks[k])) ++end;
        if (!text.empty()) text += ", ";
        text += end - k == 1 ? fmt::format("bs {}", picks[k].buffer_slots)
                             : fmt::format("bs {}-{}", picks[k].buffer_slots, picks[end - 1].buffer_slots);
        text += " " + value(picks[k]);
        k = end;
    }
    return text;
}

// The recommendation and the per-size least buffering times, for people: on
// stderr, beside the table.
void print_recommendations(const std::string& trace, const SweepGrid& grid, const std::vector<SweepMetrics>& metrics,
                           double target, double max_delay) {
    const std::vector<SweepRecommendation> picks = sweep_recommend(grid, metrics, target);
    std::fprintf(stderr, "%s: least buffering time with late+dropped <= %g%%, by buffer size: %s\n", trace.c_str(),
                 target, per_size_ranges(grid, picks).c_str());
    const std::vector<AdviceCandidate> candidates = sweep_candidates(grid, metrics);
    const Advice advice = advise_setting(candidates, target, max_delay);
    std::fprintf(stderr, "%s: recommended: %s\n", trace.c_str(),
                 advice_text(advice, candidates, target, max_delay, SWEEP_ADVICE_WORDS).c_str());
}

// Sweeps one trace; a CSV table gets its header before its first row.
// Outcome: JL_EXIT_OK, JL_EXIT_NOINPUT (cannot be read) or
// JL_EXIT_DATAERR (read, but refused or not swept).
int sweep_one(const std::string& path, const SweepGrid& grid, const SweepArguments& args, bool json,
              std::ostream& out, bool* header_written) {
    Trace trace;
    std::string error;
    if (!trace_load(path.c_str(), &trace, &error)) {
        if (json) out << sweep_json_error_line(path, error) << '\n';
        complain(path + ": " + error);
        return JL_EXIT_NOINPUT;
    }
    std::vector<SweepMetrics> metrics;
    const SweepOptions options{args.jobs, args.quality, progress_line(path)};
    if (!sweep_run(trace, grid, options, &metrics, &error)) {
        if (json) out << sweep_json_error_line(path, error) << '\n';
        complain(path + ": " + error);
        return JL_EXIT_DATAERR;
    }
    if (!json && !*header_written) {
        out << sweep_csv_header(args.quality) << '\n';
        *header_written = true;
    }
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const SweepSetting setting = sweep_setting(grid, i);
        out << (json ? sweep_json_line(path, setting, metrics[i]) : sweep_csv_row(setting, metrics[i])) << '\n';
    }
    out.flush();
    if (args.target >= 0.0) print_recommendations(path, grid, metrics, args.target, args.max_delay);
    return JL_EXIT_OK;
}

// The traces of a manifest: one path a line; blank lines and lines starting
// with # are skipped, spaces around a path are not part of it.
bool read_manifest(const std::string& path, std::vector<std::string>* traces) {
    std::ifstream file;
    if (path != "-") {
        file.open(path);
        if (!file) return false;
    }
    std::istream& in = path == "-" ? std::cin : file;
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::size_t last = line.find_last_not_of(" \t\r");
        traces->push_back(line.substr(first, last - first + 1));
    }
    return !in.bad();
}

int run_sweep(const SweepArguments& args) {
    SweepGrid grid;
    std::string error;
    if (!parse_buffering_times(args.bt, &grid.buffering_times_ms, &error)) {
        complain("--bt: " + error);
        return JL_EXIT_USAGE;
    }
    if (!parse_buffer_sizes(args.bs, &grid.buffer_sizes, &error)) {
        complain("--bs: " + error);
        return JL_EXIT_USAGE;
    }
    if (sweep_point_count(grid) > SWEEP_MAX_POINTS) {
        complain("--bt, --bs: " + std::to_string(sweep_point_count(grid)) + " points; a sweep takes at most " +
                 std::to_string(SWEEP_MAX_POINTS));
        return JL_EXIT_USAGE;
    }
    if (args.trace.empty() == args.manifest.empty()) {
        complain("give either a TRACE or --manifest FILE");
        return JL_EXIT_USAGE;
    }
    const bool json = args.format == "jsonl";
    if (!args.manifest.empty() && !json) {
        complain("--format csv: a batch (--manifest) writes JSON lines; give --format jsonl");
        return JL_EXIT_USAGE;
    }

    std::vector<std::string> traces{args.trace};
    if (!args.manifest.empty()) {
        traces.clear();
        if (!read_manifest(args.manifest, &traces)) {
            complain(args.manifest + ": cannot read the manifest");
            return JL_EXIT_NOINPUT;
        }
    }

    std::ofstream file;
    if (!args.output.empty()) {
        file.open(args.output, std::ios::binary);
        if (!file) {
            complain(args.output + ": cannot create");
            return JL_EXIT_CANTCREAT;
        }
    }
    std::ostream& out = args.output.empty() ? std::cout : file;
    int status = JL_EXIT_OK;
    bool header_written = false;
    for (const std::string& path : traces) {
        const int outcome = sweep_one(path, grid, args, json, out, &header_written);
        // An unreadable trace outranks a refused one.
        if (outcome == JL_EXIT_NOINPUT) {
            status = outcome;
        } else if (status == JL_EXIT_OK) {
            status = outcome;
        }
    }
    out.flush();
    if (!out) {
        complain((args.output.empty() ? std::string("standard output") : args.output) + ": cannot write");
        return JL_EXIT_IOERR;
    }
    return status;
}

}  // namespace

JitterlabCommand add_sweep_command(CLI::App& jitterlab) {
    auto args = std::make_shared<SweepArguments>();
    CLI::App* app = jitterlab.add_subcommand(
        "sweep", "Replay a trace over a grid of buffering times and buffer sizes; one row per setting");
    app->add_option("TRACE", args->trace, "RTP-dump trace to sweep");
    app->add_option("--manifest", args->manifest, "batch: a file with one trace per line (- for standard input)");
    app->add_option("--bt", args->bt, "buffering times in ms: start:stop[:step] and comma lists")
        ->capture_default_str();
    app->add_option("--bs", args->bs, "buffer sizes in slots (1..32767): start:stop[:step] and comma lists")
        ->capture_default_str();
    app->add_option("--format", args->format, "csv (with a header row) or jsonl")
        ->check(CLI::IsMember({"csv", "jsonl"}))
        ->capture_default_str();
    app->add_option("-o,--output", args->output, "write the table to FILE (default: standard output)");
    app->add_option("--jobs", args->jobs, "threads (default: every core)")->check(CLI::PositiveNumber);
    CLI::Option* target = app->add_option("--target", args->target,
                    "late+dropped %: print the recommended setting (the least added delay p95 meeting it) and the "
                    "least buffering time meeting it, per buffer size")
        ->check(CLI::Range(0.0, 100.0));
    app->add_option("--max-delay", args->max_delay,
                    "with --target: the recommended setting's added delay p95 in ms must not exceed this "
                    "(default: no bound); when no setting meets both, says which bound binds")
        ->check(CLI::NonNegativeNumber)
        ->needs(target);
    app->add_flag("--quality", args->quality,
                  "decode every setting and compare with the loss-free decoding (segmental SNR, slots that differ)");
    return {app, [args] { return run_sweep(*args); }};
}
