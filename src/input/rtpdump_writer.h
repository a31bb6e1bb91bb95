// Writing an RTP-dump file in the layout rtpdump_reader.h reads, into a byte
// buffer: the title line, the 16-byte file header, then per packet an 8-byte
// record header followed by the packet. Numbers go in network byte order.
// For the tools that make traces; the replay itself only reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/rtpdump_reader.h"

// Appends value as 2 or 4 bytes, most significant first.
void put_be16(std::vector<std::uint8_t>* out, std::uint32_t value);
void put_be32(std::vector<std::uint8_t>* out, std::uint32_t value);

// "#!rtpplay1.0 ADDRESS/PORT\n".
void rtpdump_append_title(std::vector<std::uint8_t>* out, const std::string& address, unsigned port);

void rtpdump_append_file_header(std::vector<std::uint8_t>* out, const RtpDumpFileHeader& header);

// The record header of a packet of packet_length bytes that arrived offset_ms
// after the start; the caller appends the packet itself.
void rtpdump_append_record_header(std::vector<std::uint8_t>* out, std::uint16_t packet_length,
                                  std::uint32_t offset_ms);
