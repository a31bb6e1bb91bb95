// jitterlab report: replays one trace with one setting and writes the report
// page (headline, timeline, occupancy, speech and audio, optionally the heat
// map of a sweep) as one self-contained HTML file.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "command_files.h"
#include "commands.h"
#include "engine/buffering_time.h"
#include "engine/trace.h"
#include "exit_status.h"
#include "input/rtpdump_stream_note.h"
#include "program_version.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "engine/playout_engine.h"
#include "number_options.h"
#include "report/report_page.h"
#include "report/report_replay.h"
#include "report/sweep_heat_map.h"
#include "sweep/sweep.h"
#include "sweep/sweep_advice.h"
#include "sweep/sweep_grid.h"
#include "sweep/sweep_quality.h"
#include "sweep/trace_fingerprint.h"

namespace {

struct ReportArguments {
    std::string trace;
    double bt_ms = 0;
    int bs = 0;
    std::string output;
    std::string sweep_file;   // a sweep's JSON lines
    std::string sweep_bt;     // or a sweep to run: its buffering times
    std::string sweep_bs;     // and buffer sizes
    double target = 1.0;      // late+dropped % the recommended setting must meet
    double max_delay = ADVICE_NO_DELAY_BOUND;  // and the bound on its added delay p95, in ms
};

void complain(const std::string& text) { std::fprintf(stderr, "jitterlab report: %s\n", text.c_str()); }

// The trace's name in the headline: its file name.
std::string trace_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The heat map the arguments ask for, into *map (none asked: *wanted false).
// Returns JL_EXIT_OK or the exit status of the failure, after its message.
int make_heat_map(const ReportArguments& args, const Trace& trace, bool* wanted, HeatMap* map) {
    *wanted = !args.sweep_file.empty() || !args.sweep_bt.empty();
    if (!*wanted) return JL_EXIT_OK;
    SweepGrid grid;
    std::vector<SweepMetrics> metrics;
    std::string error;
    if (!args.sweep_file.empty()) {
        InputFile input;
        if (auto problem = open_input(args.sweep_file, &input)) {
            complain(*problem);
            return JL_EXIT_NOINPUT;
        }
        InputStreamBuffer buffer(input.file);
        std::istream in(&buffer);
        if (!read_sweep_points(in, trace_name(args.trace), trace_fingerprint(trace), &grid, &metrics, &error)) {
            complain(args.sweep_file + ": " + error);
            return JL_EXIT_DATAERR;
        }
        if (buffer.error() != 0) {
            complain(args.sweep_file + ": cannot read: " + std::strerror(buffer.error()));
            return JL_EXIT_NOINPUT;
        }
    } else {
        if (!parse_buffering_times(args.sweep_bt, &grid.buffering_times_ms, &error)) {
            complain("--sweep-bt: " + error);
            return JL_EXIT_USAGE;
        }
        if (!parse_buffer_sizes(args.sweep_bs, &grid.buffer_sizes, &error)) {
            complain("--sweep-bs: " + error);
            return JL_EXIT_USAGE;
        }
        if (sweep_point_count(grid) > SWEEP_MAX_POINTS) {
            complain("--sweep-bt, --sweep-bs: " + std::to_string(sweep_point_count(grid)) +
                     " points; a sweep takes at most " + std::to_string(SWEEP_MAX_POINTS));
            return JL_EXIT_USAGE;
        }
        if (!sweep_run(trace, grid, SweepOptions{0, false, {}}, &metrics, &error)) {
            complain(args.trace + ": " + error);
            return JL_EXIT_DATAERR;
        }
    }
    *map = sweep_heat_map(grid, metrics, args.target, args.max_delay);
    return JL_EXIT_OK;
}

int run_report(const ReportArguments& args) {
    Trace trace;
    std::string error;
    if (const int status = load_replay_trace(args.trace, &trace, &error); status != JL_EXIT_OK) {
        complain(error);
        return status;
    }
    if (trace.codec != &AMR_NB_CODEC) {  // the page and its WAVs are 8 kHz so far
        complain(args.trace + ": an " + trace.codec->name + " trace; the report takes AMR-NB traces only so far "
                 "(`jitterlab replay` and `jitterlab sweep` take both)");
        return JL_EXIT_DATAERR;
    }
    const SweepSetting setting{args.bt_ms, static_cast<std::uint16_t>(args.bs)};
    if (!sweep_check_trace(trace, &error)) {
        // The span, with the report's own bound.
        complain(args.trace + ": " + error.substr(0, error.find(';')) + "; " + report_too_long_message());
        return JL_EXIT_DATAERR;
    }
    // The figures beyond the counters, as the sweep gives them for this
    // setting; its replay, which decodes nothing, also tells the length of
    // the one to come.
    const SweepMetrics metrics = sweep_point(trace, setting);
    if (static_cast<std::uint32_t>(metrics.counters.frames_for_output) > REPORT_MAX_SLOTS) {
        complain(args.trace + ": " + report_too_long_message());
        return JL_EXIT_DATAERR;
    }
    ReportReplay replay;
    if (!replay_for_report(trace, setting.bt_ms, setting.buffer_slots, &replay, &error)) {
        complain(args.trace + ": " + error);
        return JL_EXIT_DATAERR;
    }
    // The loss-free decoding the sweep's quality measure compares with; its
    // slot i is the timestamp the replay's slot i plays.
    SweepQualityReference loss_free;
    if (!sweep_quality_reference(trace, REPORT_MAX_SLOTS, &loss_free, &error)) {
        complain(args.trace + ": " + error);
        return JL_EXIT_DATAERR;
    }
    ReportPageInput page{};
    page.trace_name = trace_name(args.trace);
    page.tool = std::string("jitterlab ") + JITTERPLAY_VERSION;
    StreamNote note;
    // The note is read again from the file: only a regular file can be (a
    // pipe's page names the stream from the title).
    struct stat st {};
    const bool rereadable = stat(args.trace.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    page.stream_note = rereadable && rtpdump_read_stream_note(args.trace.c_str(), &note) ? &note : nullptr;
    page.bt_ms = args.bt_ms;
    page.trace = &trace;
    page.replay = &replay;
    page.figures = {metrics.concealed_slots, metrics.delay_mean_ms, metrics.delay_p95_ms, metrics.delay_max_ms};
    page.loss_free_speech = &loss_free.samples;
    HeatMap heat_map;
    bool with_heat_map = false;
    if (const int status = make_heat_map(args, trace, &with_heat_map, &heat_map); status != JL_EXIT_OK) return status;
    page.heat_map = with_heat_map ? &heat_map : nullptr;

    std::vector<std::string> inputs{args.trace};
    if (!args.sweep_file.empty()) inputs.push_back(args.sweep_file);
    OutputFile out;
    if (auto problem = out.open(args.output, inputs)) {
        complain(problem->message);
        return output_problem_status(*problem);
    }
    if (!write_report_page(page, out.stream(), &error)) {
        complain(args.trace + ": " + error);
        return JL_EXIT_DATAERR;
    }
    if (auto problem = out.commit()) {
        complain(problem->message);
        return output_problem_status(*problem);
    }
    return JL_EXIT_OK;
}

}  // namespace

JitterlabCommand add_report_command(CLI::App& jitterlab) {
    auto args = std::make_shared<ReportArguments>();
    CLI::App* app = jitterlab.add_subcommand(
        "report", "Replay a trace with one setting and write an offline HTML report of it");
    app->add_option("trace", args->trace, "RTP-dump trace")->required();
    app->add_option("--bt", args->bt_ms, "buffering time in ms, as jitterplay's -bt")
        ->required()
        ->check(number_within(SWEEP_MIN_BT_MS, SWEEP_MAX_BT_MS, "ms"));
    app->add_option("--bs", args->bs, "buffer size in frame slots, as jitterplay's -bs")
        ->required()
        ->check(number_within(1, REPLAY_MAX_SLOTS));
    app->add_option("-o,--output", args->output, "the HTML file to write (- for standard output)")->required();
    CLI::Option* file = app->add_option("--sweep", args->sweep_file,
                                        "a heat map from a sweep's JSON lines (jitterlab sweep --format jsonl)");
    CLI::Option* bt = app->add_option("--sweep-bt", args->sweep_bt,
                                      "a heat map from a sweep run here: its buffering times (as jitterlab sweep --bt)");
    CLI::Option* bs = app->add_option("--sweep-bs", args->sweep_bs, "and its buffer sizes (as jitterlab sweep --bs)");
    bt->needs(bs);
    bs->needs(bt);
    file->excludes(bt)->excludes(bs);
    app->add_option("--target", args->target,
                    "late+dropped % the heat map's recommended setting must meet (default 1)")
        ->check(number_within(0, 100, "%"));
    app->add_option("--max-delay", args->max_delay,
                    "the bound in ms on the added delay p95 of the heat map's recommended setting (default: none)")
        ->check(number_within(0, SWEEP_MAX_BT_MS, "ms"));
    return {app, [args] { return run_report(*args); }};
}
