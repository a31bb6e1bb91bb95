// jitterlab sweep: every point's figures against a full jitterplay run of
// that setting (its report and its dec_log), the grid's ranges and lists,
// the output whatever the thread count, batches, bad input, and the
// recommendation per buffer size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/buffering_time.h"
#include "program_run.h"
#include "rtpdump_fixture.h"
#include "sweep_traces.h"
#include "sweep/delay_summary.h"
#include "sweep/sweep.h"
#include "sweep/sweep_advice.h"
#include "sweep/sweep_format.h"
#include "sweep/sweep_grid.h"

namespace {

const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
const std::string SAMPLE = JP_SOURCE_DIR "/examples/sample.rtpdump";

class Sweep : public program_run::WorkDirTest {
protected:
    // A trace made by mktrace from the DTX pattern with the given network model.
    std::string make_trace(const std::string& name, int frames, const std::string& options) {
        const std::string amr = dir_ + "/" + name + ".amr", trace = dir_ + "/" + name + ".rtpdump";
        fixture::write_file(amr, sweep_traces::dtx_amr_file(frames));
        EXPECT_TRUE(sweep_traces::pack(amr, trace, options)) << options;
        return trace;
    }

    program_run::Captured jitterlab(const std::vector<std::string>& args, const std::string& stdin_path = "") {
        std::vector<std::string> full{"sweep"};
        full.insert(full.end(), args.begin(), args.end());
        return program_run::run_program(JITTERLAB, dir_, full, stdin_path);
    }

};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What jitterplay's report and dec_log say of one run.
struct Replay {
    std::map<std::string, long> counters;  // by the JSON names
    std::string delayed_percent, dropped_percent;  // as the report prints them
    long concealed_slots = 0, longest_run = 0;
    std::vector<double> delays_ms;  // of the played frames
    // Stored frames (rx_log status 0) that no dec_log line plays, matched by
    // arrival and timestamp, and the sample time each held its slot: from its
    // arrival to the end of the last slot (first arrival + buffering time +
    // one slot per frame for output).
    long stale_frames = 0;
    long stale_ticks = 0;
};

Replay replay(const std::string& dir, const std::string& trace, const std::string& bt, const std::string& bs) {
    const program_run::Outcome outcome = program_run::run(dir, {"-bt", bt, "-bs", bs, "-if", trace, "-of", "out.raw"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    Replay r;
    const std::pair<const char*, const char*> names[] = {
        {"Packets received:", "packets_received"},   {"Frames received:", "frames_received"},
        {"Frames decoded:", "frames_decoded"},       {"Frames for output:", "frames_for_output"},
        {"Delayed frames:", "delayed_frames"},       {"Dropped frames:", "dropped_frames"},
    };
    for (const std::string& line : lines_of(outcome.err)) {
        for (const auto& [label, key] : names) {
            const std::size_t at = line.find(label);
            if (at == std::string::npos) continue;
            r.counters[key] = std::stol(line.substr(at + std::string(label).size()));
            const std::size_t open = line.find('('), close = line.find("%)");
            if (open == std::string::npos) continue;
            std::string percent = line.substr(open + 1, close - open - 1);
            percent.erase(0, percent.find_first_not_of(' '));
            (std::string(key) == "delayed_frames" ? r.delayed_percent : r.dropped_percent) = percent;
        }
    }
    std::multiset<std::pair<long, long>> stored;  // arrival, timestamp
    long first_arrival = -1;
    for (const std::string& line : lines_of(program_run::read_file(dir + "/rx_log.txt"))) {
        long arrival = 0, timestamp = 0, status = 0;
        if (std::sscanf(line.c_str(), "%ld %ld %ld", &arrival, &timestamp, &status) != 3) continue;
        if (first_arrival < 0) first_arrival = arrival;
        if (status == 0) stored.insert({arrival, timestamp});
    }
    long run = 0;
    for (const std::string& line : lines_of(program_run::read_file(dir + "/dec_log.txt"))) {
        long instant = 0, arrival = 0, timestamp = 0, status = 0;
        if (std::sscanf(line.c_str(), "%ld %ld %ld %ld", &instant, &arrival, &timestamp, &status) != 4) continue;
        if (status != 2) {
            const auto played = stored.find({arrival, timestamp});
            EXPECT_NE(played, stored.end()) << line;
            if (played != stored.end()) stored.erase(played);
        }
        if (status == 2) {
            ++r.concealed_slots;
            r.longest_run = std::max(r.longest_run, ++run);
        } else {
            run = 0;
            // Negative where a negative buffering time put the slot before the frame's arrival.
            r.delays_ms.push_back(static_cast<double>(instant - arrival) / 8.0);
        }
    }
    // The first slot is held at 0 when a negative buffering time would put it before.
    const long first_slot =
        std::max(0L, first_arrival + static_cast<std::int32_t>(buffering_time_from_ms(std::stod(bt), AMR_NB_CODEC)));
    const long end = first_slot + 160 * r.counters["frames_for_output"];
    r.stale_frames = static_cast<long>(stored.size());
    for (const auto& [arrival, timestamp] : stored) r.stale_ticks += end - arrival;
    return r;
}

std::string two_decimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Every point of a grid against a jitterplay run of its setting, over traces
// with jitter, loss, bursts, reordering, duplicates, DTX and 1-3 frames per
// packet; settings with a negative and a fractional buffering time, a
// one-slot buffer and the largest one.
TEST_F(Sweep, EveryPointEqualsTheReportAndLogsOfAFullReplay) {
    // GStreamer's netsim duplicated 4 packets of this call.
    const program_run::Captured extracted = program_run::run_program(
        JITTERLAB, dir_, {"extract", JP_SOURCE_DIR "/tests/data/captures/gst_amrnb_netsim.pcap", "-o", "netsim.rtpdump"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const std::vector<std::string> traces = {
        SAMPLE,
        dir_ + "/netsim.rtpdump",
        make_trace("jitter_loss", 700, "-fpp 1 -jitter 90 -loss 0.05 -reorder 0.1 -seed 3"),
        make_trace("dup_dtx", 700, "-fpp 2 -jitter 60 -dup 0.2 -reorder 0.05 -seed 4"),
        make_trace("burst", 700, "-fpp 3 -delay 20 -jitter 150 -burst 0.05 0.5 -dup 0.05 -reorder 0.1 -seed 5"),
    };
    const std::vector<std::string> bts = {"-20", "0", "37.5", "150"};
    const std::vector<std::string> bss = {"1", "4", "32767"};
    for (const std::string& trace : traces) {
        const program_run::Captured sweep =
            jitterlab({trace, "--bt", "-20,0,37.5,150", "--bs", "1,4,32767", "--format", "jsonl"});
        ASSERT_EQ(sweep.status, 0) << sweep.err;
        const std::vector<std::string> rows = lines_of(sweep.out);
        ASSERT_EQ(rows.size(), bts.size() * bss.size()) << trace;
        std::size_t k = 0;
        for (const std::string& bt : bts) {
            for (const std::string& bs : bss) {
                SCOPED_TRACE(trace + " -bt " + bt + " -bs " + bs);
                const nlohmann::json point = nlohmann::json::parse(rows[k++]);
                EXPECT_EQ(point["bt_ms"].get<double>(), std::stod(bt));
                EXPECT_EQ(point["bs"].get<long>(), std::stol(bs));
                const Replay r = replay(dir_, trace, bt, bs);
                ASSERT_EQ(r.counters.size(), 6u);
                for (const auto& [key, value] : r.counters) EXPECT_EQ(point[key].get<long>(), value) << key;
                EXPECT_EQ(two_decimals(point["delayed_percent"].get<double>()), r.delayed_percent);
                EXPECT_EQ(two_decimals(point["dropped_percent"].get<double>()), r.dropped_percent);
                EXPECT_EQ(point["concealed_slots"].get<long>(), r.concealed_slots);
                EXPECT_EQ(point["longest_concealed_run"].get<long>(), r.longest_run);
                EXPECT_EQ(point["stale_frames"].get<long>(), r.stale_frames);
                // A buffer that takes every frame keeps the 4 second copies.
                if (trace == traces[1] && bs == "32767") {
                    EXPECT_EQ(r.stale_frames, 4);
                }
                EXPECT_EQ(point["stale_slot_ms"].get<double>(), static_cast<double>(r.stale_ticks) / 8.0);

                std::vector<double> delays = r.delays_ms;
                ASSERT_EQ(static_cast<long>(delays.size()), point["frames_decoded"].get<long>());
                if (delays.empty()) continue;
                std::sort(delays.begin(), delays.end());
                double sum = 0;
                for (double d : delays) sum += d;
                EXPECT_NEAR(point["delay_mean_ms"].get<double>(), sum / delays.size(), 1e-9);
                EXPECT_EQ(point["delay_max_ms"].get<double>(), delays.back());
                // Nearest rank: at least 95% of the delays are at or below it, fewer below it.
                const double p95 = point["delay_p95_ms"].get<double>();
                const auto at_or_below = std::upper_bound(delays.begin(), delays.end(), p95) - delays.begin();
                const auto below = std::lower_bound(delays.begin(), delays.end(), p95) - delays.begin();
                EXPECT_GE(at_or_below * 100, static_cast<long>(delays.size()) * 95);
                EXPECT_LT(below * 100, static_cast<long>(delays.size()) * 95);
            }
        }
    }
}

// The de-duplicating receiver on GStreamer's netsim capture (4 packets sent
// twice): the copies that jitterplay's buffer keeps as stale frames, or counts
// late once their first copy was played, are discarded instead; its records
// say which receiver made them. On a trace without copies both are one.
TEST_F(Sweep, DiscardingDuplicatesIsAWhatIfReceiverNamedInItsRecords) {
    const program_run::Captured extracted = program_run::run_program(
        JITTERLAB, dir_, {"extract", JP_SOURCE_DIR "/tests/data/captures/gst_amrnb_netsim.pcap", "-o", "netsim.rtpdump"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const std::string clean = make_trace("clean", 300, "-fpp 1 -jitter 80 -loss 0.05 -reorder 0.1 -seed 6");
    for (const std::string& trace : {dir_ + "/netsim.rtpdump", clean}) {
        SCOPED_TRACE(trace);
        const std::vector<std::string> grid = {trace, "--bt", "0,40,150", "--bs", "2,6,32767", "--format", "jsonl"};
        const program_run::Captured buffer = jitterlab(grid);
        std::vector<std::string> what_if = grid;
        what_if.push_back("--discard-duplicates");
        const program_run::Captured discarding = jitterlab(what_if);
        ASSERT_EQ(buffer.status, 0) << buffer.err;
        ASSERT_EQ(discarding.status, 0) << discarding.err;
        const std::vector<std::string> kept = lines_of(buffer.out), discarded = lines_of(discarding.out);
        ASSERT_EQ(kept.size(), 9u);
        ASSERT_EQ(discarded.size(), 9u);
        for (std::size_t k = 0; k < kept.size(); ++k) {
            nlohmann::json a = nlohmann::json::parse(kept[k]), b = nlohmann::json::parse(discarded[k]);
            SCOPED_TRACE(b.dump());
            EXPECT_EQ(a["receiver"], "jitterplay");
            EXPECT_EQ(b["receiver"], "discard-duplicates");
            EXPECT_EQ(a["duplicates_discarded"], 0);
            EXPECT_EQ(b["stale_frames"], 0) << "no copy is stored, and no timestamp lies off the grid";
            EXPECT_LE(b["late_dropped_percent"].get<double>(), a["late_dropped_percent"].get<double>());
            if (trace == clean) {
                for (nlohmann::json* point : {&a, &b}) point->erase("receiver");
                EXPECT_EQ(a, b);
            } else if (b["bs"] == 32767) {
                // Every copy is discarded: stored ones before their slot, late ones after it.
                EXPECT_EQ(b["duplicates_discarded"], 4);
                EXPECT_EQ(a["delayed_frames"].get<long>() + a["stale_frames"].get<long>(),
                          b["delayed_frames"].get<long>() + 4);
                EXPECT_EQ(a["frames_decoded"], b["frames_decoded"]);
            }
        }
    }
}

// A larger buffer that never fills replays as the smaller one did: the sweep
// takes such points' figures from the smaller size. Every point equals its
// own replay, whatever the order of the sizes and the thread count, for both
// receivers.
TEST_F(Sweep, PointsTakenFromASmallerSizeEqualTheirOwnReplay) {
    const std::string path = make_trace("share", 500, "-fpp 2 -jitter 120 -dup 0.05 -reorder 0.1 -seed 8");
    Trace trace;
    std::string error;
    ASSERT_TRUE(trace_load(path.c_str(), &trace, &error)) << error;
    const SweepGrid grid{{-20, 0, 40, 100, 300}, {16, 1, 3, 3, 60, 8, 2, 32767}};
    for (const bool discard : {false, true}) {
        for (const int threads : {1, 3}) {
            std::vector<SweepMetrics> metrics;
            SweepOptions options{threads, false, {}, discard};
            ASSERT_TRUE(sweep_run(trace, grid, options, &metrics, &error)) << error;
            for (std::size_t i = 0; i < metrics.size(); ++i) {
                const SweepSetting setting = sweep_setting(grid, i);
                EXPECT_EQ(sweep_csv_row(setting, metrics[i], "AMR-NB"),
                          sweep_csv_row(setting, sweep_point(trace, setting, discard), "AMR-NB"))
                    << threads << " threads";
            }
        }
    }
}

TEST_F(Sweep, OutputIsTheSameBytesWithOneThreadAndWithEvery) {
    const std::string trace = make_trace("order", 600, "-fpp 2 -jitter 100 -loss 0.03 -reorder 0.1 -seed 9");
    for (const char* format : {"csv", "jsonl"}) {
        const program_run::Captured one = jitterlab({trace, "--bt", "-10:200:10", "--bs", "1:20", "--format", format, "--jobs", "1"});
        const program_run::Captured all = jitterlab({trace, "--bt", "-10:200:10", "--bs", "1:20", "--format", format});
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_EQ(all.status, 0) << all.err;
        EXPECT_EQ(lines_of(one.out).size(), (std::string(format) == "csv" ? 1u : 0u) + 22u * 20u);
        EXPECT_EQ(one.out, all.out) << format;
        EXPECT_EQ(one.err, "") << "no progress line when stderr is not a terminal";
    }
}

TEST_F(Sweep, CsvHasAHeaderWithUnitsAndTheRowsOfTheJsonLines) {
    const program_run::Captured csv = jitterlab({SAMPLE, "--bt", "0,60", "--bs", "10", "-o", "table.csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out, "");
    const std::vector<std::string> rows = lines_of(program_run::read_file(dir_ + "/table.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind("bt_ms,bs_slots,packets_received,frames_received,frames_decoded,frames_for_output,"
                            "delayed_frames,dropped_frames,delayed_percent,",
                            0),
              0u)
        << rows[0];
    EXPECT_NE(rows[0].find("delay_p95_ms"), std::string::npos);

    const program_run::Captured jsonl = jitterlab({SAMPLE, "--bt", "0,60", "--bs", "10", "--format", "jsonl"});
    const std::vector<std::string> lines = lines_of(jsonl.out);
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const nlohmann::ordered_json point = nlohmann::ordered_json::parse(lines[k]);
        EXPECT_EQ(point.begin().key(), "schema_version");
        EXPECT_EQ(point["schema_version"], SWEEP_SCHEMA_VERSION);
        EXPECT_EQ(point["trace"], SAMPLE);
        EXPECT_EQ(std::next(point.begin(), 1).key(), "trace");
        // The stream's identity, then the fingerprint and the values.
        auto fingerprint = std::next(point.begin(), 8);
        EXPECT_EQ(fingerprint.key(), "trace_fingerprint");
        EXPECT_EQ(point["codec"], "AMR-NB");
        EXPECT_EQ(point["trace_fingerprint"].get<std::string>().size(), 7u + 64u);
        EXPECT_EQ(std::next(point.begin(), 7).key(), "codec");
        std::string row;
        for (auto it = std::next(fingerprint); it != point.end(); ++it) row += (row.empty() ? "" : ",") + it.value().dump();
        // The same values in the same order (JSON writes 60.0 where CSV has
        // 60), and last the codec, which JSON gives with the identity.
        EXPECT_EQ(std::count(row.begin(), row.end(), ',') + 1, std::count(rows[k + 1].begin(), rows[k + 1].end(), ','));
        EXPECT_EQ(std::stod(rows[k + 1]), point["bt_ms"].get<double>());
        EXPECT_EQ(rows[k + 1].substr(rows[k + 1].rfind(',') + 1), "AMR-NB");
    }
    EXPECT_EQ(rows[0].substr(rows[0].rfind(',')), ",codec");
    // A wideband stream's table says so on its own.
    const program_run::Captured wb = jitterlab({JP_SOURCE_DIR "/tests/data/captures/gst_amrwb.pcap", "--bt", "60", "--bs", "4", "--quality"});
    ASSERT_EQ(wb.status, 0) << wb.err;
    const std::vector<std::string> wb_rows = lines_of(wb.out);
    ASSERT_EQ(wb_rows.size(), 2u);
    EXPECT_EQ(wb_rows[0].substr(wb_rows[0].rfind(',') - 24), ",differing_slots_percent,codec");
    EXPECT_EQ(wb_rows[1].substr(wb_rows[1].rfind(',')), ",AMR-WB");
}

TEST(SweepGrid, RangesAndListsGiveTheirValuesInOrder) {
    const struct {
        const char* text;
        std::vector<double> values;
    } cases[] = {
        {"0:40:10", {0, 10, 20, 30, 40}},
        {"0:45:10", {0, 10, 20, 30, 40}},
        {"-20,0,2.5", {-20, 0, 2.5}},
        {"0:0.5:0.125", {0, 0.125, 0.25, 0.375, 0.5}},
        {"7", {7}},
        {"5:5", {5}},
        {"1,3:5,-1", {1, 3, 4, 5, -1}},
    };
    for (const auto& c : cases) {
        std::vector<double> values;
        std::string error;
        EXPECT_TRUE(parse_buffering_times(c.text, &values, &error)) << c.text << ": " << error;
        EXPECT_EQ(values, c.values) << c.text;
    }
    // Each value counted from the start: no drift, and the stop is reached.
    std::vector<double> tenths;
    std::string error;
    ASSERT_TRUE(parse_buffering_times("0:1:0.1", &tenths, &error));
    ASSERT_EQ(tenths.size(), 11u);
    EXPECT_EQ(tenths[3], 0.3);
    EXPECT_EQ(tenths[10], 1.0);

    std::vector<std::uint16_t> sizes;
    ASSERT_TRUE(parse_buffer_sizes("1,2,32000:32767:500", &sizes, &error)) << error;
    EXPECT_EQ(sizes, (std::vector<std::uint16_t>{1, 2, 32000, 32500}));
}

TEST_F(Sweep, BadArgumentsAreRefusedNamingTheArgument) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{SAMPLE, "--bt", "200:0"}, 64, "--bt: the range '200:0' is reversed"},
        {{SAMPLE, "--bt", ""}, 64, "--bt: the list is empty"},
        {{SAMPLE, "--bt", "0:10:0"}, 64, "--bt: the step of '0:10:0' is not positive"},
        {{SAMPLE, "--bt", "0:1x"}, 64, "--bt: '1x' in '0:1x' is not a number"},
        {{SAMPLE, "--bt", "0,ten"}, 64, "--bt: 'ten' is not a number"},
        {{SAMPLE, "--bt", "0,,10"}, 64, "--bt: '0,,10' has an empty value"},
        {{SAMPLE, "--bt", "300000000"}, 64, "--bt: 300000000 ms is outside"},
        {{SAMPLE, "--bt", "0:1e9:0.001"}, 64, "--bt: more than"},
        {{SAMPLE, "--bt", "0:99999", "--bs", "1:200"}, 64, "--bt, --bs: 20000000 points; a sweep takes at most 10000000"},
        {{SAMPLE, "--bs", "0:5"}, 64, "--bs: 0 is outside 1..32767"},
        {{SAMPLE, "--bs", "32760:32768"}, 64, "--bs: 32768 is outside 1..32767"},
        {{SAMPLE, "--bs", "1.5"}, 64, "--bs: '1.5' is not a whole number"},
        {{SAMPLE, "--bs", "9:3"}, 64, "--bs: the range '9:3' is reversed"},
        {{}, 64, "give either a TRACE or --manifest FILE"},
        {{SAMPLE, "--manifest", "list.txt", "--format", "jsonl"}, 64, "give either a TRACE or --manifest FILE"},
        {{"--manifest", "list.txt"}, 64, "--format csv: a batch (--manifest) writes JSON lines"},
        {{"--manifest", "absent.txt", "--format", "jsonl"}, 66, "absent.txt: cannot open: No such file or directory"},
        {{"absent.rtpdump"}, 66, "absent.rtpdump: "},
        {{SAMPLE, "-o", "/nonexistent/dir/table.csv"}, 73, "/nonexistent/dir/table.csv: cannot create"},
    };
    for (const auto& c : cases) {
        const program_run::Captured outcome = jitterlab(c.args);
        std::string shown;
        for (const std::string& a : c.args) shown += " '" + a + "'";
        EXPECT_EQ(outcome.status, c.status) << shown << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << shown << "\n" << outcome.err;
        EXPECT_EQ(outcome.out, "") << shown;
    }
    // Negative buffering times are values, not options.
    const program_run::Captured negative = jitterlab({SAMPLE, "--bt", "-40:-20:10", "--bs", "3"});
    EXPECT_EQ(negative.status, 0) << negative.err;
    EXPECT_EQ(lines_of(negative.out).size(), 4u);
}

// A trace whose virtual time spans more than a day: a 100-hour gap between
// two packets, or a frame 2^31 samples (74.6 hours) ahead of the first.
TEST_F(Sweep, TraceSpanningMoreThanADayIsRefused) {
    const struct {
        const char* name;
        std::uint32_t second_arrival_ms;
        std::uint32_t second_timestamp;
        const char* message;
    } cases[] = {
        {"gap", 100u * 3600u * 1000u, 160, "the trace spans 100.0 hours of arrival time; a sweep takes at most 24"},
        {"jump", 40, 0x80000000u, "the trace spans 74.6 hours of RTP timestamps; a sweep takes at most 24"},
    };
    std::string manifest;
    for (const auto& c : cases) {
        fixture::Bytes file = fixture::dump_start();
        fixture::add_record(file, 20, fixture::amr_packet(0, {7}));
        fixture::add_record(file, c.second_arrival_ms, fixture::amr_packet(c.second_timestamp, {7}));
        const std::string path = dir_ + "/" + c.name + ".rtpdump";
        fixture::write_file(path, file);
        manifest += path + "\n";
        const program_run::Captured outcome = jitterlab({path, "--bt", "0", "--bs", "5"});
        EXPECT_EQ(outcome.status, 65) << c.name;
        EXPECT_NE(outcome.err.find(path + ": " + c.message), std::string::npos) << outcome.err;
    }
    fixture::write_file(dir_ + "/list.txt", fixture::Bytes(manifest.begin(), manifest.end()));
    const program_run::Captured batch = jitterlab({"--manifest", dir_ + "/list.txt", "--format", "jsonl", "--bt", "0"});
    EXPECT_EQ(batch.status, 65);
    const std::vector<std::string> lines = lines_of(batch.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(nlohmann::json::parse(lines[1])["error"].get<std::string>().find("74.6 hours"), std::string::npos);
}

// A batch goes on past traces it cannot read: one error line each, the
// points of the others exactly as their own sweeps give them.
TEST_F(Sweep, BatchGivesEveryTracesPointsAndOneErrorLinePerUnreadableTrace) {
    const std::string made = make_trace("made", 300, "-fpp 3 -jitter 50 -seed 2");
    fixture::write_file(dir_ + "/garbage.rtpdump", fixture::Bytes{'n', 'o', 't', '\n'});
    const std::string manifest = "# traces of the batch\n" + SAMPLE + "\n\n  " + dir_ + "/absent.rtpdump \n" + dir_ +
                                 "/garbage.rtpdump\n" + made + "\n";
    fixture::write_file(dir_ + "/list.txt", fixture::Bytes(manifest.begin(), manifest.end()));
    const std::vector<std::string> grid = {"--format", "jsonl", "--bt", "0,60", "--bs", "1,10"};

    std::vector<std::string> args = {"--manifest", dir_ + "/list.txt"};
    args.insert(args.end(), grid.begin(), grid.end());
    const program_run::Captured batch = jitterlab(args);
    std::vector<std::string> stdin_args = {"--manifest", "-"};
    stdin_args.insert(stdin_args.end(), grid.begin(), grid.end());
    const program_run::Captured piped = jitterlab(stdin_args, dir_ + "/list.txt");
    EXPECT_EQ(batch.status, 66) << "a trace could not be read";
    EXPECT_EQ(piped.status, 66);
    EXPECT_EQ(piped.out, batch.out);

    std::string expected;
    for (const std::string& trace : {SAMPLE, made}) {
        std::vector<std::string> single = {trace};
        single.insert(single.end(), grid.begin(), grid.end());
        const std::string points = jitterlab(single).out;
        EXPECT_EQ(lines_of(points).size(), 4u);
        expected += points;
        if (trace == SAMPLE) {
            for (const char* bad : {"/absent.rtpdump", "/garbage.rtpdump"}) {
                const nlohmann::ordered_json line = nlohmann::ordered_json::parse(lines_of(batch.out)[lines_of(expected).size()]);
                EXPECT_EQ(line["schema_version"], SWEEP_SCHEMA_VERSION);
                EXPECT_EQ(line["trace"], dir_ + bad);
                EXPECT_FALSE(line["error"].get<std::string>().empty());
                EXPECT_FALSE(line.contains("bt_ms"));
                expected += line.dump() + "\n";
            }
        }
    }
    EXPECT_EQ(batch.out, expected);

    // Every trace read: status 0.
    fixture::write_file(dir_ + "/good.txt", fixture::Bytes(made.begin(), made.end()));
    args[1] = dir_ + "/good.txt";
    EXPECT_EQ(jitterlab(args).status, 0);
}

// Recommendation: per buffer size the least buffering time meeting the
// target (the points need not improve steadily with the buffering time), and
// overall the least added delay meeting it (here the delay is the buffering
// time, so the least buffering time; of equal ones the lower share).
TEST(SweepRecommend, LeastBufferingTimeMeetingTheTargetPerBufferSize) {
    const SweepGrid grid{{40, 0, 20, 60}, {8, 2, 4}};
    // late+dropped % at bt (rows, grid order) x bs (columns, grid order).
    const double percent[4][3] = {
        {0.5, 3.0, 0.9},   // bt 40
        {5.0, 9.0, 6.0},   // bt 0
        {0.8, 4.0, 1.5},   // bt 20
        {0.2, 2.5, 0.1},   // bt 60
    };
    std::vector<SweepMetrics> metrics(12);
    for (std::size_t i = 0; i < 12; ++i) {
        metrics[i].late_dropped_percent = percent[i / 3][i % 3];
        metrics[i].delay_p95_ms = grid.buffering_times_ms[i / 3];
    }

    const std::vector<SweepRecommendation> picks = sweep_recommend(grid, metrics, 1.0);
    ASSERT_EQ(picks.size(), 3u);
    EXPECT_EQ(picks[0].buffer_slots, 8);
    EXPECT_TRUE(picks[0].met);
    EXPECT_EQ(sweep_setting(grid, picks[0].point).bt_ms, 20);
    EXPECT_FALSE(picks[1].met) << "bs 2 never reaches 1%";
    EXPECT_TRUE(picks[2].met);
    EXPECT_EQ(sweep_setting(grid, picks[2].point).bt_ms, 40);
    const std::vector<AdviceCandidate> candidates = sweep_candidates(grid, metrics);
    const auto recommended = [&](double target) {
        const Advice advice = advise_setting(candidates, target, ADVICE_NO_DELAY_BOUND);
        return advice.recommended < 0 ? std::string("none")
                                      : std::to_string(static_cast<int>(candidates[advice.recommended].bt_ms)) + "/" +
                                            std::to_string(candidates[advice.recommended].buffer_slots);
    };
    EXPECT_EQ(recommended(1.0), "20/8");
    // At one delay the lower share: bs 4 (6 %) is beaten by bs 8 (5 %).
    EXPECT_EQ(recommended(6.0), "0/8");
    EXPECT_EQ(recommended(0.05), "none");
}

TEST_F(Sweep, TargetPrintsTheRecommendationBesideTheTable) {
    const program_run::Captured outcome = jitterlab({SAMPLE, "--bt", "0:200:20", "--bs", "1,10", "--target", "1"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(lines_of(outcome.out).size(), 1u + 11u * 2u) << "the table alone on standard output";
    EXPECT_NE(outcome.err.find("least buffering time with late+dropped <= 1%"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("by buffer size: bs 1 "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("recommended: -bt "), std::string::npos) << outcome.err;
}

// The delay summary counts delays in a window around the buffering time and
// keeps the rest aside: its figures equal those of every delay sorted,
// wherever the delays lie, and one summary serves point after point.
TEST(DelaySummary, FiguresEqualThoseOfTheSortedDelaysInsideAndOutsideTheWindow) {
    struct Case {
        const char* name;
        std::int64_t buffering;
        std::vector<std::int64_t> delays;
    };
    std::vector<std::int64_t> spread;
    for (std::int64_t k = 0; k < 400; ++k) spread.push_back(480 + (k * 7919) % 1300);
    std::vector<std::int64_t> mixed = spread;
    for (std::int64_t k = 0; k < 30; ++k) mixed.push_back(480 + DELAY_WINDOW + k * 1000);  // above
    for (std::int64_t k = 0; k < 10; ++k) mixed.push_back(-100000 - k);                     // below
    std::vector<std::int64_t> mostly_above(20, 3 * DELAY_WINDOW);
    mostly_above.push_back(0);
    const Case cases[] = {
        {"one delay", 480, {500}},
        {"inside the window", 480, spread},
        {"negative buffering time", -800, {-900, -800, -160, 0, 3, -4000}},
        {"some above and below the window", 480, mixed},
        {"the 95th percentile above the window", 0, mostly_above},
        {"all below the window", 100000, {5, 1, 3, 2, 4}},
    };
    DelaySummary summary;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            delay_summary_start(&summary, c.buffering);
            for (std::int64_t d : c.delays) delay_summary_add(&summary, d);
            double mean = 0;
            std::int64_t p95 = 0;
            std::int64_t most = 0;
            ASSERT_TRUE(delay_summary_finish(&summary, &mean, &p95, &most));
            std::vector<std::int64_t> sorted = c.delays;
            std::sort(sorted.begin(), sorted.end());
            const std::size_t rank = (95 * sorted.size() + 99) / 100;
            double sum = 0;
            for (std::int64_t d : sorted) sum += static_cast<double>(d);
            EXPECT_EQ(p95, sorted[rank - 1]);
            EXPECT_EQ(most, sorted.back());
            EXPECT_DOUBLE_EQ(mean, sum / static_cast<double>(sorted.size()));
        }
    }
    delay_summary_start(&summary, 0);
    double mean = 0;
    std::int64_t p95 = 0;
    std::int64_t most = 0;
    EXPECT_FALSE(delay_summary_finish(&summary, &mean, &p95, &most)) << "no frame played";
}

}  // namespace
