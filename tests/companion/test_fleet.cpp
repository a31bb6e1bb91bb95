// jitterlab fleet: the figures of a small table of calls against an
// independent computation, read as one file, as parts and from standard
// input; the delay sketch's quantiles against exact ones; bad input refused
// with its file and line; error records counted and listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fleet/delay_sketch.h"
#include "fleet/fleet.h"
#include "companion/fleet_calls.h"
#include "program_run.h"

using fleet_calls::CallTable;
using fleet_calls::random_calls;

namespace {

// Adjacent string literals are joined by the compiler, so JP_BINARY_DIR has to be defined as a
// quoted string. The fleet tests run the built program at this path and judge it by its exit
// status, standard output and standard error.
const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";

// Exact quantile to hold the sketch against: the value at rank ceil(share * n), counted from 1, in
// a sorted copy. For 41 values and share 0.95 the product is 38.95, so the rank is 39 and the
// index 38. The 1e-9 keeps a product that rounding leaves a hair above a whole number from moving
// up one rank, and the lower limit of 1 keeps the index from going below zero. The values must not
// be empty, and the share must not exceed 1.
double nearest_rank(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size()) - 1e-9));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

// The files of a test go into dir_, and the program is given the same directory, so tests can pass
// bare names such as in.jsonl and expect those names back in messages.
class Fleet : public program_run::WorkDirTest {
protected:
    // Replaces a file of the same name, which the loop over bad inputs relies on. Binary mode
    // keeps the line ends as given on every platform. The full path is returned for use outside
    // the argument list, as for standard input.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return path;
    }
    // Puts the subcommand before the arguments. The vector is taken by value, so the caller's own
    // list stays as it was.
    program_run::Captured fleet(std::vector<std::string> args, const std::string& stdin_path = "") {
        args.insert(args.begin(), "fleet");
        return program_run::run_program(JITTERLAB, dir_, args, stdin_path);
    }
};

TEST_F(Fleet, FiguresOfATableOfCallsEqualAnIndependentComputation) {
    // With 41 calls no whole number of them makes exactly 80 %: 32 calls are 78.05 % and 33 are
    // 80.49 %, so a setting needs 33 to qualify.
    const std::size_t calls = 41;
    const CallTable table = random_calls(calls, 5);
    const double target = 1.0, calls_percent = 80.0;
    const std::string whole = write("all.jsonl", table.lines(0, calls));
    // The ranges are half open: 0 to 17 and 17 to 41 together hold each call once, and no call is
    // split between two files.
    write("part-0.jsonl", table.lines(0, 17));
    write("part-1.jsonl", "");
    write("part-2.jsonl", table.lines(17, calls));
    const std::vector<std::string> options = {"--target", "1", "--calls", "80", "--format", "json"};
    std::vector<std::string> args = {"all.jsonl"};
    args.insert(args.end(), options.begin(), options.end());
    const program_run::Captured one = fleet(args);
    ASSERT_EQ(one.status, 0) << one.err;
    const nlohmann::json j = nlohmann::json::parse(one.out);

    EXPECT_EQ(j["calls"], calls);
    EXPECT_EQ(j["point_records"], calls * table.settings());
    EXPECT_EQ(j["grid"]["bt_ms"], nlohmann::json(table.bts)) << "ascending, as given";
    ASSERT_EQ(j["settings"].size(), table.settings());
    // Settings run through the buffering times in the outer order and the sizes in the inner one.
    // With three sizes, setting 7 has the buffering time at index 7 / 3 = 2 and the size at index
    // 7 % 3 = 1.
    for (std::size_t i = 0; i < table.settings(); ++i) {
        SCOPED_TRACE("setting " + std::to_string(i));
        std::size_t meeting = 0;
        double sum = 0;
        std::vector<double> delays;
        for (std::size_t c = 0; c < calls; ++c) {
            // A loss equal to the target counts as meeting it; the comparison adds 0 or 1.
            meeting += table.loss[c][i] <= target;
            sum += table.delay[c][i];
            delays.push_back(table.delay[c][i]);
        }
        const nlohmann::json& s = j["settings"][i];
        EXPECT_EQ(s["bt_ms"], table.bts[i / table.sizes.size()]);
        EXPECT_EQ(s["bs"], table.sizes[i % table.sizes.size()]);
        EXPECT_EQ(s["calls_meeting"], meeting);
        EXPECT_DOUBLE_EQ(s["calls_meeting_percent"].get<double>(), 100.0 * meeting / calls);
        // The mean gets a small tolerance because the program may add the delays in another order
        // or manner, which changes the last digits.
        EXPECT_NEAR(s["delay_mean_ms"].get<double>(), sum / calls, 1e-9);
        const double p95 = nearest_rank(delays, 0.95);
        // The program's p95 is an estimate, so it may be off by the sketch's relative error. The
        // added 1e-9 leaves some room when the exact value is zero.
        EXPECT_NEAR(s["delay_p95_ms"].get<double>(), p95, std::fabs(p95) * DELAY_SKETCH_RELATIVE_ERROR + 1e-9);
    }
    // Per call the least buffering time at which some size meets the target.
    std::vector<std::size_t> need(table.bts.size(), 0);
    std::size_t never = 0;
    for (std::size_t c = 0; c < calls; ++c) {
        // One past the last index stands for "met at no buffering time". Such a call is counted in
        // never and left out of need, whose entries would otherwise be overrun.
        std::size_t least = table.bts.size();
        for (std::size_t i = 0; i < table.settings(); ++i) {
            // Dividing by the number of sizes drops the size and leaves the index of the buffering
            // time, so one size that meets the target is enough.
            if (table.loss[c][i] <= target) least = std::min(least, i / table.sizes.size());
        }
        if (least == table.bts.size()) ++never;
        else ++need[least];
    }
    EXPECT_EQ(j["calls_never_meeting"], never);
    std::size_t cumulative = 0;
    for (std::size_t b = 0; b < table.bts.size(); ++b) {
        // The running count ends at calls minus never, so the last percentage stays below 100
        // whenever some call meets the target nowhere.
        cumulative += need[b];
        EXPECT_EQ(j["least_bt_cdf"][b]["calls"], need[b]);
        EXPECT_DOUBLE_EQ(j["least_bt_cdf"][b]["cumulative_percent"].get<double>(), 100.0 * cumulative / calls);
    }
    // The recommendation: of the settings serving enough calls, the least p95 delay.
    int best = -1;
    // The choice is rebuilt from the program's own figures, checked above, and not from the exact
    // quantiles: two settings with close delays could rank differently under the sketch's error.
    // The strict comparison keeps the earlier setting on a tie, that is the lower buffering time
    // and then the earlier size.
    for (std::size_t i = 0; i < table.settings(); ++i) {
        const nlohmann::json& s = j["settings"][i];
        if (s["calls_meeting_percent"].get<double>() < calls_percent) continue;
        if (best < 0 || s["delay_p95_ms"].get<double>() < j["settings"][best]["delay_p95_ms"].get<double>()) {
            best = static_cast<int>(i);
        }
    }
    // Stops the test here if nothing qualified, since best is used as an index below and -1 would
    // be no valid one.
    ASSERT_GE(best, 0) << "the table is made so that some setting serves 80 %";
    EXPECT_EQ(j["recommendation"]["outcome"], "met");
    EXPECT_EQ(j["recommendation"]["bt_ms"], j["settings"][best]["bt_ms"]);
    EXPECT_EQ(j["recommendation"]["bs"], j["settings"][best]["bs"]);
    // The worst call first: one that meets the target nowhere, with the most loss left.
    if (never > 0) {
        double most = 0;
        std::size_t worst = 0;
        for (std::size_t c = 0; c < calls; ++c) {
            // The least loss over all settings is what remains of a call's loss at its best
            // setting. Above the target, it means that the call meets the target nowhere; among
            // equals the first call is kept.
            const double least = *std::min_element(table.loss[c].begin(), table.loss[c].end());
            if (least > target && least > most) {
                most = least;
                worst = c;
            }
        }
        EXPECT_EQ(j["worst_calls"][0]["call"]["trace"], "calls/call" + std::to_string(worst) + ".rtpdump");
        EXPECT_EQ(j["worst_calls"][0]["meets_target"], false);
    }

    // The parts (one of them empty) and standard input give the same figures.
    args = {"part-0.jsonl", "part-1.jsonl", "part-2.jsonl"};
    args.insert(args.end(), options.begin(), options.end());
    const program_run::Captured parts = fleet(args);
    ASSERT_EQ(parts.status, 0) << parts.err;
    const nlohmann::json p = nlohmann::json::parse(parts.out);
    // Whole JSON values are compared without tolerance, so the means and p95 delays must come out
    // identical however the calls are divided among files.
    EXPECT_EQ(p["settings"], j["settings"]);
    EXPECT_EQ(p["recommendation"], j["recommendation"]);
    // An empty file beside others that hold records is no error: the status stays 0 and the file
    // is named here. An empty file as the sole input is refused, as the bad input cases show.
    EXPECT_EQ(p["files_without_records"], nlohmann::json::array({"part-1.jsonl"}));
    args = {"-"};
    args.insert(args.end(), options.begin(), options.end());
    // The argument "-" selects standard input, which is fed from the file holding the whole table.
    const program_run::Captured piped = fleet(args, whole);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(nlohmann::json::parse(piped.out)["settings"], j["settings"]);

    // The text: the recommendation, the front, the worst calls.
    const program_run::Captured text = fleet({"all.jsonl", "--target", "1", "--calls", "80"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("recommended: " + j["recommendation"]["text"].get<std::string>()), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Pareto front"), std::string::npos);
    EXPECT_NE(text.out.find("<- recommended"), std::string::npos);
}

// A delay bound below what serves enough calls: the delay bound binds.
TEST_F(Fleet, DelayBoundThatNoSettingServingEnoughCallsMeets) {
    // No setting can satisfy both demands here, yet the run succeeds with status 0: having no
    // recommendation is a result, told by the outcome and the absent bt_ms, not a failure.
    const CallTable table = random_calls(30, 9);
    write("all.jsonl", table.lines(0, 30));
    const program_run::Captured outcome =
        fleet({"all.jsonl", "--calls", "50", "--max-delay", "1", "--format", "json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::json j = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(j["recommendation"]["outcome"], "delay_bound");
    EXPECT_FALSE(j["recommendation"].contains("bt_ms"));
    EXPECT_NE(j["recommendation"]["text"].get<std::string>().find("the delay bound binds"), std::string::npos);
}

TEST(DelaySketch, QuantilesWithinTheRelativeErrorOfTheExactOnes) {
    std::mt19937 random(3);
    for (int round = 0; round < 20; ++round) {
        DelaySketch sketch;
        std::vector<double> values;
        // Between 1 and 3000 values, so that small rounds also test the lowest ranks: up to 100
        // values, share 0.01 means the smallest value.
        const int n = 1 + static_cast<int>(random() % 3000);
        for (int k = 0; k < n; ++k) {
            // Negative, zero, sub-millisecond and long delays, on the 1/8 ms grid.
            const double v = static_cast<double>(static_cast<int>(random() % 80000) - 8000) / 8.0 *
                             (random() % 10 == 0 ? 100.0 : 1.0);
            // The plain values run from -1000 to 8999.875 ms; about one in ten is multiplied by
            // 100, which stretches the range to between -100000 and 899987.5 ms.
            values.push_back(v);
            delay_sketch_add(&sketch, v);
        }
        for (const double share : {0.01, 0.5, 0.95, 1.0}) {
            const double exact = nearest_rank(values, share);
            // The tolerance has no absolute part, so where the exact quantile is 0 the sketch must
            // return exactly 0.
            EXPECT_NEAR(delay_sketch_quantile(sketch, share), exact, std::fabs(exact) * DELAY_SKETCH_RELATIVE_ERROR)
                << "round " << round << " share " << share;
        }
    }
    // A sketch without values answers 0 for a quantile.
    EXPECT_EQ(delay_sketch_quantile(DelaySketch{}, 0.95), 0.0);
}

// Bad input: refused with the file and line to blame (status 65), or, for
// error records, the summary without them and every one listed (status 65).
TEST_F(Fleet, BadInputIsRefusedNamingTheFileAndLine) {
    // Three calls with n settings each give 3n good lines. Setting k of call c, both from 0, is at
    // index c * n + k of the vector and at that index plus 1 in the file; the expected messages
    // below follow from this.
    const CallTable table = random_calls(3, 1);
    const std::string good = table.lines(0, 3);
    const std::size_t per_call = table.settings();
    std::vector<std::string> good_lines;
    std::istringstream split(good);
    // getline drops the line end, so it is put back to let the lines be joined again unchanged.
    for (std::string line; std::getline(split, line);) good_lines.push_back(line + "\n");
    const auto join = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l;
        return text;
    };
    std::vector<std::string> other_grid = good_lines;
    nlohmann::json moved = nlohmann::json::parse(other_grid[per_call + 1]);
    moved["bt_ms"] = 55;
    other_grid[per_call + 1] = moved.dump() + "\n";
    std::vector<std::string> twice = good_lines;
    // Overwrites the third setting of call 1 with the second. The number of lines stays the same,
    // so a count of settings alone would not reveal the repetition.
    twice[per_call + 2] = twice[per_call + 1];
    std::vector<std::string> short_call = good_lines;
    // Removes the fourth setting of call 1. The gap has no line of its own, so the message points
    // to the call's first line, n + 1.
    short_call.erase(short_call.begin() + static_cast<long>(per_call) + 3);
    std::vector<std::string> other_version = good_lines;
    nlohmann::json old = nlohmann::json::parse(other_version[2 * per_call]);
    old["schema_version"] = SWEEP_SCHEMA_VERSION + 1;
    other_version[2 * per_call] = old.dump() + "\n";
    std::vector<std::string> other_receiver = good_lines;
    nlohmann::json discarding = nlohmann::json::parse(other_receiver[per_call]);
    discarding["receiver"] = "discard-duplicates";
    other_receiver[per_call] = discarding.dump() + "\n";
    std::vector<std::string> unknown_receiver = good_lines;
    nlohmann::json unknown = nlohmann::json::parse(unknown_receiver[0]);
    // A number where a name belongs, placed on the very first line, so no earlier record is there
    // to disagree with.
    unknown["receiver"] = 7;
    unknown_receiver[0] = unknown.dump() + "\n";
    std::vector<std::string> again = good_lines;
    again.insert(again.end(), good_lines.begin(), good_lines.begin() + static_cast<long>(per_call));
    // Call 0 again under another name (a capture's stream beside its extracted trace).
    std::vector<std::string> renamed = good_lines;
    // Only the trace name changes, so the repetition has to be recognised from what else the
    // records hold.
    for (std::size_t k = 0; k < per_call; ++k) {
        nlohmann::json copy = nlohmann::json::parse(good_lines[k]);
        copy["trace"] = "calls/copy0.rtpdump";
        renamed.push_back(copy.dump() + "\n");
    }

    struct Case {
        const char* what;
        std::string text;
        int status;
        std::string message;  // part of standard error
    };
    const std::size_t n = per_call;
    const Case cases[] = {
        {"another grid", join(other_grid), 65,
         "in.jsonl:" + std::to_string(n + 2) + ": the setting bt 55 ms, bs 8 is not in the grid of the first call (in.jsonl:1)"},
        {"a setting twice", join(twice), 65, "in.jsonl:" + std::to_string(n + 3) + ": {\"trace\":\"calls/call1.rtpdump\"} holds the setting bt -20 ms, bs 8 twice"},
        {"a call short of settings", join(short_call), 65,
         "in.jsonl:" + std::to_string(n + 1) + ": {\"trace\":\"calls/call1.rtpdump\"} has " + std::to_string(n - 1) + " of the grid's " + std::to_string(n) + " settings"},
        {"another schema version", join(other_version), 65,
         "in.jsonl:" + std::to_string(2 * n + 1) + ": schema version " + std::to_string(SWEEP_SCHEMA_VERSION + 1)},
        {"another receiver", join(other_receiver), 65,
         "in.jsonl:" + std::to_string(n + 1) + ": a point of the receiver discard-duplicates, while in.jsonl:1 holds "
         "one of jitterplay"},
        {"a receiver no sweep names", join(unknown_receiver), 65, "in.jsonl:1: receiver 7 is not one jitterlab sweep names"},
        {"a call again after others", join(again), 65, "in.jsonl:" + std::to_string(3 * n + 1) + ": the points of {\"trace\":\"calls/call0.rtpdump\"} come again"},
        {"a call again under another name", join(renamed), 65,
         "in.jsonl:" + std::to_string(3 * n + 1) + ": the points of {\"trace\":\"calls/copy0.rtpdump\"} are of the same "
         "trace as those of the call at in.jsonl:1"},
        {"not JSON", good + "trace,bt_ms\n", 65, "in.jsonl:" + std::to_string(3 * n + 1) + ": not a JSON object (fleet reads the JSON lines of jitterlab sweep --format jsonl, not its CSV)"},
        {"not a sweep point", good + "{\"schema_version\":" + std::to_string(SWEEP_SCHEMA_VERSION) + ",\"trace\":\"x\"}\n", 65,
         "in.jsonl:" + std::to_string(3 * n + 1) + ": not a point of jitterlab sweep"},
        {"empty", "", 65, "the input holds no sweep records"},
        {"error records only", "{\"schema_version\":" + std::to_string(SWEEP_SCHEMA_VERSION) + ",\"trace\":\"gone.rtpdump\",\"error\":\"cannot open\"}\n",
         65, "gone.rtpdump\"}: cannot open (in.jsonl:1)"},
    };
    // Each case overwrites the same in.jsonl, because the expected messages carry that name. The
    // last case, with error records only, is what the file still holds for the checks after the
    // loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("in.jsonl", c.text);
        const program_run::Captured outcome = fleet({"in.jsonl"});
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // Each case in the table expects status 65, so the name decides: only the case made of
        // error records is exempt from the demand for an empty standard output.
        if (c.status != 0 && std::string(c.what) != "error records only") {
            EXPECT_EQ(outcome.out, "") << "no summary";
        }
    }
    // The statuses tell the causes apart: 66 for an input that cannot be opened, 65 for bad
    // contents and 64 for a command line that is refused.
    EXPECT_EQ(fleet({"absent.jsonl"}).status, 66);
    // The page cannot share standard output with the summary, nor be an input.
    const program_run::Captured page_out = fleet({"in.jsonl", "-o", "-"});
    EXPECT_EQ(page_out.status, 64);
    EXPECT_EQ(page_out.out, "");
    EXPECT_NE(page_out.err.find("-o -: standard output carries the summary"), std::string::npos) << page_out.err;
    // A page that is an input is refused before any summary, the input left whole.
    const std::string input = program_run::read_file(dir_ + "/in.jsonl");
    const program_run::Captured page_in = fleet({"in.jsonl", "-o", "in.jsonl"});
    EXPECT_EQ(page_in.status, 64);
    EXPECT_EQ(page_in.out, "");
    EXPECT_EQ(program_run::read_file(dir_ + "/in.jsonl"), input);

    // Error records beside good points: the summary of the good ones, the
    // error records counted and listed, status 65.
    const std::string error_line = "{\"schema_version\":" + std::to_string(SWEEP_SCHEMA_VERSION) +
                                   ",\"trace\":\"gone.rtpdump\",\"error\":\"cannot open\"}\n";
    write("in.jsonl", join({good_lines.begin(), good_lines.begin() + static_cast<long>(n)}) + error_line +
                          join({good_lines.begin() + static_cast<long>(n), good_lines.end()}) + error_line);
    const program_run::Captured mixed = fleet({"in.jsonl", "--format", "json"});
    EXPECT_EQ(mixed.status, 65);
    const nlohmann::json j = nlohmann::json::parse(mixed.out);
    // The failed trace does not count as a call, while its two records count separately even
    // though they are identical.
    EXPECT_EQ(j["calls"], 3);
    EXPECT_EQ(j["error_records"], 2);
    ASSERT_EQ(j["errors"].size(), 2u);
    EXPECT_EQ(j["errors"][0]["line"], n + 1);
    EXPECT_EQ(j["errors"][1]["call"]["trace"], "gone.rtpdump");
    EXPECT_NE(mixed.err.find("2 error records"), std::string::npos) << mixed.err;
    const program_run::Captured text = fleet({"in.jsonl"});
    EXPECT_NE(text.out.find("error records: 2"), std::string::npos) << text.out;
}

// Counts of one read in the singular: "1 call ... meets", "1 error record".
TEST_F(Fleet, CountsOfOneAreWordedInTheSingular) {
    // One call loses 50 % at each setting and the other nothing, so exactly one of two calls,
    // 50.00 %, fails the target, and the single error line gives a count of one as well.
    CallTable table = random_calls(2, 5);
    for (double& loss : table.loss[0]) loss = 50.0;  // meets the target nowhere
    for (double& loss : table.loss[1]) loss = 0.0;
    write("in.jsonl", table.lines(0, 2) + "{\"schema_version\":" + std::to_string(SWEEP_SCHEMA_VERSION) +
                          ",\"trace\":\"gone.rtpdump\",\"error\":\"cannot open\"}\n");
    const program_run::Captured text = fleet({"in.jsonl"});
    EXPECT_EQ(text.status, 65);
    EXPECT_NE(text.out.find("; 1 call (50.00 %) meets it at no setting\n"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("1 error record: its call is not in the summary"), std::string::npos) << text.err;
    // The range 1 to 2 holds only the call without loss, and no error record, so the status is 0.
    write("one.jsonl", table.lines(1, 2));
    const program_run::Captured one = fleet({"one.jsonl"});
    EXPECT_EQ(one.status, 0) << one.err;
    // rfind with position 0 can match only at the start, so this asks that the output begin with
    // these words.
    EXPECT_EQ(one.out.rfind("fleet: 1 call (", 0), 0u) << one.out;
}

// A sweep of real traces, summarised: the fleet's counts are those of the
// sweep's own lines.
TEST_F(Fleet, SweepOfTracesSummarisedAsTheirLinesSay) {
    const std::string sample = JP_SOURCE_DIR "/examples/sample.rtpdump";
    write("list.txt", sample + "\n" + sample + "\n");
    // With the jsonl format the sweep's standard output is the very input fleet reads, so it is
    // saved unchanged.
    const program_run::Captured sweep = program_run::run_program(
        JITTERLAB, dir_, {"sweep", sample, "--bt", "0:120:20", "--bs", "2,4,8", "--format", "jsonl"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    write("sweep.jsonl", sweep.out);
    // With a single call each share is 0 or 100 %, so asking for 100 % of the calls is asking that
    // this call meet the target. The page goes to a file, which leaves standard output to the
    // JSON.
    const program_run::Captured outcome = fleet({"sweep.jsonl", "--target", "1", "--calls", "100", "--format", "json",
                                                 "-o", "fleet.html"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::json j = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(j["calls"], 1);
    // One call: the recommendation is the sweep's own for the same target.
    const program_run::Captured advised = program_run::run_program(
        JITTERLAB, dir_, {"sweep", sample, "--bt", "0:120:20", "--bs", "2,4,8", "--target", "1"});
    // Stream output writes a whole number held as a double without decimals, 40 and not 40.0, as
    // the sweep's advice is expected to show it. The closing colon keeps a size of 2 from matching
    // the start of a longer number.
    std::ostringstream setting;
    setting << "recommended: -bt " << j["recommendation"]["bt_ms"].get<double>() << " -bs "
            << j["recommendation"]["bs"].get<int>() << ":";
    EXPECT_NE(advised.err.find(setting.str()), std::string::npos) << advised.err << "\n" << setting.str();
    const std::string page = program_run::read_file(dir_ + "/fleet.html");
    // The page carries its figures inside itself, in a JSON script element found by this id.
    EXPECT_NE(page.find("<script type=\"application/json\" id=\"fleet-data\">"), std::string::npos);
}

}  // namespace
