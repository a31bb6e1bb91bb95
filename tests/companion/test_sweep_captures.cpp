// Captures straight into sweep and report: a capture's streams swept in
// memory give the figures of the files extract writes of them, every record
// names its stream, and a capture that gives no stream fails as extract does.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_run.h"

namespace {

const std::string JITTERLAB = JP_BINARY_DIR "/tools/jitterlab/jitterlab";
const std::string CAPTURES = JP_SOURCE_DIR "/tests/data/captures/";
const std::string SAMPLE = JP_SOURCE_DIR "/examples/sample.rtpdump";
const char* const IDENTITY[] = {"trace", "capture", "ssrc", "source", "destination", "payload_type", "codec"};

class SweepCaptures : public program_run::WorkDirTest {
protected:
    program_run::Captured jitterlab(const std::vector<std::string>& args) {
        return program_run::run_program(JITTERLAB, dir_, args);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
};

std::vector<nlohmann::json> records_of(const std::string& text) {
    std::vector<nlohmann::json> records;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

nlohmann::json without_identity(nlohmann::json record) {
    for (const char* key : IDENTITY) record.erase(key);
    return record;
}

// Each stream of a capture swept straight from it has the figures of the
// file extract writes of it, point for point (AMR-NB octet-aligned and
// bandwidth-efficient, AMR-WB); its records name it, and fleet takes the two
// sweeps of one call for what they are.
TEST_F(SweepCaptures, CaptureSweepEqualsTheSweepOfEachExtractedStream) {
    const std::vector<std::string> grid = {"--bt", "0,40,120", "--bs", "1,3,8", "--format", "jsonl"};
    for (const std::string name : {"two_calls.pcapng", "gst_amrnb_be.pcap", "gst_amrwb_dtx_be.pcap", "gst_amrnb_ipv6.pcap"}) {
        SCOPED_TRACE(name);
        const std::string capture = CAPTURES + name;
        std::vector<std::string> args = {"sweep", capture};
        args.insert(args.end(), grid.begin(), grid.end());
        const auto swept = jitterlab(args);
        ASSERT_EQ(swept.status, 0) << swept.err;
        const std::vector<nlohmann::json> records = records_of(swept.out);
        ASSERT_FALSE(records.empty());
        ASSERT_EQ(records.size() % 9, 0u);
        // A record's ssrc is the ssrc_hex of its stream in streams --json (the join of the two).
        const auto listed = jitterlab({"streams", capture, "--json"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> hex;
        const nlohmann::json streams = nlohmann::json::parse(listed.out)["streams"];
        for (const nlohmann::json& s : streams) hex.push_back(s["ssrc_hex"]);
        for (std::size_t first = 0; first < records.size(); first += 9) {
            const nlohmann::json& r = records[first];
            EXPECT_FALSE(r.contains("trace"));
            EXPECT_EQ(r["capture"], capture);
            for (const char* key : {"ssrc", "destination", "codec"}) EXPECT_TRUE(r[key].is_string()) << key;
            EXPECT_TRUE(r["payload_type"].is_number_integer());
            EXPECT_NE(std::find(hex.begin(), hex.end(), r["ssrc"].get<std::string>()), hex.end()) << r["ssrc"];
            // The same stream extracted to a file and swept from it.
            const std::string extracted = file("stream.rtpdump");
            const auto extract = jitterlab({"extract", capture, "-o", extracted, "--ssrc", r["ssrc"].get<std::string>()});
            ASSERT_EQ(extract.status, 0) << extract.err;
            std::vector<std::string> again = {"sweep", extracted};
            again.insert(again.end(), grid.begin(), grid.end());
            const auto from_file = jitterlab(again);
            ASSERT_EQ(from_file.status, 0) << from_file.err;
            const std::vector<nlohmann::json> expected = records_of(from_file.out);
            ASSERT_EQ(expected.size(), 9u);
            // The extracted file's note names the same stream.
            for (const char* key : {"ssrc", "source", "destination", "payload_type", "codec"})
                EXPECT_EQ(expected[0][key], r[key]) << key;
            EXPECT_EQ(expected[0]["capture"], name);
            for (std::size_t k = 0; k < 9; ++k)
                EXPECT_EQ(without_identity(records[first + k]), without_identity(expected[k])) << k;
            // Both sweeps of the one call given to fleet: refused, not counted twice.
            if (first == 0) {
                write_text(file("capture.jsonl"), swept.out);
                write_text(file("trace.jsonl"), from_file.out);
                const auto fleet = jitterlab({"fleet", "capture.jsonl", "trace.jsonl"});
                EXPECT_EQ(fleet.status, 65);
                EXPECT_NE(fleet.err.find("trace.jsonl:1: the points of {\"trace\":\"" + extracted +
                                         "\",\"capture\":\"" + name + "\""),
                          std::string::npos) << fleet.err;
                EXPECT_NE(fleet.err.find("are of the same trace as those of the call at capture.jsonl:1 "),
                          std::string::npos) << fleet.err;
            }
        }
    }
}

// However few streams' packets may be held at once (the file read again
// for each group, one stream a pass at the least), and from a pipe read
// once, a capture's sweep gives the same records in the same order.
TEST_F(SweepCaptures, MemoryBudgetAndPipeGiveTheRecordsOfOneReading) {
    const std::string two = CAPTURES + "two_calls.pcapng";  // streams of 200, 200 and 100 packets
    const std::vector<std::string> grid = {"--bt", "0,60", "--bs", "1,5", "--format", "jsonl"};
    std::vector<std::string> args = {"sweep", two};
    args.insert(args.end(), grid.begin(), grid.end());
    const auto whole = jitterlab(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(records_of(whole.out).size(), 12u);
    for (const std::string budget : {"0", "20kib", "30kib", "1g"}) {  // 3 passes, 3, 2 and 1 after the listing
        SCOPED_TRACE(budget);
        std::vector<std::string> batched = args;
        batched.insert(batched.end(), {"--capture-memory", budget});
        const auto run = jitterlab(batched);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, whole.out);
    }
    std::string command = "cat '" + two + "' | '" + JITTERLAB + "' sweep - --capture-memory 0";
    for (const std::string& a : grid) command += " " + a;
    const auto piped = program_run::run_program("/bin/sh", dir_, {"-c", command});
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::vector<nlohmann::json> expected = records_of(whole.out), got = records_of(piped.out);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        nlohmann::json named = got[k];
        EXPECT_EQ(named["capture"], "-");
        named["capture"] = two;
        EXPECT_EQ(named, expected[k]) << k;
    }
}

// A capture that gives no stream fails with extract's status and message;
// in a batch its error record names it, beside a trace's points; CSV and
// report take one stream and list the ones to pick from.
TEST_F(SweepCaptures, CapturesWithoutOneStreamFailAsExtractDoes) {
    const std::string no_rtp = CAPTURES + "no_rtp.pcap", two = CAPTURES + "two_calls.pcapng";
    const auto extract = jitterlab({"extract", no_rtp, "-o", file("x.rtpdump")});
    const auto sweep = jitterlab({"sweep", no_rtp, "--bt", "60", "--bs", "4", "--format", "jsonl"});
    EXPECT_EQ(sweep.status, extract.status);
    EXPECT_EQ(sweep.status, 67);
    const std::string reason = extract.err.substr(extract.err.find(": ") + 2);
    EXPECT_NE(sweep.err.find(reason), std::string::npos) << sweep.err;
    // A record holds the streams its message lists after its colon.
    const auto short_streams = jitterlab({"sweep", CAPTURES + "ffmpeg_amrwb_dtx_be.pcap", "--format", "jsonl"});
    EXPECT_EQ(short_streams.status, 67);
    EXPECT_NE(records_of(short_streams.out).at(0)["error"].get<std::string>().find(
                  "pick any stream); the streams are: 0x77f00002 127.0.0.1:41042 -> 127.0.0.1:6042 PT 98, 39 packets"),
              std::string::npos)
        << short_streams.out;

    write_text(file("manifest.txt"), no_rtp + "\n" + SAMPLE + "\n" + two + "\n");
    const auto batch = jitterlab({"sweep", "--manifest", file("manifest.txt"), "--bt", "60", "--bs", "4", "--format", "jsonl"});
    EXPECT_EQ(batch.status, 67) << batch.err;
    const std::vector<nlohmann::json> records = records_of(batch.out);
    ASSERT_EQ(records.size(), 1u + 1u + 3u);
    EXPECT_EQ(records[0]["capture"], no_rtp);
    EXPECT_EQ(records[0]["status"], 67);
    EXPECT_EQ(records[1]["trace"], SAMPLE);
    EXPECT_EQ(records[1]["codec"], "AMR-NB");
    for (std::size_t k = 2; k < 5; ++k) EXPECT_EQ(records[k]["capture"], two);
    // fleet takes them, its worst calls named so that report can be run on them.
    write_text(file("batch.jsonl"), batch.out);
    const auto fleet = jitterlab({"fleet", file("batch.jsonl")});
    EXPECT_NE(fleet.out.find(R"({"capture":")" + two + R"(","ssrc":"0x0b000001","source":"127.0.0.1:41020")"),
              std::string::npos)
        << fleet.out << fleet.err;
    EXPECT_NE(fleet.out.find("error records: 1"), std::string::npos) << fleet.out;
    // Each worst call's command shows that very call: a capture's picks its stream.
    const auto summary = jitterlab({"fleet", file("batch.jsonl"), "--format", "json"});
    const nlohmann::json worst = nlohmann::json::parse(summary.out)["worst_calls"];
    ASSERT_EQ(worst.size(), 4u) << summary.out;
    for (const nlohmann::json& call : worst) {
        const std::string command = call["report_command"];
        SCOPED_TRACE(command);
        EXPECT_NE(fleet.out.find("    " + command + "\n"), std::string::npos) << "the text gives it too";
        if (!call["call"].contains("capture") || call["call"].contains("trace")) continue;
        EXPECT_NE(command.find(" --ssrc " + call["call"]["ssrc"].get<std::string>() + " --source " +
                               call["call"]["source"].get<std::string>() + " --destination " +
                               call["call"]["destination"].get<std::string>() + " "),
                  std::string::npos);
        const auto report = program_run::run_program("/bin/sh", dir_, {"-c", "PATH='" JP_BINARY_DIR "/tools/jitterlab':$PATH " + command});
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_NE(program_run::read_file(file("call.html")).find(call["call"]["ssrc"].get<std::string>()), std::string::npos);
    }

    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"sweep", two, "--bt", "60", "--bs", "4"}, 67},                                   // CSV: one stream
        {{"report", two, "--bt", "60", "--bs", "4", "-o", file("r.html")}, 67},             // several to pick from
        {{"report", two, "--bt", "60", "--bs", "4", "-o", file("r.html"), "--port", "6020"}, 0},
        {{"sweep", two, "--bt", "60", "--bs", "4", "--ssrc", "0xa0000002"}, 0},           // CSV of the one picked
        {{"sweep", SAMPLE, "--bt", "60", "--bs", "4", "--ssrc", "1"}, 64},                 // a trace is swept whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const auto run = jitterlab(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 67) {
            EXPECT_NE(run.err.find("--ssrc"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("0xa0000001"), std::string::npos) << run.err;
            // Only a sweep can take them all.
            EXPECT_EQ(run.err.find("--format jsonl sweeps every one") != std::string::npos, c.args[0] == "sweep")
                << run.err;
        }
        // The streams a selection does not pick are not "left out: not AMR, or short".
        if (c.status == 0) {
            EXPECT_EQ(run.err.find("left out"), std::string::npos) << run.err;
        }
    }
    EXPECT_TRUE(program_run::file_exists(file("r.html")));
}


// What a replay's figures do not show is said by every replay of the
// stream: timestamps that wrap past 2^32, compared as plain 32-bit numbers as
// jitterplay compares them, so the frames past the wrap count late (replay
// says it after jitterplay's report; a rebased stream gets no word),
// timestamps far from the stream's run, and a capture's packets of another
// payload type left out (here the second half of a call whose codec changes
// from AMR-NB to AMR-WB).
TEST_F(SweepCaptures, EveryReplayWarnsOfWhatItsFiguresDoNotShow) {
    const std::string capture = CAPTURES + "gst_amrnb_impaired_wrap.pcap", to_wb = CAPTURES + "gst_codec_switch.pcap";
    ASSERT_EQ(jitterlab({"extract", capture, "-o", file("wraps.rtpdump")}).status, 0);
    ASSERT_EQ(jitterlab({"extract", capture, "-o", file("rebased.rtpdump"), "--timestamps", "rebase"}).status, 0);
    const std::string wraps = "warning: RTP timestamps wrap past 2^32 (first packet past it: packet ";
    const std::string left_out =
        "warning: 150 packets of payload types other than the stream's 97 left out (150 of PT 98): the replay holds "
        "none of their frames";
    const struct {
        std::vector<std::string> args;
        std::string warning;  // empty: none
        const char* says;
    } cases[] = {
        {{"sweep", capture, "--bt", "60", "--bs", "4"}, wraps, "gst_amrnb_impaired_wrap.pcap SSRC 0x0badcafe: "},
        {{"report", capture, "--bt", "60", "--bs", "4", "-o", file("page.html")}, wraps, "(first packet past it: packet 100)"},
        {{"replay", capture, "--bt", "60", "--bs", "4", "-o", file("out.raw")}, wraps, "--timestamps rebase"},
        {{"sweep", file("wraps.rtpdump"), "--bt", "60", "--bs", "4"}, wraps, "wraps.rtpdump: "},
        {{"replay", file("wraps.rtpdump"), "--bt", "60", "--bs", "4", "-o", file("out.raw")}, wraps, "wraps.rtpdump: "},
        {{"sweep", file("rebased.rtpdump"), "--bt", "60", "--bs", "4"}, "", ""},
        {{"replay", file("rebased.rtpdump"), "--bt", "60", "--bs", "4", "-o", file("out.raw")}, "", ""},
        {{"replay", CAPTURES + "gst_amrnb_oa_outlier.pcap", "--bt", "60", "--bs", "4", "-o", file("out.raw")},
         "warning: 1 packet with an RTP timestamp more than 5 s from the stream's run (first: packet 102, 9.750 s "
         "before it): the replay plays their frames as jitterplay does",
         "--timestamps rebase` leaves them out"},
        {{"sweep", to_wb, "--bt", "60", "--bs", "4", "--format", "jsonl"}, left_out, "gst_codec_switch.pcap SSRC 0xf1000001: "},
        {{"report", to_wb, "--bt", "60", "--bs", "4", "-o", file("page.html")}, left_out, ""},
        {{"replay", to_wb, "--bt", "60", "--bs", "4", "-o", file("out.raw")}, left_out, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto run = jitterlab(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.warning.empty()) {
            EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
            continue;
        }
        const std::size_t at = run.err.find(c.warning);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (c.args[0] == "replay") {
            EXPECT_LT(run.err.find("Dropped frames"), at) << "after jitterplay's report";
        }
    }
}

}  // namespace
