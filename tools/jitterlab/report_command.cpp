// jitterlab report: replays one trace with one setting and writes the report
// page (headline, timeline, occupancy, speech and audio, optionally the heat
// map of a sweep) as one self-contained HTML file.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "engine/buffering_time.h"
#include "engine/trace.h"
#include "exit_status.h"
#include "report/report_page.h"
#include "report/report_replay.h"
#include "sweep/sweep.h"
#include "sweep/sweep_quality.h"

namespace {

struct ReportArguments {
    std::string trace;
    double bt_ms = 0;
    int bs = 0;
    std::string output;
};

void complain(const std::string& text) { std::fprintf(stderr, "jitterlab report: %s\n", text.c_str()); }

// The trace's name in the headline: its file name.
std::string trace_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int run_report(const ReportArguments& args) {
    Trace trace;
    std::string error;
    if (!trace_load(args.trace.c_str(), &trace, &error)) {
        complain(args.trace + ": " + error);
        return JL_EXIT_NOINPUT;
    }
    const SweepSetting setting{args.bt_ms, buffering_time_from_ms(args.bt_ms), static_cast<std::uint16_t>(args.bs)};
    ReportReplay replay;
    if (!replay_for_report(trace, setting.buffering_time, setting.buffer_slots, &replay, &error)) {
        complain(args.trace + ": " + error);
        return JL_EXIT_DATAERR;
    }
    // The loss-free decoding the sweep's quality measure compares with; its
    // slot i is the timestamp the replay's slot i plays.
    SweepQualityReference loss_free;
    if (!sweep_check_trace(trace, &error) || !sweep_quality_reference(trace, &loss_free, &error)) {
        complain(args.trace + ": " + error);
        return JL_EXIT_DATAERR;
    }
    // The figures beyond the counters, as the sweep gives them for this setting.
    const SweepMetrics metrics = sweep_point(trace, setting);
    ReportPageInput page{};
    page.trace_name = trace_name(args.trace);
    page.bt_ms = args.bt_ms;
    page.trace = &trace;
    page.replay = &replay;
    page.figures = {metrics.concealed_slots, metrics.delay_mean_ms, metrics.delay_p95_ms, metrics.delay_max_ms};
    page.loss_free_speech = &loss_free.samples;
    page.heat_map = nullptr;

    std::ofstream out(args.output, std::ios::binary | std::ios::trunc);
    if (!out) {
        complain("cannot create " + args.output);
        return JL_EXIT_CANTCREAT;
    }
    if (!write_report_page(page, out, &error)) {
        complain(error);
        return JL_EXIT_DATAERR;
    }
    out.close();
    if (!out) {
        complain("cannot write " + args.output + " whole");
        return JL_EXIT_IOERR;
    }
    return JL_EXIT_OK;
}

}  // namespace

JitterlabCommand add_report_command(CLI::App& jitterlab) {
    auto args = std::make_shared<ReportArguments>();
    CLI::App* app = jitterlab.add_subcommand(
        "report", "Replay a trace with one setting and write an offline HTML report of it");
    app->add_option("trace", args->trace, "RTP-dump trace")->required();
    app->add_option("--bt", args->bt_ms, "buffering time in ms, as jitterplay's -bt")->required();
    app->add_option("--bs", args->bs, "buffer size in frame slots, as jitterplay's -bs")
        ->required()
        ->check(CLI::Range(1, 32767));
    app->add_option("-o,--output", args->output, "the HTML file to write")->required();
    return {app, [args] { return run_report(*args); }};
}
