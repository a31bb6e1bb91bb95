// jitterlab sweep: replays one trace (or every trace of a manifest) over a
// grid of buffering times and buffer sizes and writes one row per setting.
#include <unistd.h>

#include <cinttypes>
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
#include "replay_inputs.h"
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
    StreamSelectionArguments selection;
    bool discard_duplicates = false;
    std::uint64_t capture_memory = CAPTURE_MEMORY_DEFAULT;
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

// Sweeps one stream; a CSV table gets its header before its first row.
TraceOutcome sweep_stream(const ReplayStream& stream, const SweepGrid& grid, const SweepArguments& args, bool json,
                          std::ostream& out, bool* header_written) {
    const std::string name = stream.identity.name();
    if (stream.status != JL_EXIT_OK) return {stream.status, name + ": " + stream.error};
    for (const std::string& warning : replay_stream_warnings(stream))
        std::fprintf(stderr, "jitterlab sweep: %s: %s\n", name.c_str(), warning.c_str());
    std::vector<SweepMetrics> metrics;
    std::string error;
    const SweepOptions options{args.jobs, args.quality, progress_line(name), args.discard_duplicates};
    if (!sweep_run(stream.trace, grid, options, &metrics, &error)) return {JL_EXIT_DATAERR, name + ": " + error};
    const std::string fingerprint = json ? trace_fingerprint(stream.trace) : std::string();
    if (!json && !*header_written) {
        out << sweep_csv_header(args.quality) << '\n';
        *header_written = true;
    }
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const SweepSetting setting = sweep_setting(grid, i);
        out << (json ? sweep_json_line(stream.identity, fingerprint, setting, metrics[i])
                     : sweep_csv_row(setting, metrics[i], stream.identity.codec))
            << '\n';
    }
    out.flush();
    if (args.target >= 0.0) print_recommendations(name, grid, metrics, args.target, args.max_delay);
    return {JL_EXIT_OK, ""};
}

// A failure's message on stderr and, in JSON lines, its error record (the
// error without the name in front: the record names it).
// A message that ends in a list of streams has them listed a line each after
// it on stderr; its record holds the first few after its colon.
void record_failure(const StreamIdentity& identity, const TraceOutcome& outcome, bool json, std::ostream& out,
                    const std::vector<std::string>& listing = {}) {
    complain(outcome.error);
    for (const std::string& line : listing) std::fprintf(stderr, "  %s\n", line.c_str());
    const std::string name = identity.name();
    std::string error = outcome.error;
    if (error.compare(0, name.size() + 2, name + ": ") == 0) error.erase(0, name.size() + 2);
    constexpr std::size_t RECORD_LISTING = 10;  // a record is one line of a sweep file, which fleet bounds
    for (std::size_t k = 0; k < listing.size() && k < RECORD_LISTING; ++k) error += (k == 0 ? " " : "; ") + listing[k];
    if (listing.size() > RECORD_LISTING)
        error += "; and " + std::to_string(listing.size() - RECORD_LISTING) + " more (`jitterlab streams` lists them)";
    if (json) out << sweep_json_error_line(identity, error, outcome.status) << '\n';
    out.flush();
}

// Sweeps every stream of one input (a trace, or a capture's streams), with
// every failure of a stream's own (memory running out included) kept to that
// stream, and a failure of the whole input to the input: its message and, in
// JSON lines, its error record, so that nothing of a batch goes missing.
int sweep_input(const std::string& path, const SweepGrid& grid, const SweepArguments& args,
                const StreamSelection& selection, bool json, std::ostream& out, bool* header_written) {
    int status = JL_EXIT_OK;
    InputFailure failure;
    std::uint64_t skipped = 0;
    bool read = false;
    const auto guarded = [](const std::string& name, const std::function<TraceOutcome()>& work) -> TraceOutcome {
        try {
            return work();
        } catch (const std::bad_alloc&) {
            return {JL_EXIT_NO_MEMORY, name + ": out of memory"};
        } catch (const std::exception& e) {
            return {JL_EXIT_SOFTWARE, name + ": internal error: " + e.what()};
        }
    };
    const TraceOutcome whole = guarded(path, [&]() -> TraceOutcome {
        read = for_each_replay_stream(
            path, selection, args.selection.given(), json ? StreamsWanted::EVERY : StreamsWanted::ONE,
            [&](ReplayStream& stream) {
                const TraceOutcome outcome = guarded(stream.identity.name(), [&] {
                    return sweep_stream(stream, grid, args, json, out, header_written);
                });
                if (outcome.status != JL_EXIT_OK) record_failure(stream.identity, outcome, json, out);
                if (jl_batch_rank(outcome.status) > jl_batch_rank(status)) status = outcome.status;
            },
            &failure, &skipped, args.capture_memory);
        return {JL_EXIT_OK, ""};
    });
    StreamIdentity input;
    (failure.capture ? input.capture : input.trace) = path;
    if (whole.status != JL_EXIT_OK) {
        record_failure(input, whole, json, out);
        return jl_batch_rank(whole.status) > jl_batch_rank(status) ? whole.status : status;
    }
    if (!read) {
        record_failure(input, {failure.status, failure.message}, json, out, failure.listing);
        if (failure.several)
            std::fprintf(stderr, "  (a CSV table is one stream's: --format jsonl sweeps every one of them)\n");
        return failure.status;
    }
    // With a selection, the streams it does not pick are what the user asked to leave out.
    if (skipped != 0 && !args.selection.given())
        std::fprintf(stderr,
                     "jitterlab sweep: %s: %" PRIu64 " streams left out: not AMR, or fewer than %" PRIu64
                     " packets (`jitterlab streams` lists them; --ssrc and the other selection options pick any)\n",
                     path.c_str(), skipped, CAPTURE_MIN_STREAM_PACKETS);
    return status;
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
    StreamSelection selection;
    if (auto bad = selection_of(args.selection, &selection)) {
        complain(*bad);
        return JL_EXIT_USAGE;
    }
    for (const std::string& path : traces) {
        const int outcome = sweep_input(path, grid, args, selection, json, out.stream(), &header_written);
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
    app->add_option("TRACE", args->trace,
                    "RTP-dump trace, or capture (pcap, pcapng) whose AMR streams of " +
                        std::to_string(CAPTURE_MIN_STREAM_PACKETS) +
                        " packets or more are swept (or the streams the selection options pick)");
    app->add_option("--manifest", args->manifest,
                    "batch: a file with one trace or capture per line (- for standard input)");
    add_selection_options(app, &args->selection);
    app->add_option("--bt", args->bt, "buffering times in ms: start:stop[:step] and comma lists")
        ->capture_default_str();
    app->add_option("--bs", args->bs,
                    fmt::format("buffer sizes in slots (1..{}): start:stop[:step] and comma lists", REPLAY_MAX_SLOTS))
        ->capture_default_str();
    app->add_option("--format", args->format, "csv (with a header row) or jsonl")
        ->check(CLI::IsMember({"csv", "jsonl"}))
        ->capture_default_str();
    app->add_option("-o,--output", args->output, "write the table to FILE (default and -: standard output)");
    app->add_option("--jobs", args->jobs, "threads, 1..1024 (default: every core)")->check(whole_number_within(1, 1024));
    CLI::Option* target = app->add_option("--target", args->target,
                    "late+dropped %: print the recommended setting (the least added delay p95 meeting it) and the "
                    "least buffering time meeting it, per buffer size")
        ->check(number_within(0, 100, "%"));
    app->add_option("--max-delay", args->max_delay,
                    "with --target: the recommended setting's added delay p95 in ms must not exceed this "
                    "(default: no bound); when no setting meets both, says which bound binds")
        ->check(number_within(0, SWEEP_MAX_BT_MS, "ms"))
        ->needs(target);
    app->add_flag("--discard-duplicates", args->discard_duplicates,
                  "what if the receiver discarded a frame whose timestamp is already stored or played (jitterplay's "
                  "buffer stores it); records say receiver \"discard-duplicates\"");
    app->add_option("--capture-memory", args->capture_memory,
                    "a capture's packets held at once while its streams wait for their turn (default 256MiB; a "
                    "regular file is read once more for each such group of streams; 0: one stream at a time)")
        ->check(size_text())
        ->transform(CLI::AsSizeValue(false));
    app->add_flag("--quality", args->quality,
                  "decode every setting and compare with the loss-free decoding (segmental SNR, slots that differ)");
    return {app, [args] { return run_sweep(*args); }};
}
