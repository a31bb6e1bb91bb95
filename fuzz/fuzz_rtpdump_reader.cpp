// The RTP-dump reader on an in-memory file: the title, the file header and
// every record it hands over equal what a walk over the same bytes, written
// here independently, finds; packet lengths stay within the packet buffer and
// the reader never reads past the end of the file.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "input/rtpdump_reader.h"

namespace {

// One packet the reader should return, already cut to RTPDUMP_PACKET_BYTES if the file holds more.
struct Record {
    std::uint32_t offset_ms;
    std::vector<std::uint8_t> packet;
};

// The defaults stand for stages not reached: without title_ok nothing else is set, and without
// header_ok there are no records.
struct Walk {
    bool title_ok = false;
    std::string address;
    std::uint16_t port = 0;
    bool header_ok = false;
    std::uint8_t header[16] = {};
    std::vector<Record> records;
};

// Reads up to 4 octets, most significant first: 01 02 gives 1 << 8 | 2 = 258.
std::uint32_t be(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

// What the file holds, by the layout of RTP-tools 1.18.
Walk walk(const std::uint8_t* data, std::size_t size) {
    Walk w;
    std::size_t at = 13;
    if (size < at || std::memcmp(data, "#!rtpplay1.0 ", 13) != 0) return w;
    std::size_t slash = at;
    while (slash < size && slash - at <= 15 && data[slash] != '/') ++slash;
    // The scan gives up at a distance of 16, so an address of 15 characters passes and one of 16
    // fails, as does a file that ends before the slash.
    if (slash >= size || slash - at > 15) return w;
    std::size_t newline = slash + 1;
    while (newline < size && newline - (slash + 1) <= 63 && data[newline] != '\n') ++newline;
    // The same scheme for the port text, with at most 63 characters before the newline.
    if (newline >= size || newline - (slash + 1) > 63) return w;
    w.title_ok = true;
    w.address.assign(reinterpret_cast<const char*>(data + at), slash - at);
    const std::string port_text(reinterpret_cast<const char*>(data + slash + 1), newline - slash - 1);
    // Text without leading digits gives 0, and the cast keeps the low 16 bits, so 65537 becomes 1.
    w.port = static_cast<std::uint16_t>(std::strtol(port_text.c_str(), nullptr, 10));
    at = newline + 1;
    // The newline lies inside the file, so at is at most size and the unsigned subtraction cannot
    // wrap. The record loop keeps the same rule by checking each length before stepping over it.
    if (size - at < 16) return w;
    w.header_ok = true;
    std::memcpy(w.header, data + at, 16);
    at += 16;
    while (size - at >= 8) {
        // Of the 8 octets before each packet, the first two are not used here; the packet length
        // and the time offset follow.
        const std::size_t length = be(data + at + 2, 2);
        const std::uint32_t offset = be(data + at + 4, 4);
        at += 8;
        // An empty or truncated packet ends the walk, and the records before it still count.
        if (length == 0 || size - at < length) break;
        const std::size_t held = length < RTPDUMP_PACKET_BYTES ? length : RTPDUMP_PACKET_BYTES;
        w.records.push_back({offset, std::vector<std::uint8_t>(data + at, data + at + held)});
        // Steps by the full length, not by held, so that the record after a cut packet is still
        // found.
        at += length;
    }
    return w;
}

}  // namespace

// Walks the bytes first, then drives the reader over the same bytes. The title, file header and
// packets must be read in this order, because each call continues from the file position the last
// one left. A stage that fails as expected ends the comparison.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Zero is left out because fmemopen may refuse an empty buffer.
    if (size == 0 || size > 1 << 16) return 0;
    // A copy, because fmemopen takes a pointer to non-const memory.
    std::vector<std::uint8_t> bytes(data, data + size);
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    FUZZ_CHECK(file != nullptr);
    const Walk expected = walk(data, size);

    char address[RTPDUMP_ADDRESS_BYTES];
    // Filled with a non-zero value, so that a terminator found later must have been written by the
    // reader.
    std::memset(address, 0x5A, sizeof address);
    std::uint16_t port = 0;
    const int title = rtpdump_read_title(address, &port, file);
    FUZZ_CHECK((title == 0) == expected.title_ok);
    if (title == 0) {
        // Checked before strcmp, which would otherwise run past the buffer if no terminator were
        // there.
        FUZZ_CHECK(std::memchr(address, '\0', sizeof address) != nullptr);
        // An address text with a zero byte in it reads as far as that byte.
        FUZZ_CHECK(std::strcmp(address, expected.address.c_str()) == 0);
        FUZZ_CHECK(port == expected.port);

        RtpDumpFileHeader header;
        const int header_result = rtpdump_read_file_header(&header, file);
        FUZZ_CHECK((header_result == 0) == expected.header_ok);
        if (header_result == 0) {
            // The casts compare the bits as unsigned, whatever the signedness of the fields.
            FUZZ_CHECK(static_cast<std::uint32_t>(header.start_seconds) == be(expected.header, 4));
            FUZZ_CHECK(static_cast<std::uint32_t>(header.start_microseconds) == be(expected.header + 4, 4));
            FUZZ_CHECK(static_cast<std::uint32_t>(header.source_address) == be(expected.header + 8, 4));
            FUZZ_CHECK(header.source_port == be(expected.header + 12, 2));
            FUZZ_CHECK(header.padding == be(expected.header + 14, 2));

            std::uint8_t packet[RTPDUMP_PACKET_BYTES];
            RtpDumpRecordHeader record;
            std::size_t count = 0;
            while (rtpdump_read_packet(&record, packet, file) == 1) {
                // Guards the index on the next line and catches a reader that returns too many
                // records.
                FUZZ_CHECK(count < expected.records.size());
                const Record& want = expected.records[count++];
                FUZZ_CHECK(record.packet_length >= 1 && record.packet_length <= RTPDUMP_PACKET_BYTES);
                FUZZ_CHECK(record.packet_length == want.packet.size());
                FUZZ_CHECK(record.offset_ms == want.offset_ms);
                FUZZ_CHECK(std::memcmp(packet, want.packet.data(), want.packet.size()) == 0);
                FUZZ_CHECK(std::ftell(file) <= static_cast<long>(size));
            }
            // Catches the opposite case, a reader that stops too early.
            FUZZ_CHECK(count == expected.records.size());
            FUZZ_CHECK(count <= size / 9);  // every record takes at least 9 bytes
        }
    }
    std::fclose(file);
    return 0;
}
