/*
 * Builds the parts of an RTP-dump file by appending to the caller's byte vector, so the order of
 * calls is the order in the file. Binary numbers all pass through put_be16, the 32-bit ones as two
 * halves.
 */
#include "input/rtpdump_writer.h"

void put_be16(std::vector<std::uint8_t>* out, std::uint32_t value) {
    // The casts keep only the low 16 bits: 0x12345 is written as 23 45.
    out->push_back(static_cast<std::uint8_t>(value >> 8));
    out->push_back(static_cast<std::uint8_t>(value));
}

void put_be32(std::vector<std::uint8_t>* out, std::uint32_t value) {
    put_be16(out, value >> 16);
    put_be16(out, value & 0xFFFF);
}

void rtpdump_append_title(std::vector<std::uint8_t>* out, const std::string& address, unsigned port) {
    // The port goes in as decimal text; no null byte follows the line feed.
    const std::string title = "#!rtpplay1.0 " + address + "/" + std::to_string(port) + "\n";
    out->insert(out->end(), title.begin(), title.end());
}

void rtpdump_append_file_header(std::vector<std::uint8_t>* out, const RtpDumpFileHeader& header) {
    // The cast keeps a signed field's bit pattern: -1 becomes FF FF FF FF.
    put_be32(out, static_cast<std::uint32_t>(header.start_seconds));
    put_be32(out, static_cast<std::uint32_t>(header.start_microseconds));
    put_be32(out, static_cast<std::uint32_t>(header.source_address));
    put_be16(out, header.source_port);
    put_be16(out, header.padding);
}

void rtpdump_append_record_header(std::vector<std::uint8_t>* out, std::uint16_t packet_length,
                                  std::uint32_t offset_ms) {
    // A 160-byte packet gives 168 here and 160 in the next field.
    put_be16(out, static_cast<std::uint32_t>(packet_length) + 8);  // the record's length, header included
    put_be16(out, packet_length);
    put_be32(out, offset_ms);
}
