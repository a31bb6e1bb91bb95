// Packet input: the RTP-dump reader, the fixed RTP header and the AMR payload walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/amr_payload.h"
#include "input/rtp_header.h"
#include "input/rtpdump_reader.h"
#include "rtpdump_fixture.h"

using fixture::Bytes;

namespace {

// Copies the text character by character with no terminating zero, so a title that lacks its line
// feed really is the last thing in the stream.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---- Title line ------------------------------------------------------------

struct TitleCase {
    const char* name;
    std::string file;
    // 0 when the title is accepted, -1 when it is refused; the address and port below are compared
    // only for 0, so refused rows carry nullptr and 0.
    int result;
    const char* address;
    // Holds the value expected after narrowing to 16 bits, not the number written in the title:
    // 70000 is stored as 70000 - 65536 = 4464.
    int port;
};

// The rows come in pairs around the limits: 15 address characters pass and 16 fail, 63 port
// characters pass and 64 fail. The 63-digit port tells how the text is converted. Its true
// remainder modulo 65536 would be 7281, so the expected 65535 means the number is first held at a
// maximum whose low 16 bits are all ones, and only then narrowed.
TEST(RtpDumpTitle, AcceptsAndRefusesTitleLines) {
    const std::string address15 = "255.255.255.255";
    const std::string port63(63, '7');
    const TitleCase cases[] = {
        {"plain", "#!rtpplay1.0 10.1.2.3/5004\n", 0, "10.1.2.3", 5004},
        {"empty address", "#!rtpplay1.0 /5004\n", 0, "", 5004},
        {"port low 16 bits", "#!rtpplay1.0 1.2.3.4/70000\n", 0, "1.2.3.4", 4464},
        {"carriage return kept in port text", "#!rtpplay1.0 1.2.3.4/5004\r\n", 0, "1.2.3.4", 5004},
        {"15-character address", "#!rtpplay1.0 " + address15 + "/1\n", 0, "255.255.255.255", 1},
        {"63-character port text", "#!rtpplay1.0 a/" + port63 + "\n", 0, "a", 65535},
        {"version 1.1", "#!rtpplay1.1 10.1.2.3/5004\n", -1, nullptr, 0},
        {"missing blank", "#!rtpplay1.010.1.2.3/5004\n", -1, nullptr, 0},
        {"shorter than the prefix", "#!rtpplay", -1, nullptr, 0},
        {"16-character address", "#!rtpplay1.0 255.255.255.2550/1\n", -1, nullptr, 0},
        {"64-character port text", "#!rtpplay1.0 a/" + port63 + "7\n", -1, nullptr, 0},
        {"ends before the slash", "#!rtpplay1.0 10.1.2.3", -1, nullptr, 0},
        {"ends before the line feed", "#!rtpplay1.0 10.1.2.3/5004", -1, nullptr, 0},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* file = fixture::stream_of(bytes_of(c.file));
        char address[RTPDUMP_ADDRESS_BYTES];
        // Leaves no zero byte in the buffer, so the string comparison holds only if the reader
        // writes the terminator itself. This matters most for the empty address, where the
        // terminator is the one byte to be written.
        std::memset(address, 'X', sizeof address);
        std::uint16_t port = 0;
        // EXPECT rather than ASSERT, so that a failing row still reaches fclose and the later rows
        // still run.
        EXPECT_EQ(rtpdump_read_title(address, &port, file), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(address, c.address);
            EXPECT_EQ(port, c.port);
        }
        std::fclose(file);
    }
}

// ---- File header and records --------------------------------------------------

TEST(RtpDumpFile, HeaderIsReadFromTheByteAfterTheLineFeed) {
    // The seconds and the source address have their top bit set, and the port is the largest
    // 16-bit value. A reader that widens or sign-extends wrongly would therefore show up here.
    Bytes file = fixture::dump_start("#!rtpplay1.0 10.1.2.3/5004\n", 0x80000001u, 999999, 0xC0A80001u, 0xFFFF, 7);
    std::FILE* stream = fixture::stream_of(file);
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    // The title has to be read first: it leaves the stream just past the line feed, where the
    // binary header begins.
    ASSERT_EQ(rtpdump_read_title(address, &port, stream), 0);
    RtpDumpFileHeader header;
    ASSERT_EQ(rtpdump_read_file_header(&header, stream), 0);
    // The field is signed, so the bit pattern 0x80000001 is expected back as -2147483647.
    EXPECT_EQ(header.start_seconds, static_cast<std::int32_t>(0x80000001u));
    EXPECT_EQ(header.start_microseconds, 999999);
    EXPECT_EQ(header.source_address, static_cast<std::int32_t>(0xC0A80001u));
    EXPECT_EQ(header.source_port, 0xFFFF);
    EXPECT_EQ(header.padding, 7);
    RtpDumpRecordHeader record;
    std::uint8_t packet[RTPDUMP_PACKET_BYTES];
    EXPECT_EQ(rtpdump_read_packet(&record, packet, stream), 0);  // no records at all
    std::fclose(stream);
}

TEST(RtpDumpFile, HeaderCutShortIsRefused) {
    Bytes file = fixture::dump_start();
    file.resize(file.size() - 6);  // 10 bytes of the 16 remain
    std::FILE* stream = fixture::stream_of(file);
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    // ASSERT makes sure the title itself was good, so that the -1 below can come only from the
    // shortened header.
    ASSERT_EQ(rtpdump_read_title(address, &port, stream), 0);
    RtpDumpFileHeader header;
    EXPECT_EQ(rtpdump_read_file_header(&header, stream), -1);
    std::fclose(stream);
}

// Reads every packet after the title and header; returns (offset, bytes) pairs.
struct ReadPacket {
    // Taken from the record header, so tests can tell which record a packet came from even when
    // its bytes were cut.
    std::uint32_t offset_ms;
    Bytes bytes;
};

// Stops at the first result other than 1, so a clean end, a zero length and a cut record look the
// same to callers. They tell them apart by the number of packets that came before.
std::vector<ReadPacket> read_all(const Bytes& file) {
    std::FILE* stream = fixture::stream_of(file);
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    RtpDumpFileHeader header;
    // EXPECT is used because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    EXPECT_EQ(rtpdump_read_title(address, &port, stream), 0);
    EXPECT_EQ(rtpdump_read_file_header(&header, stream), 0);
    std::vector<ReadPacket> packets;
    RtpDumpRecordHeader record;
    std::uint8_t packet[RTPDUMP_PACKET_BYTES];
    while (rtpdump_read_packet(&record, packet, stream) == 1) {
        // The copy on the next line trusts this length, and a larger one would read past the
        // packet array.
        EXPECT_LE(record.packet_length, RTPDUMP_PACKET_BYTES);
        // The record and packet buffers are reused on each turn, so the bytes must be copied out
        // before the next read overwrites them.
        packets.push_back({record.offset_ms, Bytes(packet, packet + record.packet_length)});
        // Ends the loop after 101 packets, so a reader that keeps returning 1 fails the size
        // checks instead of hanging the test.
        if (packets.size() > 100) break;
    }
    std::fclose(stream);
    return packets;
}

// Byte i is base + i modulo 256, so a lost or shifted byte changes the comparison, and different
// bases tell packets apart. With 600 bytes and base 0 the pattern starts again at index 256.
Bytes filled(std::size_t n, std::uint8_t base) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(base + i);
    return out;
}

TEST(RtpDumpFile, RecordsFollowPacketLengthAndEndCleanly) {
    Bytes file = fixture::dump_start();
    fixture::add_record(file, 20, filled(14, 1));
    fixture::add_record(file, 40, filled(30, 2), 999);  // record_length plays no part
    fixture::add_record(file, 60, filled(12, 3));
    Bytes cut = file;
    fixture::put32(cut, 0x00160010);  // a record header cut after 5 bytes
    cut.push_back(0);
    std::vector<ReadPacket> packets = read_all(cut);
    // ASSERT, because the lines below index the vector and would run past its end if a packet were
    // missing.
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].offset_ms, 20u);
    EXPECT_EQ(packets[1].offset_ms, 40u);
    EXPECT_EQ(packets[1].bytes, filled(30, 2));
    EXPECT_EQ(packets[2].bytes, filled(12, 3));

    // A packet_length of 0 ends the input; the records after it are never read.
    Bytes ended = fixture::dump_start();
    fixture::add_record(ended, 20, filled(14, 1));
    fixture::add_record(ended, 40, Bytes{});
    fixture::add_record(ended, 60, filled(14, 3));
    EXPECT_EQ(read_all(ended).size(), 1u);

    // A packet cut short by the end of the file is not handed over.
    Bytes partial = fixture::dump_start();
    fixture::add_record(partial, 20, filled(14, 1));
    fixture::add_record(partial, 40, filled(40, 2));
    // Leaves 39 of the second packet's 40 bytes, with its record header whole, so the failure
    // falls in the packet bytes.
    partial.resize(partial.size() - 1);
    EXPECT_EQ(read_all(partial).size(), 1u);
}

TEST(RtpDumpFile, OversizePacketIsCutToTheBufferAndTheNextRecordStillFound) {
    Bytes file = fixture::dump_start();
    fixture::add_record(file, 20, filled(600, 0));
    fixture::add_record(file, 40, filled(20, 9));
    std::vector<ReadPacket> packets = read_all(file);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].bytes, filled(RTPDUMP_PACKET_BYTES, 0));  // packet_length reports the bytes held
    EXPECT_EQ(packets[1].offset_ms, 40u);
    // Finding this packet intact shows that the excess of the first was skipped in the stream: had
    // reading gone on right after the bytes kept, packet data would have been taken for a record
    // header.
    EXPECT_EQ(packets[1].bytes, filled(20, 9));

    // The excess cut short by the end of the file ends the input.
    Bytes cut = fixture::dump_start();
    fixture::add_record(cut, 20, filled(600, 0));
    // The bytes that would fill the buffer are all present and only the excess is short, yet the
    // packet is still not handed over.
    cut.resize(cut.size() - 10);
    EXPECT_EQ(read_all(cut).size(), 0u);
}

// ---- Fixed RTP header ----------------------------------------------------------

TEST(RtpHeaderParse, FieldsOfTheFixedHeader) {
    // 0xB3 is 10 1 1 0011 in binary: version 2, padding 1, extension 1, CSRC count 3. 0xE2 is 1
    // 1100010: marker 1, payload type 98. The octets not listed are zero.
    const std::uint8_t packet[60] = {0xB3, 0xE2, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xDE, 0xAD, 0xBE, 0xEF};
    RtpHeader header;
    // The result is the payload length, 60 - 12 = 48.
    EXPECT_EQ(rtp_parse_header(&header, packet, 60), 48);
    EXPECT_EQ(header.version, 2);
    EXPECT_EQ(header.padding, 1);
    EXPECT_EQ(header.extension, 1);
    EXPECT_EQ(header.csrc_count, 3);  // not skipped: the payload still starts at octet 12
    EXPECT_EQ(header.marker, 1);
    EXPECT_EQ(header.payload_type, 98);
    EXPECT_EQ(header.sequence_number, 0x1234);
    EXPECT_EQ(header.timestamp, 4294967295u);
    EXPECT_EQ(header.ssrc, 0xDEADBEEFu);
    // The payload is a pointer into the caller's packet, not a copy, so it is valid only as long
    // as that packet is.
    EXPECT_EQ(header.payload, packet + 12);

    const std::uint8_t plain[12] = {0x80, 0x61, 0, 1, 0, 0, 0x06, 0x40, 0, 0, 0, 1};
    // A packet too short for a header also gives 0, so the result alone does not tell whether the
    // record was filled.
    EXPECT_EQ(rtp_parse_header(&header, plain, 12), 0);  // exactly a header: filled, no payload
    EXPECT_EQ(header.version, 2);
    EXPECT_EQ(header.padding + header.extension + header.csrc_count + header.marker, 0);
    EXPECT_EQ(header.timestamp, 1600u);
    EXPECT_EQ(header.payload, plain + 12);
}

TEST(RtpHeaderParse, ShortPacketLeavesTheRecordAsItWas) {
    const std::uint8_t packet[11] = {0x80, 0x61, 0, 1, 0, 0, 0x06, 0x40, 0, 0, 0};
    RtpHeader header;
    // A nonzero pattern, so that a parser clearing the record before checking the length would be
    // noticed.
    std::memset(&header, 0xA5, sizeof header);
    RtpHeader before = header;
    EXPECT_EQ(rtp_parse_header(&header, packet, 11), 0);
    EXPECT_EQ(std::memcmp(&header, &before, sizeof header), 0);
}

// ---- AMR payload walk -----------------------------------------------------------

struct Entry {
    std::uint32_t timestamp;
    // The ToC octet with its F bit cleared, followed by the frame's octets, which makes it one
    // byte longer than the count below.
    Bytes record;
    int octets;
};

// The walk's callback: user is the vector of entries, and the record is copied at once, so entries
// do not depend on the walk's storage after the call.
void collect(void* user, std::uint32_t timestamp, const FrameRecord* record, int octets) {
    static_cast<std::vector<Entry>*>(user)->push_back(
        {timestamp, Bytes(record->bytes, record->bytes + octets + 1), octets});
}

// Walks a payload held in a buffer of exactly its length, so that a read past
// the end is caught by the address sanitizer.
std::vector<Entry> walk(const Bytes& payload, std::uint32_t timestamp) {
    std::vector<Entry> entries;
    // At least one byte is requested, because malloc(0) may return null.
    std::uint8_t* exact = static_cast<std::uint8_t*>(std::malloc(payload.empty() ? 1 : payload.size()));
    if (!payload.empty()) std::memcpy(exact, payload.data(), payload.size());
    // No table is passed, so the default applies; the payloads given to this helper are laid out
    // by the narrow-band sizes.
    amr_split_payload(exact, static_cast<int>(payload.size()), timestamp, collect, &entries);
    std::free(exact);
    return entries;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AmrPayloadWalk, FrameOctetsPerFrameType) {
    // Each size is the frame's bit count rounded up to whole octets: 95 bits take 12 and the 39
    // bits of type 8 take 5. Types 9 to 15 carry none.
    const int expected[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
    for (int ft = 0; ft < 16; ++ft) EXPECT_EQ(AMR_NB_FRAMES.octets[ft], expected[ft]) << "FT " << ft;
}

// Both families' tables as the standards give them (TS 26.101, TS 26.201).
TEST(AmrFrameFacts, TablesOfBothFamilies) {
    struct Family {
        const AmrFrameFacts* facts;
        int bits[16];
        int octets[16];
        // The two record sizes include the ToC octet: 5 + 1 = 6 for SID, 31 + 1 = 32 and 60 + 1 =
        // 61 for the largest speech frame. A speech_lost of -1 means the family has no such type.
        // Both families have 20 ms frames: 160 / 8000 and 320 / 16000.
        int clock_rate, frame_samples, last_speech, sid, speech_lost, sid_record, largest_record;
        // Bit n stands for frame type n. 0x81FF has bits 0 to 8 and 15 set, 0xC3FF bits 0 to 9, 14
        // and 15: speech, SID, speech lost where it exists, and no data.
        unsigned sender_types;
    };
    const Family families[] = {
        {&AMR_NB_FRAMES,
         {95, 103, 118, 134, 148, 159, 204, 244, 39, 0, 0, 0, 0, 0, 0, 0},
         {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0},
         8000, 160, 7, 8, -1, 6, 32, 0x81FF},
        {&AMR_WB_FRAMES,
         {132, 177, 253, 285, 317, 365, 397, 461, 477, 40, 0, 0, 0, 0, 0, 0},
         {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0},
         16000, 320, 8, 9, 14, 6, 61, 0xC3FF},
    };
    for (const Family& f : families) {
        const AmrFrameFacts& facts = *f.facts;
        SCOPED_TRACE(facts.name);
        for (int ft = 0; ft < AMR_FRAME_TYPES; ++ft) {
            EXPECT_EQ(facts.bits[ft], f.bits[ft]) << "FT " << ft;
            EXPECT_EQ(facts.octets[ft], f.octets[ft]) << "FT " << ft;
        }
        EXPECT_EQ(facts.clock_rate, std::uint32_t(f.clock_rate));
        EXPECT_EQ(facts.frame_samples, std::uint32_t(f.frame_samples));
        EXPECT_EQ(facts.last_speech_type, f.last_speech);
        EXPECT_EQ(facts.sid_type, f.sid);
        EXPECT_EQ(facts.speech_lost_type, f.speech_lost);
        EXPECT_EQ(facts.no_data_type, 15);
        EXPECT_EQ(facts.sid_record_bytes, f.sid_record);
        EXPECT_EQ(facts.largest_record_bytes, f.largest_record);
        EXPECT_EQ(amr_sender_frame_types(facts), f.sender_types);
        // Ties the tables to the fixed record size, so a table entry that outgrew the record would
        // fail here.
        EXPECT_LE(facts.largest_record_bytes, AMR_FRAME_RECORD_BYTES);
    }
}

// A wide-band payload is cut by the wide-band table, its timestamps 320 apart.
TEST(AmrPayloadWalk, WidebandEntries) {
    std::vector<Entry> entries;
    // CMR, ToC: 23.85 (F set), SID (F set), no data; 60 + 5 octets.
    Bytes payload = concat({{0xF0, 0xC4, 0xCC, 0x7C}, filled(60, 0x11), filled(5, 0x22)});
    amr_split_payload(payload.data(), static_cast<int>(payload.size()), 1000, collect, &entries, AMR_WB_FRAMES);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].timestamp, 1000u);
    EXPECT_EQ(entries[0].octets, 60);
    // The F bit is cleared in the record, so 0xC4 becomes 0x44: each record stands as a single
    // frame.
    EXPECT_EQ(entries[0].record, concat({{0x44}, filled(60, 0x11)}));
    EXPECT_EQ(entries[1].timestamp, 1320u);
    EXPECT_EQ(entries[1].record, concat({{0x4C}, filled(5, 0x22)}));
    EXPECT_EQ(entries[2].timestamp, 1640u);
    EXPECT_EQ(entries[2].octets, 0);
    // One octet short: the walk stops before the SID frame.
    payload.pop_back();
    // The callback appends, so entries of the first walk would otherwise be counted again.
    entries.clear();
    amr_split_payload(payload.data(), static_cast<int>(payload.size()), 1000, collect, &entries, AMR_WB_FRAMES);
    // The no-data entry after the SID needs no octets, but is not delivered either, because the
    // walk ends at the first frame that does not fit.
    EXPECT_EQ(entries.size(), 1u);
}

// A payload fits when its frames fill it exactly; the payloads of other
// formats do not (the run warns of them).
TEST(AmrPayloadWalk, PayloadFitsOnlyWhenItsFramesFillIt) {
    struct Case {
        const char* what;
        Bytes payload;
        const AmrFrameFacts* facts;
        bool fits;
    };
    // The wide-band rows turn on the table alone. 0x14 is type 2, which takes 15 octets in
    // narrow-band and 32 in wide-band, so 32 octets leave 17 over in one and none in the other.
    // 0x4C is type 9, empty in narrow-band, so its 5 octets are left over.
    const Case cases[] = {
        {"12.2 frame", concat({{0xF0, 0x3C}, filled(31, 1)}), &AMR_NB_FRAMES, true},
        {"two frames and no data", concat({{0xF0, 0xBC, 0xC4, 0x7C}, filled(31, 1), filled(5, 2)}), &AMR_NB_FRAMES, true},
        {"no data only", {0xF0, 0x7C}, &AMR_NB_FRAMES, true},
        {"an octet left over", concat({{0xF0, 0x3C}, filled(32, 1)}), &AMR_NB_FRAMES, false},
        {"an octet short", concat({{0xF0, 0x3C}, filled(30, 1)}), &AMR_NB_FRAMES, false},
        {"ToC without its last entry", {0xF0, 0xBC, 0xBC}, &AMR_NB_FRAMES, false},
        {"CMR only", {0xF0}, &AMR_NB_FRAMES, false},
        {"empty", {}, &AMR_NB_FRAMES, false},
        {"AMR-WB 12.65 read as AMR-NB", concat({{0xF0, 0x14}, filled(32, 1)}), &AMR_NB_FRAMES, false},
        {"AMR-WB 12.65", concat({{0xF0, 0x14}, filled(32, 1)}), &AMR_WB_FRAMES, true},
        {"AMR-WB SID read as AMR-NB", concat({{0xF0, 0x4C}, filled(5, 1)}), &AMR_NB_FRAMES, false},
    };
    for (const Case& c : cases) {
        std::uint8_t* exact = static_cast<std::uint8_t*>(std::malloc(c.payload.empty() ? 1 : c.payload.size()));
        if (!c.payload.empty()) std::memcpy(exact, c.payload.data(), c.payload.size());
        EXPECT_EQ(amr_payload_fits(exact, static_cast<int>(c.payload.size()), *c.facts), c.fits) << c.what;
        std::free(exact);
    }
}

TEST(AmrPayloadWalk, EntriesRecordsAndTimestamps) {
    // The two frames share no byte value (0x10 to 0x2E and 0x50 to 0x6E), so a frame cut at the
    // wrong place cannot match.
    const Bytes a = filled(31, 0x10), b = filled(31, 0x50);
    // The mode request octet must not affect the result: 0x3C here even looks like a ToC entry,
    // yet is neither walked nor copied into the record.
    for (std::uint8_t cmr : {0xF0, 0x00, 0x3C}) {
        std::vector<Entry> one = walk(concat({{cmr, 0x3C}, a}), 1600);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].timestamp, 1600u);
        EXPECT_EQ(one[0].octets, 31);
        EXPECT_EQ(one[0].record, concat({{0x3C}, a}));
    }

    std::vector<Entry> two = walk(concat({{0xF0, 0xBC, 0x3C}, a, b}), 1600);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].record, concat({{0x3C}, a}));
    EXPECT_EQ(two[1].record, concat({{0x3C}, b}));
    EXPECT_EQ(two[1].timestamp, 1760u);

    // 0xFC is a no-data entry with F set. It is still handed over, as its ToC octet alone, and
    // still takes up one frame time, so the next frame is at 1760.
    std::vector<Entry> empty_first = walk(concat({{0xF0, 0xFC, 0x3C}, a}), 1600);
    ASSERT_EQ(empty_first.size(), 2u);
    EXPECT_EQ(empty_first[0].record, Bytes{0x7C});
    EXPECT_EQ(empty_first[0].octets, 0);
    EXPECT_EQ(empty_first[1].timestamp, 1760u);
    EXPECT_EQ(empty_first[1].record, concat({{0x3C}, a}));  // octets begin right after the ToC

    std::vector<Entry> sid = walk(concat({{0xF0, 0x44}, filled(5, 1)}), 0);
    ASSERT_EQ(sid.size(), 1u);
    EXPECT_EQ(sid[0].record, concat({{0x44}, filled(5, 1)}));

    std::vector<Entry> padding_bits = walk(concat({{0xF0, 0x3F}, a}), 0);
    ASSERT_EQ(padding_bits.size(), 1u);
    // The two low padding bits are kept as received; only the F bit is changed.
    EXPECT_EQ(padding_bits[0].record[0], 0x3F);

    // 4294967136 is 2^32 - 160, so the second frame's timestamp wraps to exactly 0.
    std::vector<Entry> wrapped = walk(concat({{0xF0, 0xBC, 0x3C}, a, b}), 4294967136u);
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0].timestamp, 4294967136u);
    EXPECT_EQ(wrapped[1].timestamp, 0u);

    for (int ft = 9; ft <= 14; ++ft) {
        // F set, the type in bits 3 to 6, and the quality bit: type 9 gives 0x80 + 0x48 + 0x04 =
        // 0xCC. These types have no octets in narrow-band, so the frame after them must start at
        // the first octet behind the ToC.
        const std::uint8_t toc = static_cast<std::uint8_t>(0x80 | (ft << 3) | 0x04);
        std::vector<Entry> other = walk(concat({{0xF0, toc, 0x3C}, a}), 100);
        ASSERT_EQ(other.size(), 2u);
        EXPECT_EQ(other[0].octets, 0);
        EXPECT_EQ(other[1].timestamp, 260u);
        EXPECT_EQ(other[1].record, concat({{0x3C}, a}));
    }
}

TEST(AmrPayloadWalk, OnlyWholeEntriesWithinThePayload) {
    const Bytes a = filled(31, 0x10);
    EXPECT_TRUE(walk(Bytes{}, 0).empty());
    EXPECT_TRUE(walk(Bytes{0xF0}, 0).empty());                    // no room for a ToC entry
    EXPECT_TRUE(walk(Bytes{0xF0, 0xBC, 0xBC}, 0).empty());        // ToC never ends
    EXPECT_TRUE(walk(concat({{0xF0, 0x3C}, filled(30, 0)}), 0).empty());  // one octet short

    // The second frame runs past the end: only the first is handed over, and
    // nothing after the frame that does not fit.
    std::vector<Entry> cut = walk(concat({{0xF0, 0xBC, 0xBC, 0x7C}, a, filled(20, 0)}), 0);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].record, concat({{0x3C}, a}));
}

}  // namespace
