// jitterlab replay: jitterplay's bytes for AMR-NB traces; for AMR-WB traces
// the narrow-band rules on the 16 kHz clock; refusals that leave every file
// as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exit_status.h"
#include "input/amr_frame_facts.h"
#include "jitterlab_spawn.h"
#include "program_run.h"
#include "rtpdump_fixture.h"

namespace {

using program_run::file_exists;
using program_run::read_file;

const std::string SAMPLE = JP_SOURCE_DIR "/examples/sample.rtpdump";
const std::string CAPTURES = JP_SOURCE_DIR "/tests/data/captures/";
const char* const OUTPUTS[] = {"out.raw", "rx_log.txt", "dec_log.txt"};

class Replay : public program_run::WorkDirTest {
protected:
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    std::string folder(const std::string& name) const {
        const std::string path = file(name);
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }
    std::string put(const std::string& name, const fixture::Bytes& bytes) const {
        fixture::write_file(file(name), bytes);
        return file(name);
    }
    // The trace jitterlab extracts of a capture.
    std::string extracted(const std::string& capture) const {
        const std::string trace = file(capture + ".rtpdump");
        const auto outcome = jitterlab_spawn::run(dir_, {"extract", CAPTURES + capture, "-o", trace});
        EXPECT_EQ(outcome.status, JL_EXIT_OK) << outcome.err;
        return trace;
    }
};

// jitterplay's report: its standard error from the first counter on.
std::string report_of(const std::string& err) {
    const std::size_t at = err.find(" Packets received:");
    return at == std::string::npos ? std::string() : err.substr(at);
}

// An AMR-NB trace whose packets carry the frame types the family reserves
// (9-14) among speech, SID and no-data frames, several frames a packet.
fixture::Bytes narrow_band_with_reserved_types() {
    fixture::Bytes file = fixture::dump_start();
    const std::initializer_list<int> packets[] = {{7}, {7, 9}, {10, 7}, {11}, {8}, {12, 15}, {13, 14}, {7, 7}};
    for (std::uint32_t k = 0; k < 120; ++k) {
        const auto& types = packets[k % 8];
        fixture::add_record(file, 40 * k + (k % 5) * 9,
                            fixture::amr_packet(320 * k, types, k + 1, static_cast<std::uint16_t>(k)));
    }
    return file;
}

// For AMR-NB traces, speech, both logs and standard error are jitterplay's,
// byte for byte; told from the payloads, one line before them says so.
TEST_F(Replay, NarrowBandWritesJitterplaysBytes) {
    const std::string traces[] = {SAMPLE, extracted("gst_amrnb_impaired.pcap"),
                                  put("reserved.rtpdump", narrow_band_with_reserved_types())};
    const std::pair<const char*, const char*> settings[] = {{"60", "20"}, {"20", "4"}, {"-15", "50"}};
    int run = 0;
    for (const std::string& trace : traces) {
        for (const auto& [bt, bs] : settings) {
            for (const char* codec : {"auto", "amr-nb"}) {
                SCOPED_TRACE(trace + " --bt " + bt + " --bs " + bs + " --codec " + codec);
                const std::string play = folder("play" + std::to_string(run));
                const std::string lab = folder("lab" + std::to_string(run++));
                const auto jp = program_run::run(play, {"-bt", bt, "-bs", bs, "-if", trace, "-of", "out.raw"});
                ASSERT_EQ(jp.status, 0) << jp.err;
                const auto jl =
                    jitterlab_spawn::run(lab, {"replay", trace, "--bt", bt, "--bs", bs, "-o", "out.raw", "--codec", codec});
                ASSERT_EQ(jl.status, JL_EXIT_OK) << jl.err;
                for (const char* name : OUTPUTS) EXPECT_EQ(read_file(lab + "/" + name), read_file(play + "/" + name)) << name;
                const std::string told = "jitterlab replay: " + trace + ": AMR-NB, told from the payloads\n";
                EXPECT_EQ(jl.err, (std::string(codec) == "auto" ? told : "") + jp.err);
                EXPECT_EQ(jl.out, "");
            }
        }
    }
}

// The what-if receiver: netsim's 4 copies go to rx_log with status 3 and are
// counted after the report; every other line is jitterplay's.
TEST_F(Replay, DiscardingDuplicatesLogsTheCopiesItDiscards) {
    const std::string trace = extracted("gst_amrnb_netsim.pcap");
    const std::string play = folder("play"), lab = folder("lab");
    const auto jp = program_run::run(play, {"-bt", "150", "-bs", "32767", "-if", trace, "-of", "out.raw"});
    ASSERT_EQ(jp.status, 0) << jp.err;
    const auto jl = jitterlab_spawn::run(
        lab, {"replay", trace, "--bt", "150", "--bs", "32767", "-o", "out.raw", "--discard-duplicates"});
    ASSERT_EQ(jl.status, JL_EXIT_OK) << jl.err;
    EXPECT_NE(jl.err.find("jitterlab replay: 4 copies discarded (rx_log status 3)"), std::string::npos) << jl.err;
    std::istringstream kept(read_file(play + "/rx_log.txt")), discarding(read_file(lab + "/rx_log.txt"));
    int copies = 0;
    for (std::string a, b; std::getline(kept, a) && std::getline(discarding, b);) {
        if (a == b) continue;
        ++copies;
        long arrival[2] = {0, 0}, timestamp[2] = {0, 0}, status[2] = {0, 0};
        ASSERT_EQ(std::sscanf(a.c_str(), "%ld %ld %ld", &arrival[0], &timestamp[0], &status[0]), 3) << a;
        ASSERT_EQ(std::sscanf(b.c_str(), "%ld %ld %ld", &arrival[1], &timestamp[1], &status[1]), 3) << b;
        EXPECT_EQ(arrival[1], arrival[0]);
        EXPECT_EQ(timestamp[1], timestamp[0]);
        EXPECT_EQ(status[0], 0) << "jitterplay stores the copy";
        EXPECT_EQ(status[1], 3) << b;
    }
    EXPECT_EQ(copies, 4);
    // Stored copies are never played: the slots and the speech are the same.
    EXPECT_EQ(read_file(lab + "/dec_log.txt"), read_file(play + "/dec_log.txt"));
    EXPECT_EQ(read_file(lab + "/out.raw"), read_file(play + "/out.raw"));
}

// The narrow-band twin of a wideband trace: the same records at the same
// times, RTP timestamps halved (the 8 kHz clock), and each frame a frame of
// the same kind (speech, SID, or none) with the narrow-band sizes.
fixture::Bytes narrow_band_twin(const std::string& wideband) {
    const std::string bytes = read_file(wideband);
    std::size_t at = bytes.find('\n') + 1 + 16;  // the title line, the file header
    fixture::Bytes twin = fixture::dump_start();
    const auto u16 = [&](std::size_t i) { return static_cast<std::uint32_t>(std::uint8_t(bytes[i]) << 8 | std::uint8_t(bytes[i + 1])); };
    while (at + 8 <= bytes.size()) {
        const std::uint32_t length = u16(at), packet_length = u16(at + 2);
        const std::uint32_t offset_ms = u16(at + 4) << 16 | u16(at + 6);
        const std::size_t p = at + 8;
        at += length;
        if (packet_length == 0) break;      // jitterplay stops at an RTCP record
        if (packet_length < 12) continue;   // and skips what holds no RTP header (the stream note)
        fixture::Bytes packet(bytes.begin() + static_cast<long>(p), bytes.begin() + static_cast<long>(p + 12));
        const std::uint32_t timestamp = u16(p + 4) << 16 | u16(p + 6);
        const std::uint32_t halved = timestamp >> 1;
        for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<std::uint8_t>(halved >> (24 - 8 * i));
        packet.push_back(static_cast<std::uint8_t>(bytes[p + 12]));  // CMR
        std::size_t toc = p + 13;
        std::vector<int> types;
        for (bool more = true; more && toc < p + packet_length; ++toc) {
            const auto entry = static_cast<std::uint8_t>(bytes[toc]);
            more = (entry & 0x80) != 0;
            const int ft = (entry >> 3) & 15;
            const int nb = ft <= 8 ? 7 : ft == 9 ? 8 : ft;  // reserved, speech lost, no data: no octets in both
            types.push_back(nb);
            packet.push_back(static_cast<std::uint8_t>((entry & 0x84) | nb << 3));
        }
        for (int nb : types) packet.insert(packet.end(), static_cast<std::size_t>(AMR_NB_FRAMES.octets[nb]), 0x5A);
        fixture::add_record(twin, offset_ms, packet);
    }
    return twin;
}

struct LogLine {
    std::int64_t values[3];
    int status;
};

std::vector<LogLine> read_log(const std::string& path, int columns) {
    std::vector<LogLine> lines;
    std::istringstream in(read_file(path));
    LogLine line{};
    for (;;) {
        for (int i = 0; i < columns; ++i) in >> line.values[i];
        in >> line.status;
        if (!in) return lines;
        lines.push_back(line);
    }
}

// Wideband captures of both senders, with DTX, several frames a packet, loss
// and jitter: the replay follows the narrow-band rules on the 16 kHz clock.
// Its narrow-band twin through jitterplay gives the same report and the same
// log lines at half the sample times; the speech is 320 samples a slot.
TEST_F(Replay, WidebandFollowsTheNarrowBandRulesOnItsClock) {
    for (const char* capture : {"gst_amrwb_dtx.pcap", "ffmpeg_amrwb_dtx.pcap", "gst_amrwb_impaired.pcap"}) {
        const std::string trace = extracted(capture);
        const std::string twin = put(std::string(capture) + ".nb.rtpdump", narrow_band_twin(trace));
        for (const auto& [bt, bs] : {std::pair<const char*, const char*>{"60", "20"}, {"25", "3"}, {"0", "1"}}) {
            SCOPED_TRACE(std::string(capture) + " --bt " + bt + " --bs " + bs);
            const std::string lab = folder(std::string(capture) + bt + "lab"), play = folder(std::string(capture) + bt + "play");
            const auto jl = jitterlab_spawn::run(lab, {"replay", trace, "--bt", bt, "--bs", bs, "-o", "out.raw"});
            ASSERT_EQ(jl.status, JL_EXIT_OK) << jl.err;
            EXPECT_EQ(jl.err.rfind("jitterlab replay: " + trace + ": AMR-WB, told from the payloads\n", 0), 0u) << jl.err;
            const auto jp = program_run::run(play, {"-bt", bt, "-bs", bs, "-if", twin, "-of", "out.raw"});
            ASSERT_EQ(jp.status, 0) << jp.err;
            EXPECT_EQ(report_of(jl.err), report_of(jp.err));
            ASSERT_NE(report_of(jl.err), "");

            for (const auto& [name, columns] : {std::pair<const char*, int>{"rx_log.txt", 2}, {"dec_log.txt", 3}}) {
                const std::vector<LogLine> wide = read_log(lab + "/" + name, columns);
                const std::vector<LogLine> narrow = read_log(play + "/" + name, columns);
                ASSERT_EQ(wide.size(), narrow.size()) << name;
                ASSERT_FALSE(wide.empty()) << name;
                for (std::size_t i = 0; i < wide.size(); ++i) {
                    for (int c = 0; c < columns; ++c) {
                        const bool timestamp = c == columns - 1;  // halved, of a timestamp that may be odd
                        EXPECT_EQ(timestamp ? wide[i].values[c] >> 1 : wide[i].values[c], timestamp ? narrow[i].values[c] : 2 * narrow[i].values[c])
                            << name << " line " << i + 1 << " column " << c + 1;
                    }
                    EXPECT_EQ(wide[i].status, narrow[i].status) << name << " line " << i + 1;
                }
            }
            EXPECT_EQ(read_file(lab + "/out.raw").size(), 2 * read_file(play + "/out.raw").size());
        }
    }
}

// The frame types AMR-WB reserves (10-13) play as frames without data, as
// the narrow-band types 9-14 do: the trace replays as its copy with no-data
// entries in their place.
TEST_F(Replay, WidebandReservedTypesPlayAsNoData) {
    fixture::Bytes with_reserved = fixture::dump_start(), with_no_data = fixture::dump_start();
    const std::initializer_list<int> packets[] = {{2}, {10, 2}, {2, 11}, {12}, {13, 9}, {8}, {15, 14}};
    const std::initializer_list<int> as_no_data[] = {{2}, {15, 2}, {2, 15}, {15}, {15, 9}, {8}, {15, 14}};
    for (std::uint32_t k = 0; k < 70; ++k) {
        const auto seq = static_cast<std::uint16_t>(k);
        fixture::add_record(with_reserved, 40 * k, fixture::amr_packet(640 * k, packets[k % 7], k + 1, seq, AMR_WB_FRAMES));
        fixture::add_record(with_no_data, 40 * k, fixture::amr_packet(640 * k, as_no_data[k % 7], k + 1, seq, AMR_WB_FRAMES));
    }
    const std::string reserved = put("reserved.rtpdump", with_reserved), no_data = put("no_data.rtpdump", with_no_data);
    const std::string a = folder("a"), b = folder("b");
    const auto ra = jitterlab_spawn::run(a, {"replay", reserved, "--bt", "30", "--bs", "8", "-o", "out.raw", "--codec", "amr-wb"});
    const auto rb = jitterlab_spawn::run(b, {"replay", no_data, "--bt", "30", "--bs", "8", "-o", "out.raw", "--codec", "amr-wb"});
    ASSERT_EQ(ra.status, JL_EXIT_OK) << ra.err;
    ASSERT_EQ(rb.status, JL_EXIT_OK) << rb.err;
    EXPECT_EQ(report_of(ra.err), report_of(rb.err));
    for (const char* name : OUTPUTS) EXPECT_EQ(read_file(a + "/" + name), read_file(b + "/" + name)) << name;
    EXPECT_GT(read_file(a + "/out.raw").size(), 100u * 640);
}

// A codec given against the payloads, a trace that changes codec, a payload
// of no format, outputs that cannot all be written: a message naming the
// packet (or the file), a status from the table, and every file as it was.
// A capture's stream replays as the trace extract writes of it: the same
// speech, logs and report, narrow and wide band, the stream picked by the
// selection options where the capture holds several.
TEST_F(Replay, CaptureStreamReplaysAsItsExtractedTrace) {
    const struct {
        const char* capture;
        std::vector<std::string> selection;
    } cases[] = {{"gst_amrwb_impaired.pcap", {}}, {"gst_amrnb_netsim.pcap", {}},
                 {"two_calls.pcapng", {"--destination", "127.0.0.1:6020"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture);
        std::vector<std::string> extract = {"extract", CAPTURES + c.capture, "-o", file("x.rtpdump")};
        extract.insert(extract.end(), c.selection.begin(), c.selection.end());
        ASSERT_EQ(jitterlab_spawn::run(dir_, extract).status, JL_EXIT_OK);
        const std::string from_trace = folder(std::string("trace_") + c.capture), from_capture = folder(std::string("capture_") + c.capture);
        const auto trace = jitterlab_spawn::run(
            dir_, {"replay", file("x.rtpdump"), "--bt", "40", "--bs", "6", "-o", from_trace + "/out.raw", "--logs", from_trace});
        std::vector<std::string> args = {"replay", CAPTURES + c.capture, "--bt", "40", "--bs", "6",
                                         "-o", from_capture + "/out.raw", "--logs", from_capture};
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        const auto capture = jitterlab_spawn::run(dir_, args);
        ASSERT_EQ(trace.status, JL_EXIT_OK) << trace.err;
        ASSERT_EQ(capture.status, JL_EXIT_OK) << capture.err;
        for (const char* name : OUTPUTS) {
            EXPECT_EQ(read_file(from_capture + "/" + name), read_file(from_trace + "/" + name)) << name;
        }
        EXPECT_FALSE(report_of(capture.err).empty());
        EXPECT_EQ(report_of(capture.err), report_of(trace.err));
    }
}

TEST_F(Replay, RefusalsLeaveEveryFileAsItWas) {
    const std::string wideband = extracted("gst_amrwb_dtx.pcap");
    fixture::Bytes changing = fixture::dump_start(), odd = fixture::dump_start();
    for (std::uint32_t k = 0; k < 40; ++k) {
        const auto seq = static_cast<std::uint16_t>(k + 100);
        fixture::add_record(changing, 20 * k,
                            k < 30 ? fixture::amr_packet(160 * k, {7}, k, seq)
                                   : fixture::amr_packet(320 * k, {2}, k, seq, AMR_WB_FRAMES));
        fixture::Bytes packet = fixture::amr_packet(160 * k, {7}, k, seq);
        if (k == 1) packet.push_back(0x55);  // one octet more than its frame (as if a CRC), and no wideband frame's size
        fixture::add_record(odd, 20 * k, packet);
    }
    const std::string changes = put("changes.rtpdump", changing), neither = put("odd.rtpdump", odd);
    const std::string logs = folder("logs");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{SAMPLE, "-o", "out.raw", "--codec", "amr-wb"}, JL_EXIT_DATAERR,
         "sample.rtpdump: packet 1 (RTP sequence 1) is not amr-wb-octet-aligned, the codec asked for; it reads "
         "as amr-nb-octet-aligned, as every packet does: `--codec amr-nb` (or `auto`) replays it"},
        {{wideband, "-o", "out.raw", "--codec", "amr-nb"}, JL_EXIT_DATAERR,
         "is not amr-nb-octet-aligned, the codec asked for; it reads as amr-wb-octet-aligned, as every packet "
         "does: `--codec amr-wb` (or `auto`) replays it"},
        {{changes, "-o", "out.raw"}, JL_EXIT_DATAERR,
         "changes.rtpdump: packet 31 (RTP sequence 130) is not amr-nb-octet-aligned as the packets before it are; "
         "it reads as amr-wb-octet-aligned: the codec changes within the trace; `jitterlab extract"},
        {{neither, "-o", "out.raw"}, JL_EXIT_DATAERR,
         "odd.rtpdump: packet 2 (RTP sequence 101) is not amr-nb-octet-aligned as the packets before it are; it reads "
         "as amr-nb-frame-crc"},
        {{neither, "-o", "out.raw", "--codec", "amr-nb"}, JL_EXIT_DATAERR, "packet 2 (RTP sequence 101) is not amr-nb-octet-aligned"},
        {{CAPTURES + "gst_amrwb_dtx.pcap", "-o", "out.raw", "--codec", "amr-nb"}, JL_EXIT_DATAERR,
         "gst_amrwb_dtx.pcap SSRC 0x77b00002: packet 1 (RTP sequence 65530) is not amr-nb-octet-aligned, the codec "
         "asked for; it reads as amr-wb-octet-aligned"},
        {{CAPTURES + "two_calls.pcapng", "-o", "out.raw"}, JL_EXIT_NO_STREAM, "3 AMR streams; pick one with --ssrc"},
        {{CAPTURES + "two_calls.pcapng", "-o", "out.raw", "--ssrc", "0x1"}, JL_EXIT_NO_STREAM,
         "no stream matches the selection"},
        {{SAMPLE, "-o", "out.raw", "--ssrc", "0x1"}, JL_EXIT_USAGE, "an RTP-dump trace is replayed whole"},
        {{SAMPLE, "-o", "out.raw", "--logs", file("missing")}, JL_EXIT_CANTCREAT, "missing/rx_log.txt: cannot"},
        {{SAMPLE, "-o", "out.raw", "--logs", file("out.raw")}, JL_EXIT_CANTCREAT, "out.raw/rx_log.txt"},
        {{SAMPLE, "-o", file("logs/rx_log.txt"), "--logs", logs}, JL_EXIT_USAGE, "are one file"},
        {{SAMPLE, "-o", SAMPLE}, JL_EXIT_USAGE, "sample.rtpdump"},
    };
    for (const auto& c : cases) {
        for (const char* name : OUTPUTS) fixture::write_file(file(name), {'o', 'l', 'd'});
        fixture::write_file(logs + "/rx_log.txt", {'o', 'l', 'd'});
        std::vector<std::string> args = {"replay", "--bt", "60", "--bs", "20"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.front() + " " + c.args[2] + (c.args.size() > 4 ? " " + c.args[3] + " " + c.args[4] : ""));
        const auto jl = jitterlab_spawn::run(dir_, args);
        EXPECT_EQ(jl.status, c.status) << jl.err;
        EXPECT_NE(jl.err.find(c.says), std::string::npos) << jl.err;
        EXPECT_EQ(jl.err.find("Packets received"), std::string::npos) << "nothing replayed: " << jl.err;
        for (const char* name : OUTPUTS) EXPECT_EQ(read_file(file(name)), "old") << name;
        EXPECT_EQ(read_file(logs + "/rx_log.txt"), "old");
        EXPECT_EQ(read_file(SAMPLE).size(), 113142u);
    }
    // A device is written directly, never replaced.
    const auto device = jitterlab_spawn::run(dir_, {"replay", SAMPLE, "--bt", "60", "--bs", "20", "-o", "/dev/null", "--logs", logs});
    EXPECT_EQ(device.status, JL_EXIT_OK) << device.err;
    EXPECT_NE(read_file(logs + "/rx_log.txt"), "old");
}

// The report's counter on the line that starts with label.
long report_counter(const std::string& err, const std::string& label) {
    const std::size_t at = err.find(label);
    return at == std::string::npos ? -1 : std::stol(err.substr(err.find(':', at) + 1));
}

// A wideband sweep's points are the replay's figures for their settings, its
// records name the codec, its loss-free point decodes exactly the loss-free
// speech (16 kHz), and its buffering times are bounded by the 16 kHz clock.
TEST_F(Replay, WidebandSweepPointsAreTheReplaysFigures) {
    const std::string trace = extracted("gst_amrwb_impaired.pcap");
    const auto swept = jitterlab_spawn::run(dir_, {"sweep", trace, "--bt", "0,30,200", "--bs", "2,60", "--quality",
                                                   "--format", "jsonl"});
    ASSERT_EQ(swept.status, 0) << swept.err;
    std::istringstream lines(swept.out);
    int points = 0;
    for (std::string text; std::getline(lines, text); ++points) {
        const nlohmann::json point = nlohmann::json::parse(text);
        EXPECT_EQ(point["codec"], "AMR-WB");
        const std::string bt = std::to_string(point["bt_ms"].get<int>()), bs = std::to_string(point["bs"].get<int>());
        SCOPED_TRACE("--bt " + bt + " --bs " + bs);
        const std::string lab = folder("lab" + std::to_string(points));
        const auto jl = jitterlab_spawn::run(lab, {"replay", trace, "--bt", bt, "--bs", bs, "-o", "out.raw"});
        ASSERT_EQ(jl.status, 0) << jl.err;
        for (const auto& [key, label] : {std::pair<const char*, const char*>{"packets_received", "Packets received"},
                                         {"frames_received", "Frames received"},
                                         {"frames_decoded", "Frames decoded"},
                                         {"frames_for_output", "Frames for output"},
                                         {"delayed_frames", "Delayed frames"},
                                         {"dropped_frames", "Dropped frames"}})
            EXPECT_EQ(point[key].get<long>(), report_counter(jl.err, label)) << key;
        if (bt == "200" && bs == "60") {  // nothing late or dropped: the loss-free speech itself
            EXPECT_EQ(point["differing_slots_percent"].get<double>(), 0.0);
            EXPECT_EQ(point["segmental_snr_db"].get<double>(), 35.0);
        }
    }
    EXPECT_EQ(points, 6);
    const auto beyond = jitterlab_spawn::run(dir_, {"sweep", trace, "--bt", "200000000", "--bs", "2"});
    EXPECT_EQ(beyond.status, JL_EXIT_DATAERR);
    EXPECT_NE(beyond.err.find("a buffering time of 2e+08 ms is beyond what the 16000 Hz clock of an AMR-WB trace "
                              "takes (-134217728..134217727 ms)"),
              std::string::npos)
        << beyond.err;
    EXPECT_EQ(jitterlab_spawn::run(dir_, {"sweep", SAMPLE, "--bt", "200000000", "--bs", "2"}).status, 0);
    const auto replayed = jitterlab_spawn::run(dir_, {"replay", trace, "--bt", "134217728", "--bs", "2", "-o", "x.raw"});
    EXPECT_EQ(replayed.status, JL_EXIT_USAGE) << replayed.err;
    EXPECT_FALSE(file_exists(file("x.raw")));
}

}  // namespace
