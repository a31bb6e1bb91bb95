// mktrace, the trace maker: its RTP-dump files read back with the tool's own
// reader, with the packing and the network model it was asked for.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "input/amr_frame_facts.h"
#include "input/amr_payload.h"
#include "input/rtp_header.h"
#include "input/rtpdump_reader.h"
#include "program_run.h"
#include "rtpdump_fixture.h"

namespace {

// Builds small AMR and AMR-WB storage files in a scratch directory, runs the mktrace binary on
// them and checks its exit status, messages and output. Each frame's first data octet depends on
// the frame's number, so a test can tell which input frame ended up in which packet. Narrowband
// traces go through make and read_trace, while the wideband test reads its file itself because it
// needs another frame table and the payload types. In both, collect is the callback that fills a
// Packet from the split payload.
const std::string MKTRACE = JP_BINARY_DIR "/tools/mktrace/mktrace";

// One RTP packet as read back. collect adds one entry to both vectors on each call, so
// frame_types[k] and records[k] describe the same frame.
struct Packet {
    std::uint32_t arrival_ms;
    std::uint32_t timestamp;
    std::vector<int> frame_types;   // ToC entries in order
    std::vector<fixture::Bytes> records;  // their frame records
};

struct Trace {
    std::string address;
    std::uint16_t port = 0;
    // In file order, which the network model test compares with arrival order.
    std::vector<Packet> packets;
};

// Called by amr_split_payload once per frame record, with user pointing to the Packet being
// filled. The frame type sits in bits 3 to 6 of the record's first octet: 0x3C >> 3 is 7. octets
// leaves that header octet out, hence the + 1 when the record is copied.
void collect(void* user, std::uint32_t, const FrameRecord* record, int octets) {
    auto* p = static_cast<Packet*>(user);
    p->frame_types.push_back((record->bytes[0] >> 3) & 0x0F);
    p->records.emplace_back(record->bytes, record->bytes + octets + 1);
}

// The result covers opening the file, its title and its file header. Whatever ends the record
// loop, the result stays the same, so callers check the number of packets themselves.
bool read_trace(const std::string& path, Trace* trace) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char address[RTPDUMP_ADDRESS_BYTES];
    RtpDumpFileHeader header;
    // The title comes before the binary header in the stream, so the order of the two reads
    // matters; && skips the second when the first fails.
    bool ok = rtpdump_read_title(address, &trace->port, f) == 0 && rtpdump_read_file_header(&header, f) == 0;
    trace->address = address;
    RtpDumpRecordHeader record;
    std::uint8_t buffer[RTPDUMP_PACKET_BYTES];
    while (ok && rtpdump_read_packet(&record, buffer, f) == 1) {
        RtpHeader rtp;
        const int payload = rtp_parse_header(&rtp, buffer, record.packet_length);
        Packet p{record.offset_ms, rtp.timestamp, {}, {}};
        amr_split_payload(rtp.payload, payload, rtp.timestamp, collect, &p);
        trace->packets.push_back(p);
    }
    std::fclose(f);
    return ok;
}

// An AMR storage file of n frames: 12.2 kbit/s frames with a pattern, and
// no-data frames where no_data says so.
fixture::Bytes amr_file(int n, const std::vector<bool>& no_data) {
    // no_data needs at least n entries. A speech frame takes 32 octets, the header 0x3C (type 7)
    // and 31 of data; a no-data frame is the single header 0x7C (type 15).
    fixture::Bytes file;
    fixture::put_text(file, "#!AMR\n");
    for (int k = 0; k < n; k++) {
        if (no_data[k]) {
            file.push_back(0x7C);
            continue;
        }
        file.push_back(0x3C);
        // The data starts at k * 7 and counts up, cut to 8 bits. Frame 4 starts with 28, and that
        // first octet is what the packing test looks for.
        for (int i = 0; i < 31; i++) file.push_back(static_cast<std::uint8_t>(k * 7 + i));
    }
    return file;
}

class Mktrace : public program_run::WorkDirTest {
protected:
    // Runs mktrace on an AMR file of n frames with the given options; the trace read back.
    Trace make(int n, const std::vector<bool>& no_data, const std::string& options) {
        fixture::write_file(dir_ + "/in.amr", amr_file(n, no_data));
        // The options go unquoted into a shell command, so one string can hold several of them
        // separated by spaces.
        const std::string command = MKTRACE + " -amr " + dir_ + "/in.amr -o " + dir_ + "/out.rtp " + options +
                                    " 2>/dev/null";
        const int status = std::system(command.c_str());
        // EXPECT is used here because gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns a Trace. After a failed run the caller goes on with
        // whatever was read, so the tests assert the packet count before they index.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        Trace trace;
        EXPECT_TRUE(read_trace(dir_ + "/out.rtp", &trace));
        return trace;
    }

};

TEST_F(Mktrace, PacksFramesInOrderWithTheirTimestampsAndSendTimes) {
    Trace t = make(10, std::vector<bool>(10, false), "-fpp 3 -delay 40 -ts 1000");
    EXPECT_EQ(t.address, "127.0.0.1");
    EXPECT_EQ(t.port, 5004);
    ASSERT_EQ(t.packets.size(), 4u);  // 3 + 3 + 3 + 1 frames
    for (size_t p = 0; p < t.packets.size(); p++) {
        const std::uint32_t first = static_cast<std::uint32_t>(3 * p);
        // The narrowband clock runs at 8 kHz, 160 ticks per 20 ms frame. Packet 1 starts with
        // frame 3, so its timestamp is 1000 + 480 = 1480.
        EXPECT_EQ(t.packets[p].timestamp, 1000 + 160 * first);
        // Sent when its last frame is complete, arriving 40 ms later.
        const std::uint32_t frames = p < 3 ? 3u : 1u;
        // Packet 1 ends with frame 5, complete at 120 ms, and arrives at 160. The last packet
        // holds frame 9 alone and arrives at 20 * 10 + 40 = 240.
        EXPECT_EQ(t.packets[p].arrival_ms, 20 * (first + frames) + 40);
        ASSERT_EQ(t.packets[p].frame_types, std::vector<int>(frames, 7));
        for (size_t k = 0; k < frames; k++) {
            EXPECT_EQ(t.packets[p].records[k][0], 0x3C);
            EXPECT_EQ(t.packets[p].records[k][1], static_cast<std::uint8_t>((first + k) * 7));
        }
    }
}

TEST_F(Mktrace, PausesOfNoDataFramesSendNothing) {
    std::vector<bool> no_data(12, false);
    // The pause starts on an even frame and has an even length, so with two frames per packet it
    // fills whole packets and none mixes speech with no-data frames.
    for (int k = 4; k < 10; k++) no_data[k] = true;  // frames 4-9: a pause
    Trace t = make(12, no_data, "-fpp 2");
    // Packets of frames 0-1, 2-3, 10-11; the pause's packets are not sent.
    ASSERT_EQ(t.packets.size(), 3u);
    // The timestamp still counts the frames of the pause: without -ts it starts at 0, and frame 10
    // gives 1600.
    EXPECT_EQ(t.packets[2].timestamp, 160u * 10);
}

TEST_F(Mktrace, NetworkModelIsSeededAndRecordsAreInArrivalOrder) {
    const std::string model = "-jitter 80 -loss 0.1 -reorder 0.2 -dup 0.2";
    // All three runs write the same out.rtp; make reads each trace into memory before the next run
    // replaces it.
    Trace a = make(300, std::vector<bool>(300, false), model + " -seed 5");
    Trace b = make(300, std::vector<bool>(300, false), model + " -seed 5");
    Trace c = make(300, std::vector<bool>(300, false), model + " -seed 6");

    ASSERT_EQ(a.packets.size(), b.packets.size());
    for (size_t i = 0; i < a.packets.size(); i++) {
        EXPECT_EQ(a.packets[i].arrival_ms, b.packets[i].arrival_ms);
        EXPECT_EQ(a.packets[i].timestamp, b.packets[i].timestamp);
    }
    bool differs = a.packets.size() != c.packets.size();
    // Reached with differs false only when both traces have the same size, so the index is valid
    // for c as well.
    for (size_t i = 0; !differs && i < a.packets.size(); i++) differs = a.packets[i].arrival_ms != c.packets[i].arrival_ms;
    EXPECT_TRUE(differs) << "another seed gives another trace";

    // Without -fpp each packet holds one frame, so a timestamp identifies one sent packet and its
    // count is the number of copies that arrived.
    std::map<std::uint32_t, int> copies;
    int out_of_order = 0;
    for (size_t i = 0; i < a.packets.size(); i++) {
        copies[a.packets[i].timestamp]++;
        if (i > 0) {
            EXPECT_LE(a.packets[i - 1].arrival_ms, a.packets[i].arrival_ms);
            // The strict comparison keeps a duplicate right behind its original from counting as
            // out of order.
            if (a.packets[i].timestamp < a.packets[i - 1].timestamp) out_of_order++;
        }
    }
    // Only a timestamp that is missing altogether counts as lost. With a loss of 0.1, 300 packets
    // lose 30 on average, so the bounds below leave wide room for chance.
    int lost = 300 - static_cast<int>(copies.size()), duplicated = 0;
    for (const auto& [ts, n] : copies) duplicated += n > 1;
    EXPECT_GT(lost, 10);
    EXPECT_LT(lost, 60);
    EXPECT_GT(duplicated, 20);
    EXPECT_GT(out_of_order, 20);
}

// A wideband storage file: 23.85 kbit/s frames with a pattern, a SID and
// no-data frames as kinds says ('s' speech, 'i' SID, '-' no data).
fixture::Bytes awb_file(const std::string& kinds) {
    fixture::Bytes file;
    fixture::put_text(file, "#!AMR-WB\n");
    for (std::size_t k = 0; k < kinds.size(); k++) {
        const int ft = kinds[k] == 's' ? 8 : kinds[k] == 'i' ? AMR_WB_FRAMES.sid_type : AMR_WB_FRAMES.no_data_type;
        // Speech of type 8 gives the header 8 << 3 | 4 = 0x44. The frame table then sets how many
        // data octets follow.
        file.push_back(static_cast<std::uint8_t>(ft << 3 | 0x04));
        for (int i = 0; i < AMR_WB_FRAMES.octets[ft]; i++) file.push_back(static_cast<std::uint8_t>(k * 5 + i));
    }
    return file;
}

// Wideband frames keep their sizes, timestamps step by 320 (16 kHz), the
// payload type is 98; SIDs are sent, the no-data frames of a pause are not.
TEST_F(Mktrace, WidebandStorageFilesMakeWidebandTraces) {
    fixture::write_file(dir_ + "/in.awb", awb_file("sssi----sss"));
    const program_run::Captured r =
        program_run::run_program(MKTRACE, dir_, {"-amr", "in.awb", "-o", "out.rtp", "-fpp", "2", "-ts", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The count includes the four no-data frames: 3 + 1 + 4 + 3 = 11.
    EXPECT_NE(r.err.find("11 AMR-WB frames"), std::string::npos) << r.err;
    Trace t;
    std::FILE* f = std::fopen((dir_ + "/out.rtp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char address[RTPDUMP_ADDRESS_BYTES];
    RtpDumpFileHeader header;
    ASSERT_EQ(rtpdump_read_title(address, &t.port, f), 0);
    ASSERT_EQ(rtpdump_read_file_header(&header, f), 0);
    RtpDumpRecordHeader record;
    std::uint8_t buffer[RTPDUMP_PACKET_BYTES];
    std::vector<int> payload_types;
    while (rtpdump_read_packet(&record, buffer, f) == 1) {
        RtpHeader rtp;
        const int payload = rtp_parse_header(&rtp, buffer, record.packet_length);
        Packet p{record.offset_ms, rtp.timestamp, {}, {}};
        // The wideband frame table must be passed here, since the sizes that split the payload
        // into frames depend on it.
        amr_split_payload(rtp.payload, payload, rtp.timestamp, collect, &p, AMR_WB_FRAMES);
        t.packets.push_back(p);
        payload_types.push_back(rtp.payload_type);
    }
    std::fclose(f);
    // Frames 0-1, 2-3 (speech, SID), 8-9, 10; frames 4-7 are a pause.
    ASSERT_EQ(t.packets.size(), 4u);
    const std::uint32_t firsts[] = {0, 2, 8, 10};
    const std::vector<int> types[] = {{8, 8}, {8, 9}, {8, 8}, {8}};
    for (std::size_t i = 0; i < 4; i++) {
        EXPECT_EQ(payload_types[i], 98);
        // The third packet starts with frame 8, so its timestamp is 100 + 320 * 8 = 2660, with the
        // pause counted.
        EXPECT_EQ(t.packets[i].timestamp, 100 + 320 * firsts[i]);
        EXPECT_EQ(t.packets[i].frame_types, types[i]);
        for (std::size_t k = 0; k < t.packets[i].records.size(); k++) {
            const fixture::Bytes& rec = t.packets[i].records[k];
            // The length is asserted before rec[1] is read. Frame 3, the SID, must start its data
            // with 15.
            ASSERT_EQ(rec.size(), 1u + AMR_WB_FRAMES.octets[types[i][k]]);
            EXPECT_EQ(rec[1], static_cast<std::uint8_t>((firsts[i] + k) * 5));
        }
    }
}

// Packets larger than a replay reads are refused, with no trace written.
TEST_F(Mktrace, PacketsTooLargeForTheReplayAreRefused) {
    fixture::write_file(dir_ + "/in.awb", awb_file(std::string(24, 's')));
    // The 745 octets are 12 of RTP header, 1 of payload header, 12 table of contents entries and
    // 12 frames of 60 octets. Eight such frames would make 501 and fit; nine would make 562.
    const program_run::Captured r = program_run::run_program(MKTRACE, dir_, {"-amr", "in.awb", "-o", "out.rtp", "-fpp", "12"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("packet 1 would hold 745 octets, more than the 528 a replay reads"), std::string::npos) << r.err;
    EXPECT_FALSE(program_run::file_exists(dir_ + "/out.rtp"));
}

// A bad command line is refused with status 2 and a message naming the
// option, its value and what is wrong (its range), and no trace is written;
// an input that is no storage file fails with status 1.
TEST_F(Mktrace, BadValuesAreRefusedSayingWhatIsWrong) {
    fixture::write_file(dir_ + "/in.amr", amr_file(3, std::vector<bool>(3, false)));
    fixture::write_file(dir_ + "/text.amr", fixture::Bytes{'h', 'e', 'l', 'l', 'o', '\n', 0x3C});
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string message;
    };
    // Most cases fail on the option alone. The last has a delay within its range, but the first
    // frame is complete at 20 ms and 20 + 4294967290 passes the 32-bit limit of 4294967295, so it
    // fails with status 1 while the trace is made.
    const Case cases[] = {
        {{"-fpp", "13"}, 2, "mktrace: -fpp: 13 is outside 1..12"},
        {{"-fpp", "two"}, 2, "mktrace: -fpp: 'two' is not a number"},
        {{"-fpp", "2.5"}, 2, "mktrace: -fpp: 2.5 is not a whole number"},
        {{"-mode", "8"}, 2, "mktrace: -mode: 8 is outside 0..7"},
        {{"-loss", "1.5"}, 2, "mktrace: -loss: 1.5 is outside 0..1"},
        {{"-delay", "-5"}, 2, "mktrace: -delay: -5 is outside 0..4294967295 ms"},
        {{"-jitter", "nan"}, 2, "mktrace: -jitter: 'nan' is not a finite number"},
        {{"-burst", "0.1", "often"}, 2, "mktrace: -burst Q: 'often' is not a number"},
        {{"-congestion", "1", "2"}, 2, "mktrace: -congestion needs 3 values"},
        {{"-seed", "-1"}, 2, "mktrace: -seed: -1 is outside 0..4294967295"},
        {{"-ts", "4294967296"}, 2, "mktrace: -ts: 4294967296 is outside 0..4294967295"},
        {{"-dup"}, 2, "mktrace: -dup needs 1 value"},
        {{"-fast", "1"}, 2, "mktrace: unknown option -fast"},
        {{"-mode", "3"}, 2, "mktrace: -mode and -dtx are for -speech"},
        {{"-delay", "4294967290"}, 1, "packet 1 would arrive at 4294967310 ms, later than an RTP-dump file's offsets"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-amr", "in.amr", "-o", "out.rtp"};
        // The case's options go last, after a valid command line, so the refusal comes from them,
        // and nothing follows -dup that could be taken as its value.
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(args.back());
        const program_run::Captured r = program_run::run_program(MKTRACE, dir_, args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The cases share one directory, so a trace left behind by one of them would fail the
        // later ones too.
        EXPECT_FALSE(program_run::file_exists(dir_ + "/out.rtp"));
    }
    const program_run::Captured text = program_run::run_program(MKTRACE, dir_, {"-amr", "text.amr", "-o", "out.rtp"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("text.amr is not an AMR storage file"), std::string::npos) << text.err;
    // The input given as the output is refused, and left as it was.
    const program_run::Captured same = program_run::run_program(MKTRACE, dir_, {"-amr", "in.amr", "-o", "in.amr"});
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("in.amr: is the input in.amr"), std::string::npos) << same.err;
    // Opening the file for writing would have emptied it, so the surviving magic shows that the
    // check came first.
    EXPECT_EQ(program_run::read_file(dir_ + "/in.amr").substr(0, 6), "#!AMR\n");
    const program_run::Captured help = program_run::run_program(MKTRACE, dir_, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-fpp N         frames per packet, 1-12"), std::string::npos) << help.out;
    for (const char* asked : {"--help", "--version"}) {
        // A shell is needed for the redirection. On Linux each write to /dev/full fails as on a
        // full disk, so even --help, which otherwise ends with 0, must report the error.
        const program_run::Captured full =
            program_run::run_program("/bin/sh", dir_, {"-c", MKTRACE + " " + asked + " > /dev/full"});
        EXPECT_EQ(full.status, 1) << asked;
        EXPECT_NE(full.err.find("mktrace: standard output: cannot write"), std::string::npos) << full.err;
    }
}

// "-o -" writes the trace to standard output, byte for byte the file's.
TEST_F(Mktrace, DashWritesStandardOutput) {
    fixture::write_file(dir_ + "/in.amr", amr_file(5, std::vector<bool>(5, false)));
    const program_run::Captured file = program_run::run_program(MKTRACE, dir_, {"-amr", "in.amr", "-o", "out.rtp"});
    ASSERT_EQ(file.status, 0) << file.err;
    const program_run::Captured piped = program_run::run_program(MKTRACE, dir_, {"-amr", "in.amr", "-o", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // Equality also requires that messages stay out of standard output, and that two runs without
    // a seed give the same bytes.
    EXPECT_EQ(piped.out, program_run::read_file(dir_ + "/out.rtp"));
    EXPECT_NE(piped.err.find("written to standard output"), std::string::npos) << piped.err;
    // The dash must not be taken as a file name.
    EXPECT_FALSE(program_run::file_exists(dir_ + "/-"));
}

}  // namespace
