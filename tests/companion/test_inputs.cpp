// What jitterlab's subcommands make of their inputs: malformed content,
// directories, FIFOs and process substitution, endless devices, traces that
// are not octet-aligned AMR-NB or AMR-WB, a sweep of another trace, names no file
// format holds raw, number options out of range, memory running out; and the
// one table of exit statuses behind all of them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rtpdump_fixture.h"  // before capture_builder.h: <netdb.h> defines NO_DATA
#include "capture_builder.h"
#include "exit_status.h"
#include "jitterlab_spawn.h"
#include "program_run.h"

namespace {

using jitterlab_spawn::Fifo;
using jitterlab_spawn::Result;

const std::string SAMPLE = JP_SOURCE_DIR "/examples/sample.rtpdump";
const std::string CAPTURE = JP_SOURCE_DIR "/tests/data/captures/";

class Inputs : public program_run::WorkDirTest {
protected:
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    void put(const std::string& name, const std::string& text) const {
        fixture::write_file(file(name), fixture::Bytes(text.begin(), text.end()));
    }
    void put(const std::string& name, const fixture::Bytes& bytes) const { fixture::write_file(file(name), bytes); }
    Result jitterlab(const std::vector<std::string>& args, const std::function<void()>& before_exec = {}) const {
        return jitterlab_spawn::run(dir_, args, before_exec);
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every subcommand that reads FILE, with FILE standing for the input.
const std::vector<std::vector<std::string>> READERS = {
    {"streams", "FILE"},
    {"extract", "FILE", "-o", "out.rtpdump"},
    {"sweep", "FILE", "--bt", "0,60", "--bs", "4"},
    {"report", "FILE", "--bt", "60", "--bs", "4", "-o", "out.html"},
};

std::vector<std::string> with_file(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> out;
    for (const std::string& a : args) out.push_back(a == "FILE" ? input : a);
    return out;
}

// The same fault gives the same status from every subcommand, with a message
// naming the file; never an abort.
TEST_F(Inputs, SameFaultGivesTheSameStatusFromEverySubcommand) {
    put("text.txt", std::string(100, 'x'));
    put("empty", "");
    put("title_only.rtpdump", "#!rtpplay1.0 10.1.2.3/5004\n");
    fixture::Bytes random;
    for (std::uint32_t k = 0, s = 7; k < 5000; ++k) random.push_back(static_cast<std::uint8_t>((s = s * 1103515245u + 12345u) >> 16));
    put("random.bin", random);
    mkdir(file("a_directory").c_str(), 0755);
    const struct {
        const char* what;
        std::string input;
        int status;
        std::string message;
    } cases[] = {
        {"neither a capture nor an RTP-dump file", "text.txt", JL_EXIT_DATAERR, "text.txt: "},
        {"an empty file", "empty", JL_EXIT_DATAERR, "empty: "},
        {"random bytes", "random.bin", JL_EXIT_DATAERR, "random.bin: "},
        {"an RTP-dump title and nothing else", "title_only.rtpdump", JL_EXIT_DATAERR, "title_only.rtpdump: "},
        {"a missing file", "missing.pcap", JL_EXIT_NOINPUT, "missing.pcap: cannot open: No such file or directory"},
        {"a directory", "a_directory", JL_EXIT_NOINPUT, "a_directory: cannot open: Is a directory"},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& reader : READERS) {
            SCOPED_TRACE(std::string(c.what) + ", " + reader[0]);
            const Result run = jitterlab(with_file(reader, c.input));
            EXPECT_EQ(run.status, c.status) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_FALSE(program_run::file_exists(file("out.rtpdump")) || program_run::file_exists(file("out.html")));
        }
    }
}

// Every other file input with content it cannot take: a status and a message
// naming the fault (the line, for lines), never an uncaught exception, a hang
// or a memory blow-up.
TEST_F(Inputs, MalformedFileInputsGetAStatusAndAMessage) {
    ASSERT_EQ(jitterlab({"sweep", SAMPLE, "--bt", "0,60", "--bs", "1,4", "--format", "jsonl", "-o", "s.jsonl"}).status, 0);
    const std::vector<std::string> sweep_lines = lines_of(program_run::read_file(file("s.jsonl")));
    nlohmann::ordered_json point = nlohmann::ordered_json::parse(sweep_lines[0]);
    const auto with = [&point](const char* key, const nlohmann::ordered_json& value) {
        nlohmann::ordered_json changed = point;
        changed[key] = value;
        return changed.dump() + "\n";
    };
    const std::string rest = sweep_lines[1] + "\n" + sweep_lines[2] + "\n" + sweep_lines[3] + "\n";
    put("negative_bs.jsonl", with("bs", -4) + rest);
    put("huge_bs.jsonl", with("bs", 40000) + rest);
    put("bs_text.jsonl", with("bs", "four") + rest);
    put("nan_bt.jsonl", rest + R"({"schema_version":2,"bt_ms":NaN})" "\n");
    put("deep.jsonl", std::string(60000, '[') + "\n");
    put("binary.jsonl", std::string("\x01\xff\xfe{\n", 5));
    put("manifest_nul.txt", std::string("a.rtpdump\n\0b\n", 13));
    put("manifest_long.txt", std::string(20000, 'a') + "\n");
    put("long.jsonl", sweep_lines[0] + "\n{\"trace\":\"" + std::string(70000, 'a') + "\"}\n");
    mkdir(file("a_directory").c_str(), 0755);
    const std::vector<std::string> report = {"report", SAMPLE, "--bt", "60", "--bs", "4", "-o", "r.html", "--sweep"};
    const auto report_with = [&report](const std::string& sweep_file) {
        std::vector<std::string> args = report;
        args.push_back(sweep_file);
        return args;
    };
    const std::vector<std::string> manifest = {"sweep", "--format", "jsonl", "--bt", "0", "--bs", "4", "--manifest"};
    const auto sweep_of = [&manifest](const std::string& list) {
        std::vector<std::string> args = manifest;
        args.push_back(list);
        return args;
    };
    const auto fleet_of = [](const std::string& results) { return std::vector<std::string>{"fleet", results}; };
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {"a buffer size below 1", report_with("negative_bs.jsonl"), 65, "negative_bs.jsonl: line 1: bs -4 is not a buffer size"},
        {"a buffer size beyond 32767", report_with("huge_bs.jsonl"), 65, "huge_bs.jsonl: line 1: bs 40000 is not a buffer size"},
        {"a buffer size that is text", report_with("bs_text.jsonl"), 65, "line 1: not a point of jitterlab sweep"},
        {"NaN, which JSON has not", report_with("nan_bt.jsonl"), 65, "line 4: not a JSON object"},
        {"nesting beyond reason", report_with("deep.jsonl"), 65, "line 1: not a JSON object"},
        {"bytes that are not text", report_with("binary.jsonl"), 65, "line 1: not a JSON object"},
        {"an endless line of zeros", report_with("/dev/zero"), 65,
         "/dev/zero: line 1 holds a NUL byte: not text"},
        {"a directory", report_with("a_directory"), 66, "a_directory: cannot open: Is a directory"},
        {"a capture", report_with(CAPTURE + "gst_amrnb_oa.pcap"), 65, "gst_amrnb_oa.pcap: line 1"},
        {"a manifest of random bytes", sweep_of("/dev/urandom"), 65, "/dev/urandom: line "},
        {"a manifest with a NUL byte", sweep_of("manifest_nul.txt"), 65, "manifest_nul.txt: line 2 holds a NUL byte"},
        {"a manifest line beyond a path", sweep_of("manifest_long.txt"), 65,
         "manifest_long.txt: line 1 is longer than 8192 bytes"},
        {"a manifest that is a directory", sweep_of("a_directory"), 66, "a_directory: cannot open: Is a directory"},
        {"sweep records that are a directory", fleet_of("a_directory"), 66, "a_directory: cannot open: Is a directory"},
        {"sweep records of zeros", fleet_of("/dev/zero"), 65, "/dev/zero: line 1 holds a NUL byte: not text"},
        {"a sweep record beyond a line's bound", fleet_of("long.jsonl"), 65,
         "long.jsonl: line 2 is longer than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result run = jitterlab(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(program_run::file_exists(file("r.html")));
    }
}

// A FIFO and a process substitution are read as the file is: once, as a
// stream, to the same output.
TEST_F(Inputs, FifosAndProcessSubstitutionReadAsTheFile) {
    const std::string capture = CAPTURE + "gst_amrnb_oa.pcap";
    const struct {
        std::vector<std::string> args;  // FILE for the input
        std::string input;
    } cases[] = {
        {{"streams", "FILE", "--json"}, capture},
        {{"streams", "FILE", "--json"}, CAPTURE + "two_interfaces.pcapng"},
        {{"streams", "FILE"}, SAMPLE},
        {{"extract", "FILE", "-o", "-"}, capture},
        {{"extract", "FILE", "-o", "-"}, SAMPLE},
        // One stream of several: a pipe, read once, keeps the streams the selection can match.
        {{"extract", "FILE", "-o", "-", "--ssrc", "0xa0000002"}, CAPTURE + "two_calls.pcapng"},
        {{"extract", "FILE", "-o", "-", "--port", "6020"}, CAPTURE + "two_calls.pcapng"},
        {{"sweep", "FILE", "--bt", "0,60", "--bs", "1,4"}, SAMPLE},
        {{"report", "FILE", "--bt", "60", "--bs", "4", "-o", "-"}, SAMPLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.input);
        const Result plain = jitterlab(with_file(c.args, c.input));
        ASSERT_EQ(plain.status, 0) << plain.err;
        Result through_fifo{};
        {
            Fifo fifo(file("input.fifo"), program_run::read_file(c.input));
            through_fifo = jitterlab(with_file(c.args, file("input.fifo")));
        }
        std::remove(file("input.fifo").c_str());
        EXPECT_EQ(through_fifo.status, 0) << through_fifo.err;
        std::string command = "exec '" + jitterlab_spawn::JITTERLAB + "'";
        for (const std::string& a : c.args) command += " " + (a == "FILE" ? "<(cat '" + c.input + "')" : "'" + a + "'");
        const Result substituted = jitterlab_spawn::run(dir_, {"-c", command}, {}, "/bin/bash");
        EXPECT_EQ(substituted.status, 0) << substituted.err;
        if (c.args[0] == "streams") {
            // The listing names the file it read.
            EXPECT_EQ(lines_of(through_fifo.out).size(), lines_of(plain.out).size());
            EXPECT_EQ(lines_of(substituted.out).size(), lines_of(plain.out).size());
        } else if (c.args[0] == "report") {
            // The page names the file it read.
            std::string named = through_fifo.out;
            for (std::size_t at; (at = named.find("input.fifo")) != std::string::npos;) named.replace(at, 10, "sample.rtpdump");
            EXPECT_TRUE(named == plain.out);
            EXPECT_GT(substituted.out.size(), plain.out.size() - 100);  // whole, whatever the name it shows
            EXPECT_TRUE(substituted.out.ends_with("</html>\n"));
        } else {
            // An extracted stream's note, its last record, names the file it came from: the
            // record starts 18 bytes before that item's text (record header, SDES header, SSRC, item head).
            const auto before_note = [](const std::string& out) {
                const std::size_t item = out.rfind("jitterlab:capture");
                return item == std::string::npos || item < 18 ? out : out.substr(0, item - 18);
            };
            EXPECT_TRUE(before_note(through_fifo.out) == before_note(plain.out));
            EXPECT_TRUE(before_note(substituted.out) == before_note(plain.out));
        }
    }
    // A manifest through a FIFO, and from standard input.
    const std::string list = SAMPLE + "\n";
    put("list.txt", list);
    const std::vector<std::string> batch = {"sweep", "--format", "jsonl", "--bt", "0,60", "--bs", "4", "--manifest"};
    std::vector<std::string> args = batch;
    args.push_back("list.txt");
    const Result plain = jitterlab(args);
    args.back() = "list.fifo";
    Result through_fifo{};
    {
        Fifo fifo(file("list.fifo"), list);
        through_fifo = jitterlab(args);
    }
    EXPECT_EQ(through_fifo.out, plain.out);
    args.back() = "-";
    EXPECT_EQ(program_run::run_program(jitterlab_spawn::JITTERLAB, dir_, args, file("list.txt")).out, plain.out);
}

// An RTP-dump file of bandwidth-efficient payloads would be misread frame by
// frame: sweep and report refuse it and point to extract, whose output they
// read. Octet-aligned AMR-WB is a trace the sweep replays (the report takes
// AMR-NB only so far).
TEST_F(Inputs, TraceThatIsNotOctetAlignedAmrIsRefusedWithAHint) {
    namespace cb = capture_builder;
    fixture::Bytes be = fixture::dump_start(), wide = fixture::dump_start();
    for (std::uint32_t k = 0; k < 50; ++k) {
        cb::Rtp rtp;
        rtp.sequence = static_cast<std::uint16_t>(k);
        rtp.timestamp = 160 * k;
        fixture::add_record(be, 20 * k, cb::rtp_packet(rtp, cb::bandwidth_efficient(15, {cb::random_frame(7, k + 1)})));
        cb::Bytes wb = {0xF0, 0x44};  // AMR-WB 23.85 kbit/s, octet-aligned
        for (int i = 0; i < 60; ++i) wb.push_back(static_cast<std::uint8_t>(i * 29 + k));
        wb.back() &= 0xF8;
        fixture::add_record(wide, 20 * k, cb::rtp_packet(rtp, wb));
    }
    put("be.rtpdump", be);
    put("wide.rtpdump", wide);
    for (const std::vector<std::string>& reader : {READERS[2], READERS[3]}) {
        SCOPED_TRACE(reader[0]);
        const Result refused = jitterlab(with_file(reader, "be.rtpdump"));
        EXPECT_EQ(refused.status, 65) << refused.err;
        EXPECT_NE(refused.err.find("be.rtpdump: its payloads read as amr-nb-bandwidth-efficient (50 of 50 packets; 0 as "
                                   "octet-aligned AMR-NB, 0 as octet-aligned AMR-WB, the formats a replay reads); "
                                   "`jitterlab extract be.rtpdump -o OUT.rtpdump`"),
                  std::string::npos)
            << refused.err;
        // A real bandwidth-efficient RTP-dump file, made by another converter.
        const Result real = jitterlab(with_file(reader, CAPTURE + "gst_amrnb_be.rtpdump"));
        EXPECT_EQ(real.status, 65) << real.err;
        EXPECT_NE(real.err.find("its payloads read as amr-nb-bandwidth-efficient"), std::string::npos) << real.err;
    }
    const Result swept_wide = jitterlab(with_file(READERS[2], "wide.rtpdump"));
    EXPECT_EQ(swept_wide.status, 0) << swept_wide.err;
    EXPECT_EQ(lines_of(swept_wide.out).size(), 3u);
    const Result reported_wide = jitterlab(with_file(READERS[3], "wide.rtpdump"));
    EXPECT_EQ(reported_wide.status, 0) << reported_wide.err;
    const Result extracted = jitterlab({"extract", "be.rtpdump", "-o", "oa.rtpdump"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const Result swept = jitterlab(with_file(READERS[2], "oa.rtpdump"));
    EXPECT_EQ(swept.status, 0) << swept.err;
    EXPECT_EQ(lines_of(swept.out).size(), 3u);
}

// The codec is told from the payloads as `streams` tells a stream's format:
// every payload fits the one octet-aligned format. A trace that changes codec,
// a payload that fits no format, or payloads that fit both codecs alike are
// refused, the first packet that does not fit named.
TEST_F(Inputs, TraceCodecIsThePayloadsOneFormat) {
    const auto trace = [](int packets, const std::function<fixture::Bytes(std::uint32_t)>& packet) {
        fixture::Bytes file = fixture::dump_start();
        for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(packets); ++k) fixture::add_record(file, 20 * k, packet(k));
        return file;
    };
    const auto nb = [](std::uint32_t k) { return fixture::amr_packet(160 * k, {7}, k + 1, static_cast<std::uint16_t>(k)); };
    const auto wb = [](std::uint32_t k) {
        return fixture::amr_packet(320 * k, {2}, k + 1, static_cast<std::uint16_t>(k), AMR_WB_FRAMES);
    };
    const auto no_data = [](std::uint32_t k) { return fixture::amr_packet(160 * k, {15}, k, static_cast<std::uint16_t>(k)); };
    const struct {
        const char* name;
        fixture::Bytes file;
        std::string message;  // empty: swept
    } cases[] = {
        {"nb.rtpdump", trace(40, nb), ""},
        {"wb.rtpdump", trace(40, wb), ""},
        {"switch.rtpdump", trace(40, [&](std::uint32_t k) { return k < 30 ? nb(k) : wb(k); }),
         "switch.rtpdump: packet 31 (RTP sequence 30) is not amr-nb-octet-aligned as the packets before it are; it "
         "reads as amr-wb-octet-aligned: the codec changes within the trace; `jitterlab extract switch.rtpdump"},
        {"stray.rtpdump", trace(40, [&](std::uint32_t k) { return k == 20 ? nb(k) : wb(k); }),
         "stray.rtpdump: packet 21 (RTP sequence 20) is not amr-wb-octet-aligned as the packets before it are"},
        {"cut.rtpdump",
         trace(40, [&](std::uint32_t k) {
             fixture::Bytes p = wb(k);
             if (k == 0) p.pop_back();
             return p;
         }),
         "cut.rtpdump: packet 1 (RTP sequence 0) fits neither octet-aligned AMR-NB nor AMR-WB"},
        {"no_data.rtpdump", trace(40, no_data),
         "no_data.rtpdump: its payloads fit octet-aligned AMR-NB and AMR-WB alike"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.file);
        const Result swept = jitterlab(with_file(READERS[2], c.name));
        if (c.message.empty()) {
            EXPECT_EQ(swept.status, 0) << swept.err;
            EXPECT_EQ(lines_of(swept.out).size(), 3u);
        } else {
            EXPECT_EQ(swept.status, 65) << swept.err;
            EXPECT_NE(swept.err.find(c.message), std::string::npos) << swept.err;
        }
    }
}

// A sweep file of another trace is refused naming both; the sweep of this
// trace, under any name, is taken.
TEST_F(Inputs, ReportRefusesTheSweepOfAnotherTrace) {
    fixture::Bytes other = fixture::dump_start();
    for (std::uint32_t k = 0; k < 20; ++k) fixture::add_record(other, 20 * k + (k % 3) * 7, fixture::amr_packet(160 * k, {7}, k));
    put("other.rtpdump", other);
    put("copy.rtpdump", program_run::read_file(SAMPLE));
    const std::vector<std::string> grid = {"--bt", "0,60", "--bs", "1,4", "--format", "jsonl", "-o"};
    for (const char* trace : {"other.rtpdump", "copy.rtpdump"}) {
        std::vector<std::string> args = {"sweep", trace};
        args.insert(args.end(), grid.begin(), grid.end());
        args.push_back(std::string(trace) + ".jsonl");
        ASSERT_EQ(jitterlab(args).status, 0);
    }
    const Result refused = jitterlab({"report", SAMPLE, "--bt", "60", "--bs", "4", "--sweep", "other.rtpdump.jsonl", "-o",
                                      "r.html"});
    EXPECT_EQ(refused.status, 65) << refused.err;
    EXPECT_NE(refused.err.find("other.rtpdump.jsonl: a sweep of other.rtpdump, not of sample.rtpdump: the traces' "
                               "contents differ"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(program_run::file_exists(file("r.html")));
    const Result taken = jitterlab({"report", SAMPLE, "--bt", "60", "--bs", "4", "--sweep", "copy.rtpdump.jsonl", "-o",
                                    "r.html"});
    EXPECT_EQ(taken.status, 0) << taken.err;
}

// File names go into JSON and HTML escaped for where they stand: bytes that
// are not UTF-8 as U+FFFD, and a name that would open a comment or a script
// inside the report's data block only as escapes.
TEST_F(Inputs, FileNamesAreEscapedForJsonAndHtml) {
    const std::string sample = program_run::read_file(SAMPLE);
    const std::string latin1 = std::string("caf\xe9") + ".rtpdump", script = "<!--<script>.rtpdump";
    put(latin1, sample);
    put(script, sample);
    const Result listed = jitterlab({"streams", latin1, "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(nlohmann::json::parse(listed.out)["file"], "caf\xef\xbf\xbd.rtpdump");
    const Result swept = jitterlab({"sweep", latin1, "--bt", "0", "--bs", "4", "--format", "jsonl"});
    ASSERT_EQ(swept.status, 0) << swept.err;
    EXPECT_EQ(nlohmann::json::parse(swept.out)["trace"], "caf\xef\xbf\xbd.rtpdump");
    for (const std::string& name : {latin1, script}) {
        SCOPED_TRACE(name);
        const Result page = jitterlab({"report", name, "--bt", "60", "--bs", "4", "-o", "-"});
        ASSERT_EQ(page.status, 0) << page.err;
        const std::string open = "<script type=\"application/json\" id=\"report-data\">";
        const std::size_t start = page.out.find(open) + open.size();
        const std::string data = page.out.substr(start, page.out.find("</script>", start) - start);
        EXPECT_EQ(data.find('<'), std::string::npos) << "a '<' inside the data block";
        const nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded());
        EXPECT_EQ(parsed["trace"], name == script ? script : "caf\xef\xbf\xbd.rtpdump");
        EXPECT_EQ(page.out.find("<code>" + name), std::string::npos) << "the name raw in the page";
    }
}

// Number options refuse NaN, infinities, values out of range and fractions
// of a count alike in every subcommand, with a plain bound.
TEST_F(Inputs, NumberOptionsRefuseWhatIsNotAFiniteNumberInRange) {
    const std::vector<std::string> report = {"report", SAMPLE, "-o", "r.html"};
    const auto plus = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
        return args;
    };
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {plus(report, {"--bt", "nan", "--bs", "4"}), "--bt: 'nan' is not a finite number"},
        {plus(report, {"--bt", "inf", "--bs", "4"}), "--bt: 'inf' is not a finite number"},
        {plus(report, {"--bt", "-inf", "--bs", "4"}), "--bt: '-inf' is not a finite number"},
        {plus(report, {"--bt", "1e12", "--bs", "4"}), "--bt: 1e12 is outside -268435456..268435455 ms"},
        {plus(report, {"--bt", "60", "--bs", "1e12"}), "--bs: 1e12 is outside 1..32767"},
        {plus(report, {"--bt", "60", "--bs", "0"}), "--bs: 0 is outside 1..32767"},
        {plus(report, {"--bt", "60", "--bs", "4", "--target", "nan"}), "--target: 'nan' is not a finite number"},
        {plus(report, {"--bt", "60", "--bs", "4", "--target", "101"}), "--target: 101 is outside 0..100 %"},
        {{"sweep", SAMPLE, "--target", "nan"}, "--target: 'nan' is not a finite number"},
        {{"sweep", SAMPLE, "--target", "-1"}, "--target: -1 is outside 0..100 %"},
        {{"sweep", SAMPLE, "--jobs", "0"}, "--jobs: 0 is outside 1..1024"},
        {{"sweep", SAMPLE, "--jobs", "inf"}, "--jobs: 'inf' is not a finite number"},
        {{"sweep", SAMPLE, "--bt", "nan"}, "--bt: 'nan' is not a number"},
        {{"extract", SAMPLE, "-o", "x", "--port", "nan"}, "--port: 'nan' is not a finite number"},
        {{"extract", SAMPLE, "-o", "x", "--port", "70000"}, "--port: 70000 is outside 0..65535"},
        {{"extract", SAMPLE, "-o", "x", "--payload-type", "1e12"}, "--payload-type: 1e12 is outside 0..127"},
        {{"extract", SAMPLE, "-o", "x", "--port", "5004.5"}, "--port: 5004.5 is not a whole number"},
        {plus(report, {"--bt", "60", "--bs", "2.5"}), "--bs: 2.5 is not a whole number"},
        {{"sweep", SAMPLE, "--jobs", "1.5"}, "--jobs: 1.5 is not a whole number"},
        {{"sweep", SAMPLE, "--capture-memory", "-5"}, "--capture-memory: '-5' is not a size"},
        {{"fleet", "in.jsonl", "--calls", "nan"}, "--calls: 'nan' is not a finite number"},
        {{"fleet", "in.jsonl", "--calls", "-5"}, "--calls: -5 is outside 0..100 %"},
        {{"fleet", "in.jsonl", "--target", "inf"}, "--target: 'inf' is not a finite number"},
        {{"fleet", "in.jsonl", "--max-delay", "-1"}, "--max-delay: -1 is outside 0..268435455 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Result run = jitterlab(c.args);
        EXPECT_EQ(run.status, JL_EXIT_USAGE) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_LT(run.err.size(), 300u) << "a bound of hundreds of digits?";
    }
}

// A trace beyond a day: the sweep's bound in hours; the report says its own;
// the quality measure's bound on its loss-free decoding.
TEST_F(Inputs, SpanBoundsSayTheirUnitAndWhoseBoundItIs) {
    fixture::Bytes gap = fixture::dump_start();
    fixture::add_record(gap, 20, fixture::amr_packet(0, {7}));
    fixture::add_record(gap, 30u * 3600u * 1000u, fixture::amr_packet(160, {7}));
    put("gap.rtpdump", gap);
    const Result sweep = jitterlab({"sweep", "gap.rtpdump", "--bt", "0", "--bs", "4"});
    EXPECT_EQ(sweep.status, 65);
    EXPECT_NE(sweep.err.find("the trace spans 30.0 hours of arrival time; a sweep takes at most 24 hours"),
              std::string::npos) << sweep.err;
    const Result report = jitterlab({"report", "gap.rtpdump", "--bt", "60", "--bs", "4", "-o", "r.html"});
    EXPECT_EQ(report.status, 65);
    EXPECT_NE(report.err.find("the trace spans 30.0 hours of arrival time; "), std::string::npos) << report.err;
    EXPECT_EQ(report.err.find("sweep"), std::string::npos) << report.err;

    // Timestamps within the span that wrap on: the quality measure's loss-free
    // decoding would unwrap them to 62 hours of slots (4 GB); refused instead.
    fixture::Bytes wraps = fixture::dump_start();
    fixture::add_record(wraps, 20, fixture::amr_packet(3000000000u, {7}));
    fixture::add_record(wraps, 40, fixture::amr_packet(3600000000u, {7}));
    fixture::add_record(wraps, 60, fixture::amr_packet(500000064u, {7}));  // past 2^32, on the first one's grid
    put("wraps.rtpdump", wraps);
    const Result quality = jitterlab({"sweep", "wraps.rtpdump", "--bt", "0", "--bs", "4", "--quality"});
    EXPECT_EQ(quality.status, 65);
    EXPECT_NE(quality.err.find("wraps.rtpdump: its RTP timestamps run over 62.3 hours (unwrapped); the loss-free "
                               "decoding holds at most 24.0 hours"),
              std::string::npos) << quality.err;
}

// Memory running out is said, with its own status; in a batch it is one
// trace's error record, and no trace goes missing. (The grid's figures alone
// need more than the limit: 10 million points.)
TEST_F(Inputs, RunningOutOfMemoryIsReportedWithItsOwnStatus) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves its shadow memory up front, so a limit on the
    // address space stops it starting, and its operator new ends the process
    // instead of throwing: the test needs a build without it.
    GTEST_SKIP() << "needs a build without AddressSanitizer (its operator new never throws std::bad_alloc)";
#endif
    const auto little_memory = [] {
        const rlimit limit{1u << 30, 1u << 30};  // ulimit -v 1048576
        setrlimit(RLIMIT_AS, &limit);
    };
    const std::vector<std::string> huge = {"--bt", "0:99999", "--bs", "1:100", "--jobs", "1"};
    std::vector<std::string> single = {"sweep", SAMPLE};
    single.insert(single.end(), huge.begin(), huge.end());
    const Result alone = jitterlab(single, little_memory);
    EXPECT_EQ(alone.status, JL_EXIT_NO_MEMORY) << alone.err;
    EXPECT_NE(alone.err.find("out of memory"), std::string::npos) << alone.err;

    put("list.txt", SAMPLE + "\nmissing.rtpdump\n" + SAMPLE + "\n");
    std::vector<std::string> batch = {"sweep", "--manifest", "list.txt", "--format", "jsonl"};
    batch.insert(batch.end(), huge.begin(), huge.end());
    const Result records = jitterlab(batch, little_memory);
    EXPECT_EQ(records.status, JL_EXIT_NO_MEMORY) << records.err;
    const std::vector<std::string> lines = lines_of(records.out);
    ASSERT_EQ(lines.size(), 3u) << records.out;
    const int statuses[] = {JL_EXIT_NO_MEMORY, JL_EXIT_NOINPUT, JL_EXIT_NO_MEMORY};
    for (std::size_t k = 0; k < 3; ++k) {
        const nlohmann::json record = nlohmann::json::parse(lines[k]);
        EXPECT_EQ(record["status"], statuses[k]) << lines[k];
        EXPECT_TRUE(record["error"].is_string());
        EXPECT_EQ(record["schema_version"], 2);
    }
    EXPECT_EQ(nlohmann::json::parse(lines[0])["error"], "out of memory");
}

// The help ends with the one table of statuses, and the docs' table is it.
TEST(ExitStatuses, HelpAndDocsListTheOneTable) {
    const Result help = jitterlab_spawn::run("/tmp", {"--help"});
    ASSERT_EQ(help.status, 0);
    std::string table = "Exit status:\n";
    for (const ExitStatusMeaning& s : JL_EXIT_STATUSES) {
        char line[320];
        std::snprintf(line, sizeof line, "  %3d  %s\n", s.status, s.meaning);
        table += line;
    }
    EXPECT_NE(help.out.find(table), std::string::npos) << help.out;
    EXPECT_EQ(help.out.substr(help.out.find(table) + table.size()), "'jitterlab SUBCOMMAND --help' tells more.\n");

    const std::string readme = program_run::read_file(JP_SOURCE_DIR "/docs/statuses.md");
    const std::size_t at = readme.find("# Exit statuses of jitterlab");
    ASSERT_NE(at, std::string::npos);
    std::string rows;
    for (const ExitStatusMeaning& s : JL_EXIT_STATUSES)
        rows += "| " + std::to_string(s.status) + " | " + s.meaning + " |\n";
    EXPECT_NE(readme.find("| status | meaning |\n|---|---|\n" + rows, at), std::string::npos)
        << "the docs' table is not the code's:\n" << rows;
}

}  // namespace
