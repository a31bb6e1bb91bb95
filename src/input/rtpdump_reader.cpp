/*
 * Reads an rtpdump file front to back: the title line, the file header, then one packet per call.
 * Nothing seeks, so the functions must be called in that order, each starting where the last one
 * stopped. The title and header readers return 0 for success and -1 for failure, while
 * rtpdump_read_packet returns 1 for a packet and 0 when there is none.
 */
#include "input/rtpdump_reader.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char TITLE_PREFIX[] = "#!rtpplay1.0 ";
// The length without the terminator; sizeof TITLE_PREFIX would be 14.
constexpr int TITLE_PREFIX_BYTES = 13;
constexpr int TITLE_WORK_BYTES = 64;

// Reads bytes into work until end_byte, which is replaced by a terminator.
// -1 if the file ends first or more than max_chars bytes come before it.
int read_title_field(char work[TITLE_WORK_BYTES], int max_chars, int end_byte, std::FILE* file) {
    for (int n = 0; n <= max_chars; ++n) {
        int c = std::fgetc(file);
        if (c == EOF) return -1;
        if (c == end_byte) {
            work[n] = '\0';
            return 0;
        }
        // The end byte is tested first, so a field of exactly max_chars is accepted: with a limit
        // of 3, "abc/" passes and "abcd" fails. work needs room for max_chars + 1 bytes.
        if (n == max_chars) return -1;
        work[n] = static_cast<char>(c);
    }
    return -1;
}

// Returns the bytes read instead of a status, so a caller can add up several reads and check once.
std::size_t read_u16(std::uint16_t* value, std::FILE* file) {
    std::uint16_t raw = 0;
    std::size_t got = std::fread(&raw, 1, sizeof raw, file);
    *value = ntohs(raw);
    return got;
}

std::size_t read_u32(std::uint32_t* value, std::FILE* file) {
    std::uint32_t raw = 0;
    std::size_t got = std::fread(&raw, 1, sizeof raw, file);
    *value = ntohl(raw);
    return got;
}

std::size_t read_i32(std::int32_t* value, std::FILE* file) {
    std::uint32_t v = 0;
    std::size_t got = read_u32(&v, file);
    *value = static_cast<std::int32_t>(v);
    return got;
}

// Reads and discards count bytes; false if the file ends first.
bool skip_bytes(long count, std::FILE* file) {
    std::uint8_t scratch[64];
    while (count > 0) {
        // Taken in pieces of at most 64 bytes: 150 goes as 64, 64 and 22. Reading also works on a
        // pipe, where seeking does not.
        std::size_t want = count < static_cast<long>(sizeof scratch) ? static_cast<std::size_t>(count)
                                                                      : sizeof scratch;
        if (std::fread(scratch, 1, want, file) != want) return false;
        count -= static_cast<long>(want);
    }
    return true;
}

}  // namespace

int rtpdump_read_title(char address[RTPDUMP_ADDRESS_BYTES], std::uint16_t* port, std::FILE* file) {
    char work[TITLE_WORK_BYTES];
    if (std::fread(work, 1, TITLE_PREFIX_BYTES, file) != TITLE_PREFIX_BYTES) return -1;
    if (std::memcmp(work, TITLE_PREFIX, TITLE_PREFIX_BYTES) != 0) return -1;

    // The limit leaves room for the terminator in address. address is written before the port is
    // read, so it may be filled even when -1 is returned.
    if (read_title_field(work, RTPDUMP_ADDRESS_BYTES - 1, '/', file) != 0) return -1;
    std::memcpy(address, work, std::strlen(work) + 1);

    if (read_title_field(work, TITLE_WORK_BYTES - 1, '\n', file) != 0) return -1;
    // strtol, unlike atoi, is defined for any text; the port is its low 16 bits.
    *port = static_cast<std::uint16_t>(static_cast<unsigned long>(std::strtol(work, nullptr, 10)));
    return 0;
}

int rtpdump_read_file_header(RtpDumpFileHeader* header, std::FILE* file) {
    std::size_t total = 0;
    total += read_i32(&header->start_seconds, file);
    total += read_i32(&header->start_microseconds, file);
    total += read_i32(&header->source_address, file);
    total += read_u16(&header->source_port, file);
    total += read_u16(&header->padding, file);
    // 4 + 4 + 4 + 2 + 2 bytes; a short read of any field leaves the sum below 16.
    return total == 16 ? 0 : -1;
}

int rtpdump_read_record_header(RtpDumpRecordHeader* header, std::FILE* file) {
    // One read for the three fields: it runs once a packet.
    std::uint8_t raw[8];
    if (std::fread(raw, 1, sizeof raw, file) != sizeof raw) return -1;
    header->record_length = static_cast<std::uint16_t>(raw[0] << 8 | raw[1]);
    header->packet_length = static_cast<std::uint16_t>(raw[2] << 8 | raw[3]);
    header->offset_ms = std::uint32_t{raw[4]} << 24 | std::uint32_t{raw[5]} << 16 | std::uint32_t{raw[6]} << 8 | raw[7];
    return 0;
}

int rtpdump_read_packet(RtpDumpRecordHeader* header, std::uint8_t packet[RTPDUMP_PACKET_BYTES],
                        std::FILE* file) {
    if (rtpdump_read_record_header(header, file) != 0) return 0;
    // A zero packet length gives the same 0 as the end of the file, so a caller cannot tell the
    // two apart.
    if (header->packet_length == 0) return 0;

    std::size_t held = header->packet_length;
    long excess = 0;
    // Only the first RTPDUMP_PACKET_BYTES are kept. The excess must still be read past, or the
    // next record header would be taken from the middle of this packet.
    if (held > RTPDUMP_PACKET_BYTES) {
        excess = static_cast<long>(held) - RTPDUMP_PACKET_BYTES;
        held = RTPDUMP_PACKET_BYTES;
    }
    if (std::fread(packet, 1, held, file) != held) return 0;
    if (!skip_bytes(excess, file)) return 0;
    // Lowered to what packet really holds, so the caller can use it as the buffer's valid length.
    header->packet_length = static_cast<std::uint16_t>(held);
    return 1;
}
