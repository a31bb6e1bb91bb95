// jitterlab sweep: replays one trace (or every trace of a manifest) over a
// grid of buffering times and buffer sizes and writes one row per setting.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "command_files.h"
#include "commands.h"
#include "engine/trace.h"
#include "exit_status.h"
#include "files/input_file.h"
#include "files/line_reader.h"
#include "files/output_file.h"
#include "number_options.h"
#include "sweep/sweep.h"
#include "sweep/sweep_advice.h"
#include "sweep/sweep_format.h"
#include "sweep/sweep_grid.h"
#include "sweep/trace_fingerprint.h"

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

// What one trace gave: its status and, when it failed, why.
struct TraceOutcome {
    int status;
    std::string error;
};

// Sweeps one trace; a CSV table gets its header before its first row.
TraceOutcome sweep_one(const std::string& path, const SweepGrid& grid, const SweepArguments& args, bool json,
                       std::ostream& out, bool* header_written) {
    Trace trace;
    std::string error;
    if (const int status = load_replay_trace(path, &trace, &error); status != JL_EXIT_OK) return {status, error};
    std::vector<SweepMetrics> metrics;
    const SweepOptions options{args.jobs, args.quality, progress_line(path)};
    if (!sweep_run(trace, grid, options, &metrics, &error)) return {JL_EXIT_DATAERR, path + ": " + error};
    const std::string fingerprint = json ? trace_fingerprint(trace) : std::string();
    if (!json && !*header_written) {
        out << sweep_csv_header(args.quality) << '\n';
        *header_written = true;
    }
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const SweepSetting setting = sweep_setting(grid, i);
        out << (json ? sweep_json_line(path, fingerprint, trace.codec->name, setting, metrics[i]) : sweep_csv_row(setting, metrics[i]))
            << '\n';
    }
    out.flush();
    if (args.target >= 0.0) print_recommendations(path, grid, metrics, args.target, args.max_delay);
    return {JL_EXIT_OK, ""};
}

// The same, with every failure of the trace's own (memory running out
// included) kept to that trace: its message and, in JSON lines, its error
// record, so that no trace of a batch goes missing.
int sweep_or_record(const std::string& path, const SweepGrid& grid, const SweepArguments& args, bool json,
                    std::ostream& out, bool* header_written) {
    TraceOutcome outcome;
    try {
        outcome = sweep_one(path, grid, args, json, out, header_written);
    } catch (const std::bad_alloc&) {
        outcome = {JL_EXIT_NO_MEMORY, path + ": out of memory"};
    } catch (const std::exception& e) {
        outcome = {JL_EXIT_SOFTWARE, path + ": internal error: " + e.what()};
    }
    if (outcome.status == JL_EXIT_OK) return JL_EXIT_OK;
    complain(outcome.error);
    // The record's error without the trace's name in front: the record names it.
    std::string error = outcome.error;
    if (error.compare(0, path.size() + 2, path + ": ") == 0) error.erase(0, path.size() + 2);
    if (json) out << sweep_json_error_line(path, error, outcome.status) << '\n';
    out.flush();
    return outcome.status;
}

// Bounds of a manifest: one path a line.
constexpr LineBounds MANIFEST_BOUNDS{2 * PATH_MAX, 10000000, std::uint64_t{1} << 30};

// The traces of a manifest: one path a line; blank lines and lines starting
// with # are skipped, spaces around a path are not part of it. JL_EXIT_OK or
// the status of the failure, after its message.
int read_manifest(const std::string& path, std::vector<std::string>* traces) {
    InputFile input;
    if (auto error = open_input(path, &input)) {
        complain(*error + " (the manifest)");
        return JL_EXIT_NOINPUT;
    }
    InputStreamBuffer buffer(input.file);
    std::istream in(&buffer);
    LineReader lines(in, MANIFEST_BOUNDS);
    std::string line;
    LineRead got;
    while ((got = lines.next(&line)) == LineRead::LINE) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::size_t last = line.find_last_not_of(" \t\r");
        traces->push_back(line.substr(first, last - first + 1));
    }
    const std::string shown = path == "-" ? std::string("standard input") : path;
    if (got != LineRead::END) {
        complain(shown + ": " + lines.problem(got) + "; a manifest holds one trace path a line");
        return JL_EXIT_DATAERR;
    }
    if (buffer.error() != 0) {
        complain(shown + ": cannot read the manifest: " + std::strerror(buffer.error()));
        return JL_EXIT_NOINPUT;
    }
    return JL_EXIT_OK;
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
    const bool batch = !args.manifest.empty();
    if (batch && !json) {
        complain("--format csv: a batch (--manifest) writes JSON lines; give --format jsonl");
        return JL_EXIT_USAGE;
    }

    std::vector<std::string> traces{args.trace};
    std::vector<std::string> inputs{args.trace};
    if (batch) {
        traces.clear();
        if (const int status = read_manifest(args.manifest, &traces); status != JL_EXIT_OK) return status;
        inputs = traces;
        inputs.push_back(args.manifest);
    }

    OutputFile out;
    if (auto problem = out.open(args.output.empty() ? std::string("-") : args.output, inputs)) {
        complain(problem->message);
        return output_problem_status(*problem);
    }
    int status = JL_EXIT_OK;
    bool header_written = false;
    for (const std::string& path : traces) {
        const int outcome = sweep_or_record(path, grid, args, json, out.stream(), &header_written);
        if (jl_batch_rank(outcome) > jl_batch_rank(status)) status = outcome;
    }
    // A batch's output holds every trace, its error records too; a single
    // trace that fails leaves an existing output as it was.
    if (!batch && status != JL_EXIT_OK) {
        out.discard();
        return status;
    }
    if (auto problem = out.commit()) {
        complain(problem->message);
        return output_problem_status(*problem);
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
    app->add_option("--bs", args->bs,
                    fmt::format("buffer sizes in slots (1..{}): start:stop[:step] and comma lists", REPLAY_MAX_SLOTS))
        ->capture_default_str();
    app->add_option("--format", args->format, "csv (with a header row) or jsonl")
        ->check(CLI::IsMember({"csv", "jsonl"}))
        ->capture_default_str();
    app->add_option("-o,--output", args->output, "write the table to FILE (default and -: standard output)");
    app->add_option("--jobs", args->jobs, "threads, 1..1024 (default: every core)")->check(number_within(1, 1024));
    CLI::Option* target = app->add_option("--target", args->target,
                    "late+dropped %: print the recommended setting (the least added delay p95 meeting it) and the "
                    "least buffering time meeting it, per buffer size")
        ->check(number_within(0, 100, "%"));
    app->add_option("--max-delay", args->max_delay,
                    "with --target: the recommended setting's added delay p95 in ms must not exceed this "
                    "(default: no bound); when no setting meets both, says which bound binds")
        ->check(number_within(0, SWEEP_MAX_BT_MS, "ms"))
        ->needs(target);
    app->add_flag("--quality", args->quality,
                  "decode every setting and compare with the loss-free decoding (segmental SNR, slots that differ)");
    return {app, [args] { return run_sweep(*args); }};
}
