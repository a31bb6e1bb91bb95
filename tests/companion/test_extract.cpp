// jitterlab extract: one stream out as an RTP-dump file that jitterplay reads
// whole and right, whatever the capture's format, headers and packet sizes.
// The decoder's header comes before libpcap's, whose <netdb.h> defines NO_DATA.
#include "input/amr_payload.h"
#include "input/rtp_header.h"
#include "input/rtpdump_reader.h"
#include "input/rtpdump_stream_note.h"

#include <gtest/gtest.h>
#include <pcap/dlt.h>

#include <cstdio>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "capture_builder.h"
#include "exit_status.h"
#include "jitterlab_run.h"
#include "program_run.h"
#include "rtpdump_fixture.h"

using namespace capture_builder;

namespace {

// Fixes the directory prefix, so a test only declares a WorkDir. Inside this unnamed namespace the
// name hides the base class's, and both blocks below that open the namespace again still see this
// one.
struct WorkDir : jitterlab_run::WorkDir {
    WorkDir() : jitterlab_run::WorkDir("jl_extract") {}
};

// One packet record: its arrival in milliseconds from the start time in the dump's file header,
// and the RTP packet with its own header but without the record header.
struct Record {
    std::uint32_t offset_ms;
    Bytes packet;
};

// What read_dump learned about a file. A read that stops early returns the struct as far as it
// got, with whole still false, so a test checks whole before it trusts that records is complete.
struct Dump {
    std::string title;
    RtpDumpFileHeader header{};
    std::vector<Record> records;
    bool whole = false;  // the reader read every record up to the file's end or its stream note, the last record
    StreamNote note;     // the stream note, when there is one
    bool has_note = false;
    // Two dumps whose notes differ, because each names its own capture, can still be compared byte
    // for byte over the octets before this offset.
    long packets_end = 0;  // the offset where the reader stopped: the note's record, or the file's end
};

// Reads an RTP-dump file with jitterplay's own reader.
Dump read_dump(const std::string& path) {
    Dump dump;
    // The deleter closes the file on every early return below. A failed fopen leaves the pointer
    // null, and unique_ptr does not call its deleter on null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return dump;
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    // The title and header readers return 0 for success, while the packet reader in the loop below
    // returns 1 for a packet. The two conventions must not be mixed up.
    if (rtpdump_read_title(address, &port, file.get()) != 0) return dump;
    dump.title = std::string(address) + "/" + std::to_string(port);
    if (rtpdump_read_file_header(&dump.header, file.get()) != 0) return dump;
    RtpDumpRecordHeader record;
    std::uint8_t packet[RTPDUMP_PACKET_BYTES];
    // The position is kept after each good packet because the read that ends the loop may already
    // have consumed octets of whatever stopped it.
    long before = std::ftell(file.get());
    while (rtpdump_read_packet(&record, packet, file.get()) == 1) {
        dump.records.push_back({record.offset_ms, Bytes(packet, packet + record.packet_length)});
        before = std::ftell(file.get());
    }
    // Where the reader stopped: the file's end, or a stream note with nothing after it.
    dump.packets_end = before;
    // Goes back to the start of the record that ended the loop. The seek also clears the
    // end-of-file state that a read at the end has set, so the checks below start afresh.
    std::fseek(file.get(), before, SEEK_SET);
    // A packet length of 0 marks a record that is not RTP. The record length counts the 8 octets
    // of the record header, so anything under 8 is rejected first: the unsigned subtraction on the
    // next line would otherwise wrap to a huge size.
    if (rtpdump_read_record_header(&record, file.get()) == 0 && record.packet_length == 0 && record.record_length >= 8) {
        Bytes rtcp(record.record_length - 8u);
        dump.has_note = std::fread(rtcp.data(), 1, rtcp.size(), file.get()) == rtcp.size() &&
                        stream_note_from_rtcp(rtcp.data(), rtcp.size(), &dump.note);
        // A record that looks like a note but is short or does not parse ends the read here with
        // whole false, so a damaged note cannot pass for a clean end.
        if (!dump.has_note) return dump;
    } else {
        // No note here: the header read may have swallowed octets, so step back and let the
        // end-of-file test below see anything left over.
        std::fseek(file.get(), before, SEEK_SET);
    }
    // Reads one octet more, since the end of a file only shows when a read goes past it. Data
    // after the note, or a record the reader could not take, makes whole false.
    dump.whole = std::fgetc(file.get()) == EOF;
    return dump;
}

// Every frame of every packet as jitterplay's payload walk hands it over.
struct WalkedFrame {
    // Arrival, timestamp and content together, so that comparing two lists also catches a frame
    // that kept its octets but moved in time. In record the frame's header octet comes first and
    // its speech octets follow.
    std::uint32_t offset_ms;
    std::uint32_t timestamp;
    Bytes record;
    // Compares all three members, which is what lets whole vectors of frames be compared with ==.
    bool operator==(const WalkedFrame&) const = default;
};
// The family gives the frame sizes by type. A wideband dump must be walked with AMR_WB_FRAMES,
// because the default takes the narrowband sizes.
std::vector<WalkedFrame> walk(const std::vector<Record>& records, const AmrFrameFacts& family = AMR_NB_FRAMES) {
    std::vector<WalkedFrame> frames;
    for (const Record& r : records) {
        RtpHeader header;
        // The parser returns the payload's length, which goes straight on to the split below.
        const int length = rtp_parse_header(&header, r.packet.data(), static_cast<int>(r.packet.size()));
        // The callback captures nothing and gets its state through the user pointer. A new context
        // per packet ties that packet's arrival time to each frame found in it.
        struct Ctx {
            std::vector<WalkedFrame>* frames;
            std::uint32_t offset;
        } ctx{&frames, r.offset_ms};
        amr_split_payload(
            header.payload, length, header.timestamp,
            [](void* user, std::uint32_t ts, const FrameRecord* rec, int octets) {
                Ctx& c = *static_cast<Ctx*>(user);
                // The octet count covers the speech data only; the one added is the header octet
                // in front. A 12.2 kbit/s frame of 31 octets thus gives a record of 32.
                c.frames->push_back({c.offset, ts, Bytes(rec->bytes, rec->bytes + octets + 1)});
            },
            &ctx, family);
    }
    return frames;
}

// Everything a run of the player leaves behind that the tests compare: the decoded speech and its
// two logs.
struct Replay {
    std::string speech, rx_log, dec_log;
};
// Plays a dump in a fresh directory, always with the same buffer options, so two replays can
// differ only through their dumps. It checks the status with EXPECT, because gtest's ASSERT macros
// return without a value and cannot be used in a function that returns one.
Replay replay(const std::string& dump) {
    const std::string dir = program_run::make_work_dir("jl_replay");
    const program_run::Outcome run = program_run::run(dir, {"-bt", "60", "-bs", "10", "-if", dump, "-of", "speech.raw"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The three files are read into memory before the directory is removed on the next line.
    Replay r{program_run::read_file(dir + "/speech.raw"), program_run::read_file(dir + "/rx_log.txt"),
             program_run::read_file(dir + "/dec_log.txt")};
    program_run::remove_work_dir(dir);
    return r;
}

// The sample trace's real speech (12.2 kbit/s with DTX, jitter, loss, reordering)
// sent over UDP, with sub-millisecond capture times; each payload made
// bandwidth-efficient when asked.
std::vector<Frame> sample_as_capture(bool bandwidth_efficient_payloads) {
    // The count check makes a missing or unreadable sample fail here: read_dump would return no
    // records, and the later comparisons would have nothing to compare.
    const Dump sample = read_dump(JP_SOURCE_DIR "/examples/sample.rtpdump");
    EXPECT_GT(sample.records.size(), 2000u);
    std::vector<Frame> frames;
    std::int64_t n = 0;
    for (const Record& r : sample.records) {
        Bytes packet = r.packet;
        if (bandwidth_efficient_payloads) {
            // The first 12 octets are an RTP header without CSRCs or extension, which is what this
            // split at a fixed place requires of the sample's packets. The header stays as it is,
            // and the payload is packed anew from its frames. The codec mode request is the upper
            // four bits of an octet-aligned payload's first octet, hence the shift.
            const Bytes payload(packet.begin() + 12, packet.end());
            packet.resize(12);
            packet = cat(packet, bandwidth_efficient(payload[0] >> 4, frames_of_octet_aligned(payload)));
        }
        // The added time runs through 0, 166, 332 and 498 microseconds. The first packet gets 0,
        // so each offset from it keeps its whole milliseconds after rounding.
        const std::int64_t sub_ms = (n++ % 4) * 166;  // below half a millisecond: rounds down
        // The test below expects the stream note to name these two ends as source and destination,
        // so they must change together.
        frames.push_back({BASE_US + std::int64_t{r.offset_ms} * 1000 + sub_ms,
                          ethernet(ipv4(0x0A000001, 0x0A000002, udp(30000, 5004, packet)))});
    }
    return frames;
}

// Takes one stream through both payload formats and compares at two levels: what the player makes
// of each extraction, and the octet-aligned extraction's records against the sample they came
// from.
TEST(Extract, SameSpeechOctetAlignedAndBandwidthEfficientReplaysIdentically) {
    WorkDir dir;
    ASSERT_TRUE(write_pcap(dir.file("oa.pcap"), DLT_EN10MB, sample_as_capture(false)));
    ASSERT_TRUE(write_pcap(dir.file("be.pcap"), DLT_EN10MB, sample_as_capture(true)));
    const jitterlab_run::Outcome oa = jitterlab_run::run({"extract", dir.file("oa.pcap"), "-o", dir.file("oa.rtpdump")});
    ASSERT_EQ(oa.status, JL_EXIT_OK) << oa.err;
    const jitterlab_run::Outcome be = jitterlab_run::run({"extract", dir.file("be.pcap"), "-o", dir.file("be.rtpdump")});
    ASSERT_EQ(be.status, JL_EXIT_OK) << be.err;
    EXPECT_NE(be.err.find("bandwidth-efficient rewritten as octet-aligned"), std::string::npos) << be.err;

    const Replay from_oa = replay(dir.file("oa.rtpdump"));
    const Replay from_be = replay(dir.file("be.rtpdump"));
    // Each 20 ms frame decodes to 160 samples of 16 bits, 320 octets, so this asks for more than
    // 2000 frames. Without it two empty replays would count as identical.
    ASSERT_GT(from_oa.speech.size(), 2000u * 320);
    // Compared as a plain truth value, so a mismatch does not make gtest print the raw audio. The
    // logs below are text and are compared with EXPECT_EQ, which shows both.
    EXPECT_TRUE(from_oa.speech == from_be.speech);
    EXPECT_EQ(from_oa.rx_log, from_be.rx_log);
    EXPECT_EQ(from_oa.dec_log, from_be.dec_log);

    // And the octet-aligned extraction is the sample trace itself, offsets from
    // its first packet, followed by the note on the stream.
    const Dump sample = read_dump(JP_SOURCE_DIR "/examples/sample.rtpdump");
    const Dump extracted = read_dump(dir.file("oa.rtpdump"));
    EXPECT_TRUE(extracted.whole);
    ASSERT_TRUE(extracted.has_note);
    RtpHeader first{};
    // The sample's first packet supplies the SSRC and payload type that the note must carry, so
    // neither is written into the test as a number.
    rtp_parse_header(&first, sample.records[0].packet.data(), static_cast<int>(sample.records[0].packet.size()));
    EXPECT_EQ(extracted.note.ssrc, first.ssrc);
    const std::vector<std::pair<std::string, std::string>> noted = {
        {"capture", "oa.pcap"}, {"source", "10.0.0.1:30000"}, {"destination", "10.0.0.2:5004"},
        {"payload type", std::to_string(first.payload_type)}, {"payload format", "octet-aligned"}, {"codec", "AMR-NB"}};
    // Each value is looked up by name, so the order of the items in the note does not matter.
    for (const auto& [name, value] : noted) EXPECT_EQ(stream_note_value(extracted.note, name), value) << name;
    EXPECT_EQ(stream_note_value(read_dump(dir.file("be.rtpdump")).note, "payload format"),
              "bandwidth-efficient, written as octet-aligned");
    // Extracted again from the RTP-dump file, the stream keeps the capture's account of it.
    const jitterlab_run::Outcome again =
        jitterlab_run::run({"extract", dir.file("be.rtpdump"), "-o", dir.file("again.rtpdump")});
    ASSERT_EQ(again.status, JL_EXIT_OK) << again.err;
    const Dump twice = read_dump(dir.file("again.rtpdump"));
    EXPECT_TRUE(twice.whole);
    // The second run's input was be.rtpdump, yet the note must still name the pcap and the
    // original payload format. A note built afresh from the input would call the payloads
    // octet-aligned and lose where they came from.
    EXPECT_EQ(stream_note_value(twice.note, "capture"), "be.pcap");
    EXPECT_EQ(stream_note_value(twice.note, "source"), "10.0.0.1:30000");
    EXPECT_EQ(stream_note_value(twice.note, "payload format"), "bandwidth-efficient, written as octet-aligned");
    // The sizes must agree before the loop, which indexes both lists by the sample's length.
    ASSERT_EQ(extracted.records.size(), sample.records.size());
    for (std::size_t i = 0; i < sample.records.size(); ++i) {
        EXPECT_EQ(extracted.records[i].packet, sample.records[i].packet) << i;
        // Extraction counts time from its first packet, while the sample's own first offset need
        // not be 0, so that offset is taken off before comparing.
        EXPECT_EQ(extracted.records[i].offset_ms, sample.records[i].offset_ms - sample.records[0].offset_ms) << i;
    }
}

// An RTP-dump file as some recorders and senders make them: CSRC lists,
// header extensions, padding, a 35-frame packet, RTCP, a second SSRC, a
// telephone-event packet in the stream.
Bytes awkward_dump(std::vector<std::vector<AmrFrame>>* sent) {
    // The start time has a fraction of 0.9 s, so the first packet, 100 ms later, carries into the
    // next second. The test checks that carry in the output's header.
    fixture::Bytes file = fixture::dump_start("#!rtpplay1.0 10.1.2.3/5004\n", 2000, 900000);
    // Records that go through add are also logged in sent, the list of frames expected in the
    // output. The RTCP record, the telephone event and the second SSRC are written past it, since
    // the extraction has to leave them out.
    auto add = [&](std::uint32_t offset, Rtp r, const std::vector<AmrFrame>& frames) {
        fixture::add_record(file, offset, rtp_packet(r, octet_aligned(7, frames)));
        sent->push_back(frames);
    };
    Rtp r;
    r.timestamp = 8000;
    // Starts two below the wrap, so the 16-bit sequence number passes from 65535 to 0 in the
    // middle of the stream, next to the packet that has to be split.
    r.sequence = 65534;
    r.marker = true;
    add(100, r, {random_frame(7, 1)});
    r.marker = false;
    std::vector<AmrFrame> many;
    // Every third frame is a SID, type 8: 12 of them at 5 octets and 23 speech frames at 31. With
    // headers the packet takes 821 octets, well above the 528 the player accepts.
    for (int i = 0; i < 35; ++i) many.push_back(random_frame(i % 3 == 0 ? 8 : 7, 10u + static_cast<unsigned>(i)));
    r.sequence = 65535;
    r.timestamp += 160;
    add(120, r, many);
    // Record length 16: 8 octets of record header and 8 of RTCP. The packet length written next is
    // 0, which is how the format tells RTCP from RTP.
    fixture::put16(file, 8 + 8);  // RTCP record
    fixture::put16(file, 0);
    fixture::put32(file, 130);
    for (std::uint8_t b : {0x80, 201, 0, 1, 0x11, 0x22, 0x33, 0x44}) file.push_back(b);
    Rtp all = r;
    all.sequence = 0;
    // The packet before holds 35 frames of 160 ticks, so the next one starts 5600 ticks later, at
    // 13760.
    all.timestamp += 160 * 35;
    all.csrcs = 2;
    all.extension_words = 2;
    all.padding = 4;
    // Type 15 is a frame without data. It adds a header octet but no speech octets, and must still
    // come out as a frame of its own.
    add(140, all, {random_frame(5, 2), random_frame(15, 0)});
    Rtp event = r;
    event.payload_type = 101;
    // The event uses up sequence number 1 in the same SSRC. Leaving it out must leave a gap rather
    // than close the numbering up.
    event.sequence = 1;
    fixture::add_record(file, 150, rtp_packet(event, {1, 0x0A, 0, 160}));
    Rtp other = r;
    // Same payload type, sequence number and timestamp as the big packet, so only the SSRC tells
    // this stream from the one under test.
    other.ssrc = 0x77;
    fixture::add_record(file, 150, rtp_packet(other, octet_aligned(7, {random_frame(7, 3)})));
    Rtp last = r;
    last.sequence = 2;
    // The packet before carried two frames, speech and no data, so this one follows 320 ticks
    // later, at 14080.
    last.timestamp = all.timestamp + 320;
    add(160, last, {random_frame(0, 4)});
    return file;
}

// Sends the awkward file through extract and checks the result twice: record by record for bare
// headers, size and numbering, then frame by frame against what was sent.
TEST(Extract, RtpDumpInputComesOutWholeHeadersBareAndBigPacketsSplit) {
    WorkDir dir;
    std::vector<std::vector<AmrFrame>> sent;
    fixture::write_file(dir.file("in.rtpdump"), awkward_dump(&sent));
    const jitterlab_run::Outcome run =
        jitterlab_run::run({"extract", dir.file("in.rtpdump"), "-o", dir.file("out.rtpdump"), "--ssrc", "0x11223344"});
    ASSERT_EQ(run.status, JL_EXIT_OK) << run.err;
    EXPECT_NE(run.err.find("1 packets above 528 bytes were split"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 packets of other payload types were left out"), std::string::npos) << run.err;

    const Dump out = read_dump(dir.file("out.rtpdump"));
    EXPECT_TRUE(out.whole);
    EXPECT_EQ(out.title, "10.1.2.3/5004");
    EXPECT_EQ(out.header.start_seconds, 2001);  // the first packet's time: 2000.9 s + 100 ms
    EXPECT_EQ(out.header.start_microseconds, 0);
    // An RTP-dump input has no network headers, so the address comes from the input's own title
    // line.
    EXPECT_EQ(out.header.source_address, 0x0A010203);
    // The 35 frames need 12 + 1 + 35 + 31 * 23 + 5 * 12 bytes: two packets.
    ASSERT_EQ(out.records.size(), 5u);
    std::vector<std::uint16_t> sequences;
    for (const Record& r : out.records) {
        EXPECT_LE(r.packet.size(), std::size_t(RTPDUMP_PACKET_BYTES));
        EXPECT_EQ(r.packet[0], 0x80);  // version 2, no padding, extension or CSRCs
        // The mask drops the marker bit, which shares this octet with the payload type.
        EXPECT_EQ(r.packet[1] & 0x7F, 97);
        sequences.push_back(static_cast<std::uint16_t>(r.packet[2] << 8 | r.packet[3]));
    }
    EXPECT_EQ(out.records[0].packet[1] & 0x80, 0x80);  // the marker stays on the first packet
    // The second piece of the split takes 0, so later numbers move up by one: the packet sent as 0
    // becomes 1 and the last goes from 2 to 3. The telephone event would have been 2, and that
    // number stays missing, so the player still sees a gap there.
    EXPECT_EQ(sequences, (std::vector<std::uint16_t>{65534, 65535, 0, 1, 3}));  // the split takes one more number
    EXPECT_EQ(out.records[1].offset_ms, out.records[2].offset_ms);            // both pieces arrive at once

    // jitterplay's walk sees every frame that was sent, with its own timestamp and arrival.
    std::vector<WalkedFrame> expected;
    // The input's offsets 100, 120, 140 and 160 ms, less the first packet's 100.
    const std::uint32_t offsets[] = {0, 20, 40, 60};
    std::uint32_t timestamps[] = {8000, 8160, 8160 + 160 * 35, 8160 + 160 * 35 + 320};
    for (std::size_t p = 0; p < sent.size(); ++p) {
        const Bytes oa = octet_aligned(7, sent[p]);
        // Each packet as sent is rebuilt behind a bare header and walked whole. It never passes
        // through a dump file, so the size limit does not apply and the 35 frames need no split.
        // That gives the frames, times and arrivals the split output must match.
        std::vector<Record> one = {{offsets[p], cat(rtp_packet({}, {}), oa)}};
        // The timestamp sits in octets 4 to 7 of the RTP header, most significant first.
        one[0].packet[4] = static_cast<std::uint8_t>(timestamps[p] >> 24);
        one[0].packet[5] = static_cast<std::uint8_t>(timestamps[p] >> 16);
        one[0].packet[6] = static_cast<std::uint8_t>(timestamps[p] >> 8);
        one[0].packet[7] = static_cast<std::uint8_t>(timestamps[p]);
        for (const WalkedFrame& f : walk(one)) expected.push_back(f);
    }
    EXPECT_EQ(walk(out.records), expected);
}

// Five streams share one capture, so each selection option has something to tell apart, and each
// way to refuse an extraction is checked for its exit status, its message and the file it must not
// leave.
TEST(Extract, SelectionRefusalsAndFailuresLeaveNoOutput) {
    WorkDir dir;
    const std::uint32_t a = 0xC0000201, b = 0xC0000202, c = 0xC0000203;
    std::vector<Frame> frames;
    for (int i = 0; i < 5; ++i) {
        // One header object serves all five streams of a step, so what is set for one stays for
        // the next. The last stream never sets a payload type and keeps the 98 of the one before,
        // which the expected message relies on.
        Rtp r;
        r.sequence = static_cast<std::uint16_t>(i);
        r.timestamp = 160u * static_cast<std::uint32_t>(i);
        r.ssrc = 0xA;
        const std::int64_t t = BASE_US + i * 20000;
        frames.push_back({t, ethernet(ipv4(a, b, udp(4000, 5004, rtp_packet(r, octet_aligned(15, {random_frame(7, 1)})))))});
        r.ssrc = 0xB;
        // The same two ends with source and destination swapped, so an address and port that match
        // either end find two streams, and only --source or --destination picks one.
        frames.push_back({t, ethernet(ipv4(b, a, udp(5004, 4000, rtp_packet(r, octet_aligned(15, {random_frame(7, 2)})))))});
        r.ssrc = 0xC;
        r.payload_type = 100;
        Bytes wb = {0xF0, 0x44};
        for (int k = 0; k < 60; ++k) wb.push_back(static_cast<std::uint8_t>(k * 29 + i));
        // A wideband frame at the highest rate has 477 bits, which leaves three bits over in its
        // 60 octets. They are cleared here because they are padding.
        wb.back() &= 0xF8;
        frames.push_back({t, ethernet(ipv4(a, b, udp(4002, 5006, rtp_packet(r, wb))))});
        r.ssrc = 0xD;
        r.payload_type = 98;  // one 4.75 frame: 14 octets either way, fits both formats
        Bytes both = {0xF0, 0x00};
        // The length is what makes it ambiguous. Octet-aligned it is 1 + 1 + 12 octets;
        // bandwidth-efficient it is 4 + 6 + 95 = 105 bits, which also round up to 14 octets.
        both.resize(14, 0);
        frames.push_back({t, ethernet(ipv4(a, b, udp(4004, 5008, rtp_packet(r, both))))});
        r.ssrc = 0xE;  // octet-aligned: four packets that fit both formats, one 12.2 frame that fits it alone
        // Only the fifth packet settles the format. Extraction has to look at the whole stream,
        // since a decision from the first four packets would still be open.
        frames.push_back({t, ethernet(ipv4(a, c, udp(4006, 5010, rtp_packet(r, i < 4 ? both : octet_aligned(15, {random_frame(7, 3)})))))});
    }
    ASSERT_TRUE(write_pcap(dir.file("calls.pcap"), DLT_EN10MB, frames));
    // Five frames are added per step, so 0 and 5 are the first stream's first two packets. At 60
    // octets the cut falls just after the 54 octets of Ethernet, IP, UDP and RTP headers, inside
    // the payload. One stream alone needs no selection.
    ASSERT_TRUE(write_pcap(dir.file("cut.pcap"), DLT_EN10MB, {frames[0], frames[5]}, 60));
    const std::string capture = dir.file("calls.pcap");
    const std::string out = dir.file("out.rtpdump");

    // A selection, the status it must give and a piece of the message expected on the error
    // output. Where four streams match, they are the four that touch the second address at either
    // end; the fifth goes to a third address and does not count.
    struct Case {
        const char* name;
        std::vector<std::string> selection;
        int status;
        std::string message;
    } cases[] = {
        {"by SSRC", {"--ssrc", "0xB"}, JL_EXIT_OK, "0x0000000b"},
        {"by SSRC in decimal", {"--ssrc", "10"}, JL_EXIT_OK, "0x0000000a"},
        {"by source", {"--source", "192.0.2.2:5004"}, JL_EXIT_OK, "0x0000000b"},
        {"by destination", {"--destination", "192.0.2.2:5004"}, JL_EXIT_OK, "0x0000000a"},
        {"by address and port, either end", {"--address", "192.0.2.1", "--port", "4000"}, JL_EXIT_NO_STREAM, "2 streams match"},
        {"by address and port", {"--address", "192.0.2.2", "--port", "5006"}, JL_EXIT_OK, "0x0000000c"},
        {"by payload type", {"--payload-type", "97", "--port", "5004", "--source", "192.0.2.1:4000"}, JL_EXIT_OK, "0x0000000a"},
        {"several", {"--address", "192.0.2.2"}, JL_EXIT_NO_STREAM, "4 streams match the selection"},
        {"none", {"--ssrc", "0x42"}, JL_EXIT_NO_STREAM, "no stream matches the selection"},
        {"AMR-WB", {"--ssrc", "0xC"}, JL_EXIT_OK, "(AMR-WB octet-aligned)"},
        {"ambiguous", {"--ssrc", "0xD"}, JL_EXIT_DATAERR, "say which with --payload octet-aligned"},
        {"a format the payloads contradict", {"--ssrc", "0xE", "--payload", "bandwidth-efficient"}, JL_EXIT_DATAERR,
         "every payload (payload type 98) reads as amr-nb-octet-aligned and only some as bandwidth-efficient"},
        {"the format the payloads show", {"--ssrc", "0xE", "--payload", "octet-aligned"}, JL_EXIT_OK, "5 packets written"},
        {"bad address", {"--source", "192.0.2.1"}, JL_EXIT_USAGE, "not ADDR:PORT"},
        {"bad payload option", {"--ssrc", "0xA", "--payload", "packed"}, JL_EXIT_USAGE, "--payload"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"extract", capture, "-o", out};
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        const jitterlab_run::Outcome run = jitterlab_run::run(args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        // Ties the file to the status: it exists after success and is absent after any refusal.
        EXPECT_EQ(program_run::file_exists(out), c.status == JL_EXIT_OK) << c.name;
        // Removed after each case, or a file left by a success would make the next refusal look as
        // if it had written something.
        std::remove(out.c_str());
    }
    // Told the format, the ambiguous stream is extracted.
    EXPECT_EQ(jitterlab_run::run({"extract", capture, "-o", out, "--ssrc", "0xD", "--payload", "octet-aligned"}).status,
              JL_EXIT_OK);

    // A refused extraction leaves an existing output as it was, and nothing beside it.
    fixture::write_file(out, {'o', 'l', 'd'});
    const jitterlab_run::Outcome cut = jitterlab_run::run({"extract", dir.file("cut.pcap"), "-o", out});
    EXPECT_EQ(cut.status, JL_EXIT_DATAERR);
    EXPECT_NE(cut.err.find("cut.pcap: SSRC 0x0000000a: packet 1 is cut short by the capture's snapshot length"),
              std::string::npos) << cut.err;
    EXPECT_EQ(program_run::read_file(out), "old");
    // The directory named in the output path does not exist, so the failure comes from creating
    // the file and not from the stream, and has its own exit status.
    const jitterlab_run::Outcome nowhere =
        jitterlab_run::run({"extract", capture, "-o", dir.file("missing/out.rtpdump"), "--ssrc", "0xA"});
    EXPECT_EQ(nowhere.status, JL_EXIT_CANTCREAT) << nowhere.err;
    // calls.pcap, cut.pcap, out.rtpdump and no temporary file beside them.
    EXPECT_EQ(std::system(("test $(ls -A " + dir.path + " | wc -l) -eq 3").c_str()), 0) << "a temporary file was left";
}

// Checks the parts of a dump that come from the capture's clock and addresses: title, start time
// and record offsets, once with an IPv6 destination of short text and once with one that is long.
TEST(Extract, TitleHeaderAndOffsetsFollowTheCapture) {
    WorkDir dir;
    auto stream = [&](bool v6_short) {
        std::vector<Frame> frames;
        // Chosen around the rounding steps: 1499 goes to 1 ms and 1500 to 2, 39999 to 40, and
        // 40500 to 41.
        const std::int64_t times[] = {0, 1499, 1500, 20000, 39999, 40500};  // microseconds after the first
        for (int i = 0; i < 6; ++i) {
            Rtp r;
            r.sequence = static_cast<std::uint16_t>(i);
            const Bytes d = udp(4000, 5004, rtp_packet(r, octet_aligned(15, {random_frame(7, 1)})));
            // The second destination has no run of zero groups, so its text cannot be shortened.
            // The title expected for it below is the unspecified address with the real port.
            const Bytes ip = v6_short ? ipv6(v6(0x2001, 1), v6(0xFE80, 2), d)
                                      : ipv6(v6(0x2001, 1), {0x20, 1, 0x0d, 0xb8, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x11, 0x22, 0x33, 0x44}, d);
            // The extra 123456 microseconds must come back exactly in the file header, while the
            // offsets stay relative to the first packet and do not include them.
            frames.push_back({BASE_US + 123456 + times[i], ethernet(ip)});
        }
        return frames;
    };
    ASSERT_TRUE(write_pcap(dir.file("short.pcap"), DLT_EN10MB, stream(true)));
    ASSERT_TRUE(write_pcap(dir.file("long.pcap"), DLT_EN10MB, stream(false)));
    for (const char* name : {"short", "long"}) {
        const jitterlab_run::Outcome run =
            jitterlab_run::run({"extract", dir.file(std::string(name) + ".pcap"), "-o", dir.file("out.rtpdump")});
        ASSERT_EQ(run.status, JL_EXIT_OK) << run.err;
        // Both rounds write the same output path, so the second also shows that an existing file
        // is replaced by a successful run.
        const Dump out = read_dump(dir.file("out.rtpdump"));
        EXPECT_EQ(out.title, std::string(name) == "short" ? "fe80::2/5004" : "::/5004") << name;
        // The header's address field has 32 bits and cannot hold an IPv6 address, so it is 0 in
        // both cases. The port beside it is the stream's destination port, the same as in the
        // title.
        EXPECT_EQ(out.header.source_address, 0);
        EXPECT_EQ(out.header.source_port, 5004);
        EXPECT_EQ(out.header.start_seconds, 1766390400);
        EXPECT_EQ(out.header.start_microseconds, 123456);
        std::vector<std::uint32_t> offsets;
        for (const Record& r : out.records) offsets.push_back(r.offset_ms);
        EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 1, 2, 20, 40, 41})) << name;  // nearest millisecond, halves up
    }
}

// A stream whose capture holds two talks 160 hours apart, timestamps on the
// capture's clock: it wraps past 2^32 once, and no rebase can hold it below
// 2^31, so --timestamps rebase refuses rather than write a wrapped trace.
TEST(Extract, RebaseRefusesARunLongerThanTimestampsHold) {
    WorkDir dir;
    std::vector<Frame> frames;
    for (int i = 0; i < 40; ++i) {
        // Packets 0 to 19 are 20 ms apart; the rest are moved on by 160 hours at 50 packets a
        // second, 28,800,000 packets. The LL suffix matters: in microseconds that is
        // 576,000,000,000, far beyond 32 bits.
        const std::int64_t since_us = (i < 20 ? i : i + 160LL * 3600 * 50) * 20000;
        Rtp r;
        // The numbering runs on without a gap across the pause, so only the times show that there
        // are two talks.
        r.sequence = static_cast<std::uint16_t>(i);
        // One tick is 125 microseconds. The second talk starts at 4,608,000,000 ticks, above 2^32
        // = 4,294,967,296, so the cast wraps it to 313,032,704. That is the packet with i = 20,
        // which the warning, counting from 1, calls packet 21.
        r.timestamp = static_cast<std::uint32_t>(since_us / 125);  // 8 ticks a millisecond
        frames.push_back({BASE_US + since_us, ethernet(ipv4(1, 2, udp(4000, 5004, rtp_packet(r, octet_aligned(15, {random_frame(7, 1)})))))});
    }
    ASSERT_TRUE(write_pcap(dir.file("long.pcap"), DLT_EN10MB, frames));
    // Without the rebase option the same stream is written with a warning and succeeds, so the
    // refusal below comes from the rebase and not from the capture.
    const jitterlab_run::Outcome as_written = jitterlab_run::run({"extract", dir.file("long.pcap"), "-o", dir.file("a.rtpdump")});
    EXPECT_EQ(as_written.status, JL_EXIT_OK) << as_written.err;
    EXPECT_NE(as_written.err.find("warning: RTP timestamps wrap past 2^32 (first packet past it: packet 21)"), std::string::npos)
        << as_written.err;
    const jitterlab_run::Outcome rebased =
        jitterlab_run::run({"extract", dir.file("long.pcap"), "-o", dir.file("r.rtpdump"), "--timestamps", "rebase"});
    EXPECT_EQ(rebased.status, JL_EXIT_DATAERR);
    EXPECT_NE(rebased.err.find("the stream's RTP timestamps run 160 hours by the capture's clock, more than 2^31 ticks: "
                               "they cannot be rebased without a wrap"),
              std::string::npos) << rebased.err;
    EXPECT_FALSE(program_run::file_exists(dir.file("r.rtpdump")));
}

// SIDs after 6.70 kbit/s speech (mode 3, 011): written least significant bit
// first (110) they agree only reversed; auto, the default, reverses them,
// as lsb-first does; as-written keeps them; auto keeps a stream whose SIDs
// speak both ways.
TEST(Extract, SidModeBitsAreRewrittenWhenTheStreamShowsItOrWhenAsked) {
    WorkDir dir;
    // Writes two speech packets and then one SID for each mode given, so the last speech before
    // the SIDs is known. The ASSERT inside returns from the lambda only; the test itself would go
    // on.
    auto write_capture = [&](const std::string& name, const std::vector<int>& sid_modes) {
        std::vector<Frame> frames;
        const int n = 2 + static_cast<int>(sid_modes.size());
        for (int i = 0; i < n; ++i) {
            Rtp r;
            r.sequence = static_cast<std::uint16_t>(i);
            r.timestamp = 160u * static_cast<std::uint32_t>(i);
            AmrFrame frame = random_frame(i < 2 ? 3 : 8, static_cast<std::uint32_t>(i));  // 6.70 speech, then SIDs
            if (i >= 2) {
                // Bit 35 of a SID is its type indicator and bits 36 to 38 are the mode. The loop
                // writes the mode most significant bit first, so a 6 gives 110, which read
                // backwards is 011, mode 3.
                frame.bits[35] = 1;
                for (int b = 0; b < 3; ++b) frame.bits[36 + b] = (sid_modes[i - 2] >> (2 - b)) & 1;
            }
            frames.push_back({BASE_US + i * 20000,
                              ethernet(ipv4(1, 2, udp(4000, 5004, rtp_packet(r, octet_aligned(15, {frame})))))});
        }
        ASSERT_TRUE(write_pcap(dir.file(name), DLT_EN10MB, frames));
    };
    write_capture("lsb_first.pcap", {6, 6});  // mode 3 (011) written LSB first
    write_capture("mixed.pcap", {6, 3});      // one each way
    // The message ending in a line break shows that a forced reversal gives no reason after the
    // count, unlike auto. An empty message means the output must not mention SIDs at all. Forcing
    // lsb-first on the mixed stream turns both SIDs, so one right and one wrong simply change
    // places.
    struct Case {
        const char* capture;
        const char* order;  // nullptr: the default
        std::vector<int> modes_out;
        std::string listing;  // SID modes as written/reversed of the output
        std::string message;
    } cases[] = {
        {"lsb_first.pcap", nullptr, {3, 3}, "2/0 of 2", "the mode bits of 2 SID frames were reversed: the stream's SIDs agree with the speech before them only read least significant bit first (2 of 2); --sid-mode-order as-written keeps them"},
        {"lsb_first.pcap", "auto", {3, 3}, "2/0 of 2", "the mode bits of 2 SID frames were reversed"},
        {"lsb_first.pcap", "as-written", {6, 6}, "0/2 of 2", ""},
        {"lsb_first.pcap", "lsb-first", {3, 3}, "2/0 of 2", "the mode bits of 2 SID frames were reversed\n"},
        {"mixed.pcap", nullptr, {6, 3}, "1/1 of 2", "the SID mode bits were kept as written: 1 SIDs agree with the speech before them only as written, 1 only read least significant bit first"},
        {"mixed.pcap", "lsb-first", {3, 6}, "1/1 of 2", "the mode bits of 2 SID frames were reversed"},
    };
    // For each capture, the last octet of each SID as the first case to use that capture found it.
    // Later cases are held against it.
    std::map<std::string, std::vector<std::uint8_t>> as_written;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.capture) + " " + (c.order ? c.order : "(default)"));
        std::vector<std::string> args = {"extract", dir.file(c.capture), "-o", dir.file("out.rtpdump")};
        if (c.order) args.insert(args.end(), {"--sid-mode-order", c.order});
        const jitterlab_run::Outcome run = jitterlab_run::run(args);
        ASSERT_EQ(run.status, JL_EXIT_OK) << run.err;
        if (c.message.empty()) EXPECT_EQ(run.err.find("SID"), std::string::npos) << run.err;
        else EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        const std::vector<WalkedFrame> walked = walk(read_dump(dir.file("out.rtpdump")).records);
        // Two speech frames and the SIDs. Asserted, because the loop below indexes past the
        // speech.
        ASSERT_EQ(walked.size(), 2 + c.modes_out.size());
        std::vector<std::uint8_t>& kept = as_written[c.capture];
        for (std::size_t i = 0; i < c.modes_out.size(); ++i) {
            // A SID has 39 bits, so its fifth data octet holds bits 32 to 38 and one spare. After
            // the header octet that is index 5. The indicator is at 0x10 and the mode in the three
            // bits above the lowest, hence the shift by 1 and the mask 7.
            const std::uint8_t octet = walked[2 + i].record[5];
            EXPECT_EQ((octet >> 1) & 7, c.modes_out[i]) << "SID " << i;
            if (kept.size() <= i) kept.push_back(octet);
            // The mask 0xF1 leaves out just the three mode bits. The stored octet may therefore
            // come from a run that reversed them and still serve as the reference.
            EXPECT_EQ(octet & 0xF1, kept[i] & 0xF1) << "STI and the other bits stay";
        }
        // Lists the written file rather than the capture, so the counts show how the output's SIDs
        // read to someone who opens it next.
        const jitterlab_run::Outcome listing = jitterlab_run::run({"streams", dir.file("out.rtpdump")});
        EXPECT_NE(listing.out.find(c.listing), std::string::npos) << listing.out;
    }
}

}  // namespace

namespace {

// Ends in a slash, because file names are appended to it directly.
const std::string CAPTURES = JP_SOURCE_DIR "/tests/data/captures/";

// Extracts a stored capture and returns the output's path, even when the run failed, since the
// check does not stop the caller. The output is named after the capture: different captures do not
// collide in one directory, but extracting the same one again overwrites the earlier result.
std::string extract(const WorkDir& dir, const std::string& fixture, const std::vector<std::string>& options = {}) {
    const std::string out = dir.file(fixture + ".rtpdump");
    std::vector<std::string> args = {"extract", CAPTURES + fixture, "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    const jitterlab_run::Outcome run = jitterlab_run::run(args);
    EXPECT_EQ(run.status, JL_EXIT_OK) << fixture << ": " << run.err;
    return out;
}

// The same comparison as for the sample trace, on captures from real senders: each pair carries
// the same speech in both payload formats and must replay alike, logs included.
TEST(ExtractFromCaptures, RealSendersOctetAlignedAndTheirBandwidthEfficientTwinsReplayIdentically) {
    WorkDir dir;
    const std::pair<const char*, const char*> twins[] = {
        {"gst_amrnb_oa.pcap", "gst_amrnb_be.pcap"},                 // one frame per packet
        {"ffmpeg_amrnb_dtx.pcap", "ffmpeg_amrnb_dtx_be.pcap"},      // five per packet, SID and NO_DATA
        {"ffmpeg_amrnb_dtx.pcap", "ffmpeg_amrnb_dtx_be_gtpu.pcap"}, // the twin inside GTP-U
        {"gst_amrnb_oa.rtpdump", "gst_amrnb_be.rtpdump"},
    };
    for (const auto& [octet_aligned_file, bandwidth_efficient_file] : twins) {
        SCOPED_TRACE(bandwidth_efficient_file);
        const Replay oa = replay(extract(dir, octet_aligned_file));
        const Replay be = replay(extract(dir, bandwidth_efficient_file));
        // At least 100 frames of decoded speech, so that two empty results cannot pass as equal.
        EXPECT_GT(oa.speech.size(), 100u * 320);
        EXPECT_TRUE(oa.speech == be.speech);
        EXPECT_EQ(oa.rx_log, be.rx_log);
        EXPECT_EQ(oa.dec_log, be.dec_log);
    }
}

TEST(ExtractFromCaptures, WhatJitterplayWouldMissOrMisreadComesOutWhole) {
    WorkDir dir;
    // Records and frames are counted apart, because a split changes the first and must not change
    // the second. In the fragmented capture 35 frames at 32 octets each have to fit pieces of 528:
    // after 13 octets of headers at most 16 fit, so a packet needs three pieces, and five packets
    // make 15 records with 175 frames.
    struct Case {
        const char* fixture;
        std::vector<std::string> options;
        std::size_t records;  // written, each read by jitterplay
        std::size_t frames;
    } cases[] = {
        {"ffmpeg_amrnb_large.pcap", {}, 10, 175},                              // 35-frame packets split in two
        {"ffmpeg_amrnb_large.rtpdump", {}, 10, 175},
        {"ffmpeg_amrnb_fragments.pcap", {}, 15, 175},                          // reassembled; 12.2 frames: 3 pieces each
        {"gst_amrnb_rtcp.rtpdump", {}, 200, 200},                              // RTCP records left out
        {"gst_amrnb_extras.rtpdump", {}, 200, 200},                            // CSRC, extension, padding removed
        {"mixed_sources.rtpdump", {"--ssrc", "0x1a2b3c4d"}, 185, 185},        // telephone events and CN left out
        {"two_calls.pcapng", {"--destination", "127.0.0.1:6020"}, 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const Dump out = read_dump(extract(dir, c.fixture, c.options));
        EXPECT_TRUE(out.whole);
        EXPECT_EQ(out.records.size(), c.records);
        const std::vector<WalkedFrame> frames = walk(out.records);
        EXPECT_EQ(frames.size(), c.frames);
        for (std::size_t i = 1; i < frames.size(); ++i) {  // nothing reordered here: timestamps climb frame by frame
            // The subtraction is modulo 2^32, so a step across a wrap still comes out right. A
            // step backwards by whole frames does not pass either: it leaves 2^32 less a multiple
            // of 160, and 2^32 is not divisible by 160.
            const std::uint32_t step = frames[i].timestamp - frames[i - 1].timestamp;
            EXPECT_TRUE(step > 0 && step % 160 == 0) << "frame " << i << ": " << step;
        }
        for (const Record& r : out.records) EXPECT_EQ(r.packet[0], 0x80);
    }
}

TEST(ExtractFromCaptures, SidModeBitsOfAnLsbFirstEncoderAreSetRight) {
    WorkDir dir;
    // Run once with the option and once without. The stream's own SIDs must lead the default to
    // the same result.
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--sid-mode-order", "lsb-first"},
                                                    std::vector<std::string>{}}) {  // the default sees it
        const std::string rewritten = extract(dir, "ffmpeg_amrnb_dtx.pcap", options);
        // The listing reads the extracted file, so its count as written is about the bits that
        // extract put there.
        const jitterlab_run::Outcome listing = jitterlab_run::run({"streams", rewritten, "--json"});
        ASSERT_EQ(listing.status, JL_EXIT_OK) << listing.err;
        const nlohmann::json stream = nlohmann::json::parse(listing.out)["streams"][0];
        EXPECT_EQ(stream["sid_frames"], 6);
        EXPECT_EQ(stream["sid_mode_agree_as_written"], 6);  // the capture's own: 0 as written, 6 reversed
    }
}

// A capture whose timestamps cross 2^32 half way, and one with a packet
// timestamped 7.75 s before the first: extract warns and names the option;
// --timestamps rebase writes the wrapped stream as the original capture's
// own extraction (it starts at 0), and leaves the stray packet out, so that
// jitterplay plays the 4 s, not 149 hours.
TEST(ExtractFromCaptures, TimestampWrapsAndOutliersAreNamedAndRebaseMendsThem) {
    WorkDir dir;
    struct Case {
        const char* fixture;
        std::string warning;
    } warned[] = {
        {"gst_amrnb_impaired_wrap.pcap", "warning: RTP timestamps wrap past 2^32 (first packet past it: packet 100); --timestamps rebase mends it"},
        {"gst_amrnb_oa_outlier.pcap", "warning: 1 packet with an RTP timestamp more than 5 s from the stream's run (first: packet 102, 9.750 s before it); --timestamps rebase mends it"},
    };
    for (const Case& c : warned) {
        // A warning does not change the status: the stream is still written, with its timestamps
        // as they were.
        const jitterlab_run::Outcome run = jitterlab_run::run({"extract", CAPTURES + c.fixture, "-o", dir.file("as_written.rtpdump")});
        EXPECT_EQ(run.status, JL_EXIT_OK) << run.err;
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    }
    // The counterpart without wrap or outlier must give no warning, or the checks above would also
    // pass for a tool that always warns.
    const jitterlab_run::Outcome plain = jitterlab_run::run({"extract", CAPTURES + "gst_amrnb_oa.pcap", "-o", dir.file("plain.rtpdump")});
    EXPECT_EQ(plain.err.find("warning"), std::string::npos) << plain.err;

    const std::string rebased = dir.file("rebased.rtpdump");
    jitterlab_run::Outcome run = jitterlab_run::run(
        {"extract", CAPTURES + "gst_amrnb_impaired_wrap.pcap", "-o", rebased, "--timestamps", "rebase"});
    ASSERT_EQ(run.status, JL_EXIT_OK) << run.err;
    EXPECT_NE(run.err.find("RTP timestamps rebased to start at 0, without the wrap past 2^32"), std::string::npos) << run.err;
    {  // byte for byte the extraction of the capture before the wrap, up to the notes (they name their captures)
        const std::string original = extract(dir, "gst_amrnb_impaired.pcap");
        const Dump mended = read_dump(rebased), unwrapped = read_dump(original);
        // packets_end is where the note begins, so title, file header and all packet records are
        // compared and only the notes are left out. The notes have to differ, as the next check
        // shows.
        EXPECT_EQ(program_run::read_file(rebased).substr(0, static_cast<std::size_t>(mended.packets_end)),
                  program_run::read_file(original).substr(0, static_cast<std::size_t>(unwrapped.packets_end)));
        EXPECT_EQ(stream_note_value(mended.note, "capture"), "gst_amrnb_impaired_wrap.pcap");
        EXPECT_EQ(stream_note_value(mended.note, "source"), stream_note_value(unwrapped.note, "source"));
    }

    run = jitterlab_run::run({"extract", CAPTURES + "gst_amrnb_oa_outlier.pcap", "-o", rebased, "--timestamps", "rebase"});
    ASSERT_EQ(run.status, JL_EXIT_OK) << run.err;
    EXPECT_NE(run.err.find("199 packets written"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 packets left out whose RTP timestamps lie more than 5 s from the stream's run (first: packet 102)"),
              std::string::npos) << run.err;
    const Dump out = read_dump(rebased);
    ASSERT_EQ(out.records.size(), 199u);
    const std::vector<WalkedFrame> frames = walk(out.records);
    EXPECT_EQ(frames.front().timestamp, 0u);
    // The left-out packet held one frame, so one step spans two frames and is 320 ticks; the
    // others are 160.
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].timestamp - frames[i - 1].timestamp, i == 100 ? 320u : 160u) << i;
    // From 0 to the last timestamp there are 200 places of 20 ms, though only 199 packets remain.
    // The player fills the missing one, and the speech is as long as 200 frames.
    EXPECT_EQ(replay(rebased).speech.size(), 200u * 320);
}

// The refusal on a stored capture: the status, the reason with its packet number, and no output
// file.
TEST(ExtractFromCaptures, StreamsThatCannotBeReplayedAreRefused) {
    WorkDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"gst_amrnb_snaplen60.pcap", "packet 1 is cut short by the capture's snapshot length"},
    };
    for (const auto& [fixture, message] : cases) {
        const std::string out = dir.file("out.rtpdump");
        const jitterlab_run::Outcome run = jitterlab_run::run({"extract", CAPTURES + fixture, "-o", out});
        EXPECT_EQ(run.status, JL_EXIT_DATAERR) << fixture << ": " << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << fixture << ": " << run.err;
        EXPECT_FALSE(program_run::file_exists(out)) << fixture;
    }
}

// Wideband captures of every sender come out octet-aligned with every frame
// the capture holds (speech, SIDs, no data), at the wideband sizes and with
// 16 kHz timestamps, the stream note naming the codec; a bandwidth-efficient
// twin comes out with the same packets, frames and times as its
// octet-aligned original; the SID counts of the listing are those tshark read.
TEST(ExtractFromCaptures, WidebandStreamsComeOutOctetAlignedWithEveryFrame) {
    WorkDir dir;
    // The expected packet, frame and SID counts come from this file, so a capture that is replaced
    // needs its entry updated as well.
    const nlohmann::json facts = nlohmann::json::parse(program_run::read_file(CAPTURES + "expected.json"));
    const std::pair<const char*, const char*> fixtures[] = {
        {"gst_amrwb.pcap", "gst_amrwb_be.pcap"},             // GStreamer, one frame per packet
        {"gst_amrwb_dtx.pcap", "gst_amrwb_dtx_be.pcap"},     // GStreamer, DTX, 1-4 frames per packet
        {"ffmpeg_amrwb_dtx.pcap", "ffmpeg_amrwb_dtx_be.pcap"},  // ffmpeg, DTX, 5 per packet
        {"ffmpeg_amrwb.pcap", nullptr},                      // ffmpeg, 3 per packet
        {"gst_amrwb_impaired.pcap", nullptr},                // loss, duplicates, reordering, jitter
    };
    for (const auto& [fixture, twin] : fixtures) {
        SCOPED_TRACE(fixture);
        // A lookup in a const JSON value does not add missing keys, so each fixture in the table
        // must have an entry with at least one stream.
        const nlohmann::json& want = facts[fixture]["streams"][0];
        const std::string out = extract(dir, fixture);
        const Dump dump = read_dump(out);
        ASSERT_TRUE(dump.whole);
        EXPECT_EQ(dump.records.size(), want["packets"].get<std::size_t>());
        const std::vector<WalkedFrame> frames = walk(dump.records, AMR_WB_FRAMES);
        EXPECT_EQ(frames.size(), want["frames"].get<std::size_t>());
        // Keyed by text because JSON object keys are strings; the map then converts to an object
        // that can be compared with the expected one directly.
        std::map<std::string, int> types;
        for (const WalkedFrame& f : frames) {
            const int ft = amr_frame_type(f.record[0]);
            ++types[std::to_string(ft)];
            // The header octet and exactly the number of octets the wideband table gives for this
            // type.
            EXPECT_EQ(f.record.size(), 1u + AMR_WB_FRAMES.octets[ft]);
        }
        EXPECT_EQ(nlohmann::json(types), want["frame_types"]);
        for (const Record& r : dump.records) {
            RtpHeader h;
            ASSERT_GT(rtp_parse_header(&h, r.packet.data(), static_cast<int>(r.packet.size())), 0);
            EXPECT_EQ(h.payload_type, want["payload_type"].get<int>());
        }
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const std::uint32_t step = frames[i].timestamp - frames[i - 1].timestamp;
            // With loss, duplicates and reordering a step can be zero or run backwards, so the
            // rule is checked only for the other captures. A 20 ms frame is 320 ticks at 16 kHz.
            if (std::string(fixture) != "gst_amrwb_impaired.pcap") {
                EXPECT_TRUE(step > 0 && step % 320 == 0) << i << ": " << step;
            }
        }
        StreamNote note;
        // Reads the note through the function that takes a path, a different entry from the one
        // read_dump uses, so both ways to the note are covered.
        ASSERT_TRUE(rtpdump_read_stream_note(out.c_str(), &note));
        EXPECT_EQ(stream_note_value(note, "codec"), "AMR-WB");
        if (twin != nullptr) {
            const Dump other = read_dump(extract(dir, twin));
            EXPECT_EQ(other.records.size(), dump.records.size()) << twin;
            // Equality takes in arrival times and timestamps as well as the octets, so the twin
            // must match in timing too.
            EXPECT_TRUE(walk(other.records, AMR_WB_FRAMES) == frames) << twin;
        }

        // Here the listing is run on the capture itself, not on the extraction.
        const jitterlab_run::Outcome listing = jitterlab_run::run({"streams", CAPTURES + fixture, "--json"});
        ASSERT_EQ(listing.status, JL_EXIT_OK) << listing.err;
        const nlohmann::json stream = nlohmann::json::parse(listing.out)["streams"][0];
        // Compared only for captures whose entry has the count. The two key names differ by one
        // letter: agrees in the expected facts, agree in the listing.
        if (want.contains("sid_mode_agrees_as_written")) {
            EXPECT_EQ(stream["sid_mode_agree_as_written"], want["sid_mode_agrees_as_written"]);
        }
    }
}

// A stream whose payloads change from AMR-NB to AMR-WB mid-way, and one whose
// payloads fit no AMR format at all: refused with the packet named, nothing written.
TEST(Extract, StreamsThatChangeCodecOrFitNoneAreRefusedNamingThePacket) {
    WorkDir dir;
    const std::uint32_t a = 0xC0000201, b = 0xC0000202;
    // Each stream goes to a capture of its own, so they can share ports and SSRC and neither run
    // needs a selection.
    std::vector<Frame> switching, garbage;
    for (int i = 0; i < 6; ++i) {
        Rtp r;
        r.sequence = static_cast<std::uint16_t>(i);
        r.timestamp = 320u * static_cast<std::uint32_t>(i);
        r.ssrc = 0xE;
        const std::int64_t t = BASE_US + i * 20000;
        Bytes wb = {0xF0, 0x44};  // one 23.85 kbit/s frame
        for (int k = 0; k < 60; ++k) wb.push_back(static_cast<std::uint8_t>(k * 31 + i));
        // The payload type stays the same throughout, so only the payloads show the change. It
        // comes at i = 4, the fifth packet, which the message must name.
        const Bytes payload = i < 4 ? octet_aligned(15, {random_frame(7, i)}) : wb;
        switching.push_back({t, ethernet(ipv4(a, b, udp(4000, 5004, rtp_packet(r, payload))))});
        garbage.push_back({t, ethernet(ipv4(a, b, udp(4000, 5004, rtp_packet(r, Bytes{0x01, 0x02, 0x03}))))});
    }
    ASSERT_TRUE(write_pcap(dir.file("switching.pcap"), DLT_EN10MB, switching));
    ASSERT_TRUE(write_pcap(dir.file("garbage.pcap"), DLT_EN10MB, garbage));
    const std::pair<const char*, std::string> cases[] = {
        {"switching.pcap", "packet 5 fits none of the AMR formats the packets before it fit"},
        {"garbage.pcap", "packet 1 (payload type 97) is AMR-NB or AMR-WB in no format"},
    };
    for (const auto& [capture, message] : cases) {
        const std::string out = dir.file("out.rtpdump");
        const jitterlab_run::Outcome run = jitterlab_run::run({"extract", dir.file(capture), "-o", out});
        EXPECT_EQ(run.status, JL_EXIT_DATAERR) << capture << ": " << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << capture << ": " << run.err;
        EXPECT_FALSE(program_run::file_exists(out)) << capture;
    }
}

}  // namespace

namespace {

// The stream note's record: read back whole, a value too long for its item
// cut to fit, and a damaged packet read within its bytes without a note.
TEST(StreamNote, ReadBackWholeLongValuesCutDamageRefused) {
    StreamNote note;
    note.ssrc = 0x11223344;
    // The first value is longer than an item can hold, while the two after it must come back
    // whole, which shows that the cut does not disturb its neighbours.
    note.items = {{"capture", std::string(300, 'c')}, {"source", "192.0.2.1:5004"}, {"codec", "AMR-NB"}};
    Bytes record;
    rtpdump_append_stream_note(&record, note, 1234);
    ASSERT_GE(record.size(), 8u);
    EXPECT_EQ(record[2] << 8 | record[3], 0);                            // packet length 0: RTCP
    EXPECT_EQ(std::size_t(record[0] << 8 | record[1]), record.size());  // the record's length
    EXPECT_EQ(record.size() % 4, 0u);
    // Skips the 8 octets of the record header, leaving the RTCP packet that the parser takes.
    const Bytes rtcp(record.begin() + 8, record.end());
    EXPECT_EQ(rtcp[0], 0x81);  // version 2, one chunk
    EXPECT_EQ(rtcp[1], 202);   // SDES
    StreamNote read;
    ASSERT_TRUE(stream_note_from_rtcp(rtcp.data(), rtcp.size(), &read));
    EXPECT_EQ(read.ssrc, note.ssrc);
    ASSERT_EQ(read.items.size(), 3u);
    // An item's length is one octet, so its content ends at 255. One octet goes to the prefix
    // length and 17 to the prefix itself, which leaves 237 of the 300 characters.
    EXPECT_EQ(read.items[0].value, std::string(255 - 1 - std::string("jitterlab:capture").size(), 'c'));
    EXPECT_EQ(stream_note_value(read, "source"), "192.0.2.1:5004");
    EXPECT_EQ(stream_note_value(read, "codec"), "AMR-NB");
    for (std::size_t cut = 0; cut < rtcp.size(); ++cut) {  // every shorter packet: no note, nothing read past it
        // Each piece is copied to a buffer of exactly its size, so a read past the end would leave
        // the buffer instead of finding the rest of the packet. The first round passes no octets
        // at all.
        const Bytes part(rtcp.begin(), rtcp.begin() + static_cast<std::ptrdiff_t>(cut));
        StreamNote none;
        EXPECT_FALSE(stream_note_from_rtcp(part.data(), part.size(), &none)) << cut;
    }
    Bytes lying = rtcp;
    // The RTCP header and the SSRC take 8 octets. The first item's type is at 8 and its length at
    // 9, so the second item begins 2 octets plus that length further on.
    const std::size_t second_item = 8 + 2 + rtcp[9];
    lying[second_item + 1] = 0xFF;  // the second item claims more octets than the packet has
    StreamNote none;
    EXPECT_FALSE(stream_note_from_rtcp(lying.data(), lying.size(), &none));
}

}  // namespace
