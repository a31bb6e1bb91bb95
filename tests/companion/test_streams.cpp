// jitterlab streams: the stream table of captures and RTP-dump files, and its
// exit statuses on bad input.
// The decoder's header comes before libpcap's, whose <netdb.h> defines NO_DATA.
#include "rtpdump_fixture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <pcap/dlt.h>

#include <nlohmann/json.hpp>

#include "companion/capture_builder.h"
#include "companion/jitterlab_run.h"
#include "companion/stream_listing.h"
#include "exit_status.h"
#include "program_run.h"

using namespace capture_builder;
using stream_listing::stream_with_ssrc;
using nlohmann::json;

namespace {

// Passes one directory name to the base, so a test here only declares `WorkDir dir;`. Inside this
// namespace the unqualified name means this struct; the pcapng test names the base explicitly
// because it uses a directory name of its own.
struct WorkDir : jitterlab_run::WorkDir {
    WorkDir() : jitterlab_run::WorkDir("jl_streams") {}
};

// Builds a payload with one SID frame (frame type 8) whose three mode bits follow the STI bit,
// most significant first. Mode 6 gives 1,1,0 and mode 3 gives 0,1,1. Read in reverse, mode 3
// becomes 6 as well, which is how a sender with the opposite bit order is imitated.
Bytes sid_with_mode(int mode, std::uint32_t seed) {
    AmrFrame sid = random_frame(8, seed);
    sid.bits[35] = 1;  // STI: SID_UPDATE
    for (int i = 0; i < 3; ++i) sid.bits[36 + i] = (mode >> (2 - i)) & 1;
    return octet_aligned(15, {sid});
}

// Call A (octet-aligned 10.2 with three SIDs) with loss across the sequence
// wrap, a duplicate and a swap; call B back (bandwidth-efficient); an AMR-WB
// stream; RTCP, SIP and other UDP beside them.
std::vector<Frame> two_calls() {
    // Each stream is built separately with its own arrival times, and the sort at the end
    // interleaves them. The counts checked by the table test follow from the edits made here, so a
    // change to one needs a change to the other.
    std::vector<Frame> frames;
    const std::uint32_t a = 0xC0000201, b = 0xC0000202;
    // The index travels with its payload because sequence number and timestamp are computed from
    // it later. Erasing, copying or swapping entries therefore changes only the arrival order and
    // leaves the numbers the sender gave.
    std::vector<std::pair<int, Bytes>> call_a;  // packet index, payload
    for (int i = 0; i < 150; ++i) {
        // The speech frames use mode 6 (10.2 kbit/s), so a SID agrees with the speech around it
        // when its mode bits read as 6. The packet index is the seed.
        Bytes payload = octet_aligned(15, {random_frame(6, static_cast<std::uint32_t>(i))});
        if (i == 60 || i == 120) payload = sid_with_mode(6, static_cast<std::uint32_t>(i));  // 110 as written
        if (i == 90) payload = sid_with_mode(3, 90);                                       // 110 written LSB first
        call_a.push_back({i, payload});
    }
    // The later position is erased first, so position 3 still holds packet 3 afterwards. Packet 11
    // has sequence 65530 + 11 = 65541, which is 5 in 16 bits; the wrap itself falls at packet 6.
    call_a.erase(call_a.begin() + 11);               // lost: sequence 5, after the wrap
    call_a.erase(call_a.begin() + 3);                // lost: sequence 65533, before it
    // After the two erasures position 19 holds packet 21. Its copy keeps the same sequence number
    // and timestamp but gets an arrival time of its own, 20 ms later apart from the jitter.
    call_a.insert(call_a.begin() + 20, call_a[19]);  // one packet twice in a row
    // Packet 52 now arrives just before packet 51. Only packet 51 comes after a higher sequence
    // number, so one swap counts as one reordered packet, not two.
    std::swap(call_a[50], call_a[51]);               // one packet overtaken
    // Follows the arrival time of call A's latest frame, so that the RTCP and SIP packets can be
    // placed at the end of the call.
    std::int64_t t = BASE_US;
    std::int64_t k = 0;  // arrival position: a packet moved in the list arrives out of order
    for (const auto& [i, payload] : call_a) {
        Rtp r;
        r.ssrc = 0xA;
        // The cast keeps the low 16 bits and so produces the wrap: packet 5 gets 65535 and packet
        // 6 gets 0.
        r.sequence = static_cast<std::uint16_t>(65530 + i);
        // One packet is 20 ms, or 160 samples at 8 kHz. The timestamp follows the packet index, so
        // a lost packet leaves a gap in it.
        r.timestamp = 1000u + 160u * static_cast<std::uint32_t>(i);
        // Arrival depends on the list position k, not on the packet index. The added jitter is 0
        // to 822 microseconds, far below the 20 ms spacing, so the sort cannot undo the swap made
        // above.
        frames.push_back({BASE_US + k * 20000 + (k % 7) * 137, ethernet(ipv4(a, b, udp(40000, 5004, rtp_packet(r, payload))))});
        ++k;
        t = frames.back().time_us;
    }
    // The reverse direction has addresses and ports exchanged and its own SSRC, so it must be
    // listed as a second stream. It starts 5 ms after call A and has no gaps, which gives the
    // expected 40 packets and no loss.
    for (int i = 0; i < 40; ++i) {
        Rtp r;
        r.ssrc = 0xB;
        r.sequence = static_cast<std::uint16_t>(i);
        r.timestamp = 160u * static_cast<std::uint32_t>(i);
        const Bytes payload = bandwidth_efficient(7, {random_frame(7, 500u + static_cast<unsigned>(i))});
        frames.push_back({BASE_US + 5000 + i * 20000, ethernet(ipv4(b, a, udp(5004, 40000, rtp_packet(r, payload))))});
    }
    for (int i = 0; i < 10; ++i) {
        Rtp r;
        r.ssrc = 0xC;
        r.payload_type = 100;
        r.sequence = static_cast<std::uint16_t>(i);
        Bytes wb = {0xF0, 0x44};
        for (int k = 0; k < 60; ++k) wb.push_back(static_cast<std::uint8_t>(k * 37 + i));
        // The frame's 60 octets have room for 480 bits, while a 23.85 kbit/s wideband frame has
        // 477. The last three bits are padding and are cleared, as the octet-aligned format
        // requires.
        wb.back() &= 0xF8;
        frames.push_back({BASE_US + 7000 + i * 20000, ethernet(ipv4(a, b, udp(41000, 6000, rtp_packet(r, wb))))});
    }
    // This packet names call A's SSRC, 0xA. It must still be counted as RTCP and must not raise
    // that stream's packet count.
    const Bytes rtcp = {0x80, 200, 0, 6, 0, 0, 0, 0xA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::string sip = "SIP/2.0 200 OK\r\n\r\n";
    // Three rounds give the expected three RTCP and three other UDP packets. They start at the
    // time of call A's last packet, one microsecond apart.
    for (int i = 0; i < 3; ++i) {
        frames.push_back({t + i, ethernet(ipv4(a, b, udp(40001, 5005, rtcp)))});
        frames.push_back({t + i, ethernet(ipv4(a, b, udp(5060, 5060, Bytes(sip.begin(), sip.end()))))});
    }
    // Puts the separately built streams into capture order. A stable sort is needed for a fixed
    // result, because an RTCP and a SIP packet share each time and the first pair also shares it
    // with call A's last packet.
    std::stable_sort(frames.begin(), frames.end(), [](const Frame& x, const Frame& y) { return x.time_us < y.time_us; });
    return frames;
}

TEST(Streams, TableAgreesWithLossDuplicatesReorderingAndFormatsMadeOnPurpose) {
    WorkDir dir;
    const std::string capture = dir.file("calls.pcap");
    ASSERT_TRUE(write_pcap(capture, DLT_EN10MB, two_calls()));
    const jitterlab_run::Outcome run = jitterlab_run::run({"streams", capture, "--json"});
    // A fatal check, because the output is parsed next and parsing throws on anything but JSON.
    // The program's error text is shown on failure.
    ASSERT_EQ(run.status, JL_EXIT_OK) << run.err;
    const json listing = json::parse(run.out);
    EXPECT_EQ(listing["streams"].size(), 3u);  // RTCP, SIP not streams
    EXPECT_EQ(listing["rtcp_packets"], 3);
    EXPECT_EQ(listing["other_udp_packets"], 3);

    const json& a = stream_with_ssrc(listing, 0xA);
    // 150 packets were made, two were removed and one was doubled: 150 - 2 + 1 = 149. The expected
    // count covers the sequence range, so it stays 150 and the duplicate does not hide a loss.
    EXPECT_EQ(a["packets"], 149);
    EXPECT_EQ(a["expected_packets"], 150);
    EXPECT_EQ(a["lost_packets"], 2);
    EXPECT_EQ(a["duplicated_packets"], 1);
    EXPECT_EQ(a["reordered_packets"], 1);
    EXPECT_EQ(a["source_address"], "192.0.2.1");
    EXPECT_EQ(a["source_port"], 40000);
    EXPECT_EQ(a["destination_address"], "192.0.2.2");
    EXPECT_EQ(a["destination_port"], 5004);
    EXPECT_EQ(a["payload_type"], 97);
    // The first packet has arrival position 0 and thus no jitter, so its time is exactly the base
    // time.
    EXPECT_EQ(a["first_time_unix_us"], BASE_US);
    // The last of 149 packets has position 148. It arrives after 148 * 20 ms plus 1 * 0.137 ms,
    // since 148 % 7 is 1: 2960.137 ms.
    EXPECT_DOUBLE_EQ(a["duration_ms"].get<double>(), 148 * 20 + (148 % 7) * 0.137);
    EXPECT_EQ(a["payload_guess"], "amr-nb-octet-aligned");
    EXPECT_EQ(a["sid_frames"], 3);
    // The SIDs at packets 60 and 120 carry mode 6 as written. The one at packet 90 carries 3,
    // which matches the speech mode only when its bits are reversed.
    EXPECT_EQ(a["sid_mode_agree_as_written"], 2);
    EXPECT_EQ(a["sid_mode_agree_reversed_only"], 1);

    const json& b = stream_with_ssrc(listing, 0xB);
    EXPECT_EQ(b["packets"], 40);
    EXPECT_EQ(b["lost_packets"], 0);
    EXPECT_EQ(b["payload_guess"], "amr-nb-bandwidth-efficient");
    EXPECT_EQ(stream_with_ssrc(listing, 0xC)["payload_guess"], "amr-wb-octet-aligned");

    const jitterlab_run::Outcome table = jitterlab_run::run({"streams", capture});
    ASSERT_EQ(table.status, JL_EXIT_OK);
    EXPECT_NE(table.out.find("192.0.2.1:40000"), std::string::npos) << table.out;
    // The text table shows the same SID result in short form: two agree as written, one only
    // reversed, of three SIDs.
    EXPECT_NE(table.out.find("2/1 of 3"), std::string::npos) << table.out;
}

TEST(Streams, SequenceGapsAreCountedAcrossTheWrapAndBeforeTheFirstPacket) {
    // The expected count is the span from the lowest to the highest sequence number after
    // unwrapping, and the loss is that span less the distinct numbers seen. For 200, 65000, 201
    // the value 65000 lies 536 below zero, so the span is 201 + 536 + 1 = 738 and 738 - 3 = 735
    // are lost. A packet counts as reordered when it is new but below the highest so far.
    struct Case {
        const char* name;
        std::vector<unsigned> sequences;  // in arrival order
        int expected, lost, duplicated, reordered;
    } cases[] = {
        {"in order across the wrap", {65534, 65535, 0, 1}, 4, 0, 0, 0},
        {"loss across the wrap", {65533, 1, 2}, 6, 3, 0, 0},
        {"earlier than the first", {100, 98, 99, 101}, 4, 0, 0, 2},
        {"far earlier than the first, across the wrap", {200, 65000, 201}, 738, 735, 0, 1},
        {"duplicates of the first and a reordered one", {10, 10, 12, 11, 12}, 3, 0, 2, 1},
    };
    // All cases share one directory and one file name. Each case writes, runs and reads its result
    // before the next one overwrites the capture.
    WorkDir dir;
    for (const Case& c : cases) {
        std::vector<Frame> frames;
        for (std::size_t i = 0; i < c.sequences.size(); ++i) {
            Rtp r;
            r.sequence = static_cast<std::uint16_t>(c.sequences[i]);
            // Arrival times rise with the list position whatever the sequence number is, so the
            // order in the case is the order in the capture. The remaining header fields keep
            // their defaults, which holds the packets in one stream.
            frames.push_back({BASE_US + std::int64_t(i) * 20000,
                              ethernet(ipv4(1, 2, udp(4000, 5004, rtp_packet(r, octet_aligned(15, {random_frame(7, 1)})))))});
        }
        ASSERT_TRUE(write_pcap(dir.file("seq.pcap"), DLT_EN10MB, frames));
        const jitterlab_run::Outcome run = jitterlab_run::run({"streams", dir.file("seq.pcap"), "--json"});
        ASSERT_EQ(run.status, JL_EXIT_OK) << run.err;
        // Held by value because the parsed document is a temporary; a reference to its first
        // stream would dangle after this statement.
        const json s = json::parse(run.out)["streams"][0];
        EXPECT_EQ(s["expected_packets"], c.expected) << c.name;
        EXPECT_EQ(s["lost_packets"], c.lost) << c.name;
        EXPECT_EQ(s["duplicated_packets"], c.duplicated) << c.name;
        EXPECT_EQ(s["reordered_packets"], c.reordered) << c.name;
    }
}

// Six records are written: three packets of the main SSRC, one of another SSRC, an RTCP record,
// and a last packet of the main SSRC. The order matters, because the position of the RTCP record
// decides what jitterplay reads and what only the listing sees.
TEST(Streams, RtpDumpListingSaysWhatJitterplayWouldMiss) {
    using fixture::add_record;
    WorkDir dir;
    fixture::Bytes file = fixture::dump_start();
    Rtp plain;
    Rtp with_csrc;
    with_csrc.csrcs = 1;
    with_csrc.sequence = 1;
    std::vector<AmrFrame> many;
    // 35 frames of mode 4 need 19 octets each, 665 in total, so the packet exceeds 528 bytes even
    // before its headers and table of contents are added.
    for (int i = 0; i < 35; ++i) many.push_back(random_frame(4, static_cast<std::uint32_t>(i)));
    Rtp big;
    big.sequence = 2;
    Rtp other_ssrc;
    other_ssrc.ssrc = 0x99;
    add_record(file, 0, rtp_packet(plain, octet_aligned(15, {random_frame(7, 1)})));
    add_record(file, 20, rtp_packet(with_csrc, octet_aligned(15, {random_frame(7, 2)})));
    add_record(file, 40, rtp_packet(big, octet_aligned(15, many)));
    add_record(file, 50, rtp_packet(other_ssrc, octet_aligned(15, {random_frame(7, 3)})));
    // The record length includes its own 8-byte header, hence 8 + 8. The packet length field of 0
    // is what marks RTCP in this format, and it is where jitterplay stops.
    fixture::put16(file, 8 + 8);  // an RTCP record: packet length 0, 8 bytes of RTCP
    fixture::put16(file, 0);
    fixture::put32(file, 60);
    for (std::uint8_t byte : {0x80, 201, 0, 1, 0, 0, 0, 0x99}) file.push_back(byte);
    // This packet lies behind the RTCP record. It makes the two counts differ: the main stream has
    // 4 packets in the file, of which jitterplay reads 3.
    Rtp after;
    after.sequence = 3;
    add_record(file, 80, rtp_packet(after, octet_aligned(15, {random_frame(7, 4)})));
    const std::string path = dir.file("mixed.rtpdump");
    fixture::write_file(path, file);

    const jitterlab_run::Outcome run = jitterlab_run::run({"streams", path, "--json"});
    ASSERT_EQ(run.status, JL_EXIT_OK) << run.err;
    const json listing = json::parse(run.out);
    const json& reading = listing["jitterplay_reading"];
    EXPECT_EQ(reading["records"], 6);
    // The four records before the RTCP record are read. Record numbers start at 1, so the stop is
    // at record 5.
    EXPECT_EQ(reading["records_read"], 4);
    EXPECT_EQ(reading["stops_at_record"], 5);
    EXPECT_EQ(reading["packets_cut_to_528_bytes"], 1);
    const json& main = stream_with_ssrc(listing, 0x11223344);
    EXPECT_EQ(main["packets"], 4);
    EXPECT_EQ(main["packets_read_by_jitterplay"], 3);
    EXPECT_EQ(main["packets_with_csrc"], 1);
    EXPECT_EQ(main["packets_over_528_bytes"], 1);
    // An RTP-dump file has no addresses per packet; the one destination stands in the file's
    // header line.
    EXPECT_EQ(main["destination_address"], "10.1.2.3");
    EXPECT_EQ(main["destination_port"], 5004);

    const jitterlab_run::Outcome table = jitterlab_run::run({"streams", path});
    // The text table is checked for the same findings as the JSON, here in full sentences,
    // including the singular form for a count of one.
    EXPECT_NE(table.out.find("jitterplay reads 4 of the 6 records: it stops at record 5"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("1 packet carries a CSRC list"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("1 packet is above 528 bytes; jitterplay cuts it."), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("Several SSRCs"), std::string::npos) << table.out;
}

TEST(Streams, BadInputGetsAClearErrorAndItsOwnExitStatus) {
    WorkDir dir;
    // One default packet serves all the captures below, so each differs from a good one only in
    // the property under test.
    const Bytes rtp = rtp_packet({}, octet_aligned(15, {random_frame(7, 1)}));
    const Frame good{BASE_US, ethernet(ipv4(1, 2, udp(4000, 5004, rtp)))};

    ASSERT_TRUE(write_pcap(dir.file("good.pcap"), DLT_EN10MB, {good, good, good}));
    const std::string whole = program_run::read_file(dir.file("good.pcap"));
    // Dropping the last 30 bytes cuts into the third packet and leaves the first two whole, so the
    // error has to name packet 3.
    fixture::write_file(dir.file("truncated.pcap"), fixture::Bytes(whole.begin(), whole.end() - 30));
    ASSERT_TRUE(write_pcap(dir.file("usb.pcap"), DLT_USB_LINUX, {good}));
    // The payload of 13 bytes is long enough for a 12-byte RTP header, but its first byte is 1,
    // which gives version 0 where RTP has 2. Length alone does not rule it out.
    ASSERT_TRUE(write_pcap(dir.file("no_rtp.pcap"), DLT_EN10MB,
                           {{BASE_US, ethernet(ipv4(1, 2, udp(53, 53, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})))}}));
    // 0x2000 is the IPv4 "more fragments" flag with offset 0, so this is a first fragment whose
    // rest does not follow. The whole packet beside it still forms a stream, which is why the run
    // succeeds and only reports the skipped fragment.
    ASSERT_TRUE(write_pcap(dir.file("fragments.pcap"), DLT_EN10MB,
                           {good, {BASE_US, ethernet(ipv4(1, 2, udp(4000, 5004, rtp), 0x2000))}}));
    // At 60 bytes the Ethernet, IPv4, UDP and RTP headers (14 + 20 + 8 + 12 = 54) are intact and
    // only the payload is cut, so the packets can still be assigned to a stream.
    ASSERT_TRUE(write_pcap(dir.file("snaplen.pcap"), DLT_EN10MB, {good, good}, 60));
    fixture::write_file(dir.file("text.txt"), fixture::Bytes(100, 'x'));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"missing file", {"streams", dir.file("missing.pcap")}, JL_EXIT_NOINPUT, "missing.pcap: cannot open: No such file"},
        {"not a capture", {"streams", dir.file("text.txt")}, JL_EXIT_DATAERR, "text.txt: not a capture"},
        {"truncated capture", {"streams", dir.file("truncated.pcap")}, JL_EXIT_DATAERR, "truncated.pcap: packet 3"},
        {"unknown link type", {"streams", dir.file("usb.pcap")}, JL_EXIT_DATAERR, "link type 189 (USB_LINUX) is not supported"},
        {"no RTP", {"streams", dir.file("no_rtp.pcap")}, JL_EXIT_NO_STREAM, "no_rtp.pcap: no RTP stream in 1 packet"},
        {"fragment of a packet never whole", {"streams", dir.file("fragments.pcap")}, JL_EXIT_OK,
         "1 IP fragment skipped: its packet never came whole"},
        {"no file", {"streams"}, JL_EXIT_USAGE, "FILE is required"},
    };
    // Both checks are non-fatal, so one failing case does not keep the others from running. The
    // message is looked for in the error output even where the expected status is success.
    for (const Case& c : cases) {
        const jitterlab_run::Outcome run = jitterlab_run::run(c.args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
    // Packets cut by the snapshot length are listed and counted as cut.
    const jitterlab_run::Outcome cut = jitterlab_run::run({"streams", dir.file("snaplen.pcap"), "--json"});
    ASSERT_EQ(cut.status, JL_EXIT_OK) << cut.err;
    EXPECT_EQ(json::parse(cut.out)["streams"][0]["packets_cut_by_snaplen"], 2);
}

}  // namespace

namespace {

// The capture fixtures: real senders' captures and their variations, with the
// facts read back from them by an independent reader.
const std::string CAPTURES = JP_SOURCE_DIR "/tests/data/captures/";

// The result is an object keyed by capture file name. A missing or malformed facts file makes the
// parse throw, which fails the calling test.
json expected_facts() { return json::parse(program_run::read_file(CAPTURES + "expected.json")); }

TEST(StreamsOnCaptures, EveryFixtureListsTheStreamsItsExpectedFactsName) {
    // Counts the fixtures that pass through the whole loop body. Without the check at the end, an
    // empty facts file or too wide a skip would let the test succeed without comparing anything.
    int checked = 0;
    const json all = expected_facts();
    for (const auto& [name, facts] : all.items()) {
        // Interfaces of different link types are read (libpcap refuses them); other damage is the next test's.
        if (facts.contains("error") && facts["error"] != "interfaces-with-different-link-types") continue;
        SCOPED_TRACE(name);
        const jitterlab_run::Outcome run = jitterlab_run::run({"streams", CAPTURES + name, "--json"});
        ASSERT_EQ(run.status, JL_EXIT_OK) << run.err;
        const json listing = json::parse(run.out);
        EXPECT_EQ(listing["packets"], facts["captured_packets"]);
        EXPECT_EQ(listing["rtcp_packets"], facts["rtcp_packets"]);
        EXPECT_EQ(listing["other_udp_packets"], facts["other_udp_packets"]);
        EXPECT_EQ(listing["ip_fragments"], facts["ip_fragment_packets"]);
        // Whatever fragments a fixture has, all of them must have been put together again; the
        // line above checks how many there were.
        EXPECT_EQ(listing["ip_fragments_not_reassembled"], 0);
        // The streams are compared by position, so their order has to agree as well. This check is
        // fatal because indexing past the end of a constant JSON array is undefined behaviour.
        ASSERT_EQ(listing["streams"].size(), facts["streams"].size());
        for (std::size_t i = 0; i < facts["streams"].size(); ++i) {
            const json& want = facts["streams"][i];
            const json& got = listing["streams"][i];
            SCOPED_TRACE("stream " + std::to_string(i));
            EXPECT_EQ(got["ssrc"], want["ssrc"]);
            EXPECT_EQ(got["destination_address"], want["dst"]);
            EXPECT_EQ(got["destination_port"], want["dst_port"]);
            // The source is compared only where the facts give one.
            if (want.contains("src")) {
                EXPECT_EQ(got["source_address"], want["src"]);
                EXPECT_EQ(got["source_port"], want["src_port"]);
            }
            // Each pair holds the key in the listing and the key in the facts. The first pair is
            // spelled out so that the type of the list can be deduced; the others then need only
            // braces.
            for (const auto& [ours, theirs] : {std::pair{"packets", "packets"}, {"lost_packets", "lost"},
                                               {"duplicated_packets", "duplicated"}, {"reordered_packets", "reordered"},
                                               {"first_time_unix_us", "first_capture_time_us"},
                                               {"last_time_unix_us", "last_capture_time_us"},
                                               {"payload_guess", "payload_format"}})
                EXPECT_EQ(got[ours], want[theirs]) << ours;
            // An array means the stream changes payload type. Each type must then appear in the
            // per-type counts, whose keys are strings because JSON object keys are.
            if (want["payload_type"].is_array()) {
                for (const json& type : want["payload_type"])
                    EXPECT_TRUE(got["packets_per_payload_type"].contains(std::to_string(type.get<int>())));
            } else {
                EXPECT_EQ(got["payload_type"], want["payload_type"]);
            }
            if (want.contains("sid_mode_agrees_as_written")) {
                EXPECT_EQ(got["sid_mode_agree_as_written"], want["sid_mode_agrees_as_written"]);
                EXPECT_EQ(got["sid_mode_agree_reversed_only"], want["sid_mode_agrees_reversed"]);
            }
        }
        if (facts.contains("rtpdump")) {
            const json& want = facts["rtpdump"];
            const json& got = listing["jitterplay_reading"];
            EXPECT_EQ(got["records"], want["records"]);
            EXPECT_EQ(got["rtcp_records"], want["rtcp_records"]);
            // Reading ends at the first RTCP record, so the two record numbers must be equal.
            EXPECT_EQ(got["stops_at_record"], want["first_rtcp_record"]);
            EXPECT_EQ(got["packets_cut_to_528_bytes"], want["records_over_528_octets"]);
            // The listing gives these counts per stream and the facts give them per file, so they
            // are added up over the streams before the comparison.
            std::uint64_t csrc = 0, extension = 0, padding = 0;
            for (const json& s : listing["streams"]) {
                csrc += s["packets_with_csrc"].get<std::uint64_t>();
                extension += s["packets_with_extension"].get<std::uint64_t>();
                padding += s["packets_with_padding"].get<std::uint64_t>();
            }
            EXPECT_EQ(csrc, want["packets_with_csrc"]);
            EXPECT_EQ(extension, want["packets_with_extension"]);
            EXPECT_EQ(padding, want["packets_with_padding"]);
        }
        ++checked;
    }
    // The lower bound lets fixtures be added without touching this line, while a large drop in
    // coverage fails the test.
    EXPECT_GE(checked, 20);
}

// The first three cases end with an error status. The last one is a warning only: the cut packets
// are reported on the error output, but the streams are still listed and the status is success.
TEST(StreamsOnCaptures, DamagedFixturesAreReportedClearly) {
    struct Case {
        const char* file;
        int status;
        std::string message;
    } cases[] = {
        {"truncated.pcap", JL_EXIT_DATAERR, "truncated.pcap: packet 51"},
        {"unknown_linktype.pcap", JL_EXIT_DATAERR, "link type 147 "},
        {"no_rtp.pcap", JL_EXIT_NO_STREAM, "no RTP stream in 4 packets"},
        {"gst_amrnb_snaplen60.pcap", JL_EXIT_OK, "200 RTP packets are cut short by the capture's snapshot length (first: packet 1)"},
    };
    for (const Case& c : cases) {
        const jitterlab_run::Outcome run = jitterlab_run::run({"streams", CAPTURES + c.file});
        EXPECT_EQ(run.status, c.status) << c.file << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.file << ": " << run.err;
    }
}

// The RTP timestamps against the capture's clock: a wrap past 2^32 and a
// packet far from the stream's run, in the table and in JSON; nothing for
// the original capture nor for its loss, duplicates and reordering.
TEST(StreamsOnCaptures, TimestampWrapsAndOutliersAreListed) {
    // The fields that can be absent are JSON values rather than numbers, so that a case can demand
    // null where there is no wrap or outlier. The outlier's distance is signed: -9750 ms is 9.750
    // s before the run, beyond the 5 s bound.
    struct Case {
        const char* file;
        int wraps;
        json first_wrap;
        int outliers;
        json first_outlier, outlier_ms;
        std::string line;
    } cases[] = {
        {"gst_amrnb_impaired_wrap.pcap", 1, 100, 0, nullptr, nullptr, "RTP timestamps wrap past 2^32 (first packet past it: packet 100)"},
        {"gst_amrnb_oa_outlier.pcap", 0, nullptr, 1, 102, -9750, "1 packet with an RTP timestamp more than 5 s from the stream's run (first: packet 102, 9.750 s before it)"},
        {"gst_amrnb_impaired.pcap", 0, nullptr, 0, nullptr, nullptr, ""},
        {"gst_amrnb_oa.pcap", 0, nullptr, 0, nullptr, nullptr, ""},
        {"ffmpeg_amrnb_dtx.pcap", 0, nullptr, 0, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const jitterlab_run::Outcome listing = jitterlab_run::run({"streams", CAPTURES + c.file, "--json"});
        ASSERT_EQ(listing.status, JL_EXIT_OK) << listing.err;
        // A copy, since the parsed document ends with this statement.
        const json stream = json::parse(listing.out)["streams"][0];
        EXPECT_EQ(stream["rtp_clock_rate_hz"], 8000);
        EXPECT_EQ(stream["timestamp_wraps"], c.wraps);
        EXPECT_EQ(stream["first_packet_past_timestamp_wrap"], c.first_wrap);
        EXPECT_EQ(stream["timestamp_outlier_bound_ms"], 5000);
        EXPECT_EQ(stream["timestamp_outliers"], c.outliers);
        EXPECT_EQ(stream["first_timestamp_outlier_packet"], c.first_outlier);
        EXPECT_EQ(stream["first_timestamp_outlier_ms"], c.outlier_ms);
        const jitterlab_run::Outcome table = jitterlab_run::run({"streams", CAPTURES + c.file});
        // An empty expectation means the table must not mention RTP timestamps at all. Otherwise
        // the text must fill a whole indented line, so extra words before or after it fail too.
        if (c.line.empty()) EXPECT_EQ(table.out.find("RTP timestamp"), std::string::npos) << table.out;
        else EXPECT_NE(table.out.find("\n            " + c.line + "\n"), std::string::npos) << table.out;
    }
}

// dumpcap -i lo -i any: every packet once through the loopback's Ethernet
// and once through Linux cooked capture; both are read (the facts test above
// holds them against tshark's). A pcapng file cut short says so, wherever
// the cut falls, and names the packet it stopped before.
TEST(StreamsOnCaptures, PcapngWithInterfacesOfDifferentLinkTypesIsReadAndACutOneSaysSo) {
    // The intact bytes are kept in memory. They serve both to find the block boundaries and to
    // write each shortened copy.
    const std::string original = program_run::read_file(CAPTURES + "two_interfaces.pcapng");
    const jitterlab_run::Outcome whole = jitterlab_run::run({"streams", CAPTURES + "two_interfaces.pcapng"});
    ASSERT_EQ(whole.status, JL_EXIT_OK) << whole.err;
    EXPECT_NE(whole.out.find("capture (EN10MB and LINUX_SLL), 404 packets: 1 RTP stream; skipped 4 RTCP, 0 other UDP, 0 not UDP"),
              std::string::npos) << whole.out;

    // Block starts: the section header, two interface descriptions, then the packets.
    std::vector<std::size_t> blocks;
    // Every pcapng block starts with a 4-byte type and a 4-byte total length that includes this
    // header, so adding the length leads to the next block. The length is taken in the host's byte
    // order, which must therefore be the file's. The loop condition ensures that both fields are
    // present before they are read.
    for (std::size_t at = 0; at + 8 <= original.size();) {
        blocks.push_back(at);
        std::uint32_t length = 0;
        std::memcpy(&length, original.data() + at + 4, 4);
        at += length;
    }
    ASSERT_GT(blocks.size(), 100u);
    // Blocks 0 to 2 are the section header and two interface descriptions, so block 3 is packet 1
    // and block 53 is packet 51. The check above guards this index.
    const std::size_t packet_block = blocks[53];  // a packet block well inside the file
    // The sizes place the cut at different depths. A cut 3 or 5 bytes into a block falls within
    // its 8-byte header, and one at 30 bytes falls in its body. In the first two cases no packet
    // has been read yet, so packet 1 is named.
    struct Cut {
        std::size_t size;
        std::string message;
    } cuts[] = {
        {10, "two_interfaces.pcapng: packet 1: the file ends inside a section header (the capture is cut short?)"},
        {blocks[1] + 3, "packet 1: the file ends inside a block header (the capture is cut short?)"},
        {packet_block + 5, "packet 51: the file ends inside a block header (the capture is cut short?)"},
        {packet_block + 30, "packet 51: the file ends inside a block (the capture is cut short?)"},
    };
    jitterlab_run::WorkDir dir("jl_pcapng");
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.size);
        const std::string path = dir.file("two_interfaces.pcapng");
        fixture::write_file(path, Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(c.size)));
        const jitterlab_run::Outcome run = jitterlab_run::run({"streams", path});
        // The status is a data error even when 50 whole packets precede the cut; a partly readable
        // file does not count as success.
        EXPECT_EQ(run.status, JL_EXIT_DATAERR) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
