// jitterlab fleet: many calls' sweeps (JSON lines) summarised: the setting
// that serves enough of the calls with the least added delay, what the calls
// need, the Pareto front, the worst calls; optionally as an offline page.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <istream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "command_files.h"
#include "commands.h"
#include "exit_status.h"
#include "files/file_identity.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "fleet/fleet.h"
#include "fleet/fleet_format.h"
#include "fleet/fleet_page.h"
#include "number_options.h"
#include "options/number_text.h"
#include "sweep/sweep_grid.h"

namespace {

// The numeric options are written straight into options, which then goes unchanged to the fleet
// and to each of the writers.
struct FleetArguments {
    std::vector<std::string> inputs;
    FleetOptions options;
    std::string format = "text";
    std::string page;
};

void complain(const std::string& text) { std::fprintf(stderr, "jitterlab fleet: %s\n", text.c_str()); }

// Whether path is where the summary goes: "-", or a name of standard output
// when that is a file or a pipe (a terminal may take both).
bool is_summary_output(const std::string& path) {
    // If fstat fails, as with a closed standard output, the answer is no. S_ISCHR is true of every
    // character device, so /dev/null is let through just as a terminal is.
    struct stat st {};
    if (path == "-") return true;
    return fstat(STDOUT_FILENO, &st) == 0 && !S_ISCHR(st.st_mode) && names_open_descriptor(path.c_str(), STDOUT_FILENO);
}

// Order matters: page opened, all inputs read, summary printed, page committed. Any failure before
// the commit returns without it.
int run_fleet(const FleetArguments& args) {
    // The page after the summary in one stream would be neither.
    if (!args.page.empty() && is_summary_output(args.page)) {
        complain("-o " + args.page + ": standard output carries the summary; give the page a file of its own");
        return JL_EXIT_USAGE;
    }
    // The page's output opened before the inputs are read: one that is an
    // input or cannot be created is refused before any summary.
    OutputFile page_file;
    if (!args.page.empty()) {
        if (auto problem = page_file.open(args.page, args.inputs)) {
            complain(problem->message);
            return output_problem_status(*problem);
        }
    }
    auto fleet = fleet_create(args.options);
    std::string error;
    // All inputs feed the same fleet, so calls are compared across files. The first input that
    // fails ends the run with no summary, rather than one drawn from part of the calls.
    for (const std::string& input : args.inputs) {
        InputFile file;
        if (auto problem = open_input(input, &file)) {
            complain(*problem);
            return JL_EXIT_NOINPUT;
        }
        InputStreamBuffer buffer(file.file);
        std::istream in(&buffer);
        const std::string shown = input == "-" ? std::string("standard input") : input;
        if (!fleet_read(fleet.get(), in, shown, &error)) {
            complain(error);
            return JL_EXIT_DATAERR;
        }
        // A read error looks like the end of the file to an istream, so fleet_read can succeed on
        // input that was cut off. The buffer remembers the error, and without this check the calls
        // read so far would pass for the whole file.
        if (buffer.error() != 0) {
            complain(shown + ": cannot read: " + std::strerror(buffer.error()));
            return JL_EXIT_NOINPUT;
        }
    }
    FleetResult result;
    if (!fleet_finish(fleet.get(), &result, &error)) {
        complain(error);
        // result is used although fleet_finish failed: its error records may show why no summary
        // could be made.
        for (const FleetErrorRecord& e : result.errors) {
            complain("  " + e.identity + ": " + e.error + " (" + fleet_place_text(e.place) + ")");
        }
        return JL_EXIT_DATAERR;
    }
    // The summary is composed in memory first, so an exception while formatting leaves nothing
    // half printed.
    std::ostringstream summary;
    if (args.format == "json") {
        // The replace handler puts U+FFFD where a string is not valid UTF-8; the library's default
        // would throw, and one odd name would cost the whole summary.
        summary << fleet_json(result, args.options).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                << "\n";
    } else {
        write_fleet_text(result, args.options, summary);
    }
    std::cout << summary.str();
    // A full disk or closed pipe may show up only when the buffer is flushed, so the stream's
    // state is tested afterwards. Failing here also keeps the page from being committed.
    std::cout.flush();
    if (!std::cout) {
        complain("standard output: cannot write");
        return JL_EXIT_IOERR;
    }
    if (!args.page.empty()) {
        // Written through the one output writer: a regular file replaced only once whole.
        write_fleet_page(result, args.options, page_file.stream());
        if (auto problem = page_file.commit()) {
            complain(problem->message);
            return output_problem_status(*problem);
        }
    }
    // Checked last on purpose: error records change the exit status, but the summary and the page
    // have been written by then.
    if (result.error_records != 0) {
        complain(result.error_records == 1
                     ? std::string("1 error record: its call is not in the summary (listed in it)")
                     : fmt::format("{} error records: their calls are not in the summary (listed in it)",
                                   result.error_records));
        return JL_EXIT_DATAERR;
    }
    return JL_EXIT_OK;
}

}  // namespace

JitterlabCommand add_fleet_command(CLI::App& jitterlab) {
    auto args = std::make_shared<FleetArguments>();
    CLI::App* app = jitterlab.add_subcommand(
        "fleet", "Summarise the sweeps of many calls: the setting that serves enough of them with the least delay");
    app->add_option("RESULTS", args->inputs,
                    "JSON lines of jitterlab sweep --format jsonl, one file or many (the parts of a cluster run), "
                    "- for standard input; every call swept over one grid, and once (a capture's stream or the trace "
                    "extracted from it, not both: their trace_fingerprint is equal)")
        ->required();
    // "default 1" here, like "default 95" below, is typed by hand while the value comes from
    // FleetOptions, so a change there needs the same change in these texts.
    app->add_option("--target", args->options.target_percent,
                    "late+dropped % a call may have to count as served (default 1)")
        ->check(number_within(0, 100, "%"));
    app->add_option("--calls", args->options.calls_percent,
                    "% of the calls the recommended setting must serve (default 95)")
        ->check(number_within(0, 100, "%"));
    app->add_option("--max-delay", args->options.max_delay_ms,
                    "bound in ms on the recommended setting's added delay: the 95th percentile over the calls of "
                    "each call's delay_p95_ms (default: none)")
        ->check(number_within(0, SWEEP_MAX_BT_MS, "ms"));
    app->add_option("--format", args->format, "text or json, on standard output")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    // The ban on standard output is enforced in run_fleet, because it depends on what the
    // descriptor is when the command runs.
    app->add_option("-o,--output", args->page,
                    "also write the fleet page, one offline HTML file: the calls' least buffering time, the share "
                    "of calls served over the settings, the Pareto front, the worst calls (not standard output, which "
                    "carries the summary)");
    // main appends the table of statuses to any footer that lacks "Exit status:" with the colon.
    // This text has no colon there, so it still gets the table; adding one would lose it.
    app->footer("Exit status 65 also when the input holds error records (calls the sweep could not read): the "
                "summary is written without them and lists them.");
    return {app, [args] { return run_fleet(*args); }};
}
