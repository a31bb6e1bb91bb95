// Reading an RTP-dump file (RTP-tools 1.18 layout): the title line, the
// 16-byte file header, then one record per captured packet. The reader only
// reads forward; all its state is the position in the file.
#pragma once

#include <cstdint>
#include <cstdio>

// Bytes of the packet buffer that receives each packet.
constexpr int RTPDUMP_PACKET_BYTES = 528;
// Bytes of the caller's address text field (15 characters and a terminator).
constexpr int RTPDUMP_ADDRESS_BYTES = 16;

// The file header, in host order.
struct RtpDumpFileHeader {
    std::int32_t start_seconds;
    std::int32_t start_microseconds;
    std::int32_t source_address;
    std::uint16_t source_port;
    std::uint16_t padding;
};

// One record header, in host order.
struct RtpDumpRecordHeader {
    std::uint16_t record_length;  // read, never used
    std::uint16_t packet_length;  // packet bytes that follow; 0 ends the input
    std::uint32_t offset_ms;      // arrival, milliseconds since the recording started
};

// Reads "#!rtpplay1.0 <address>/<port>\n". 0 on success; -1 when the line does
// not start with "#!rtpplay1.0 ", when the address text exceeds 15 characters
// or the port text 63, or when the file ends before the slash or the line feed.
int rtpdump_read_title(char address[RTPDUMP_ADDRESS_BYTES], std::uint16_t* port, std::FILE* file);

// 0 when all 16 bytes were read, else -1 (contents then unreliable).
int rtpdump_read_file_header(RtpDumpFileHeader* header, std::FILE* file);

// 0 when all 8 bytes were read, else -1 (contents then unreliable).
int rtpdump_read_record_header(RtpDumpRecordHeader* header, std::FILE* file);

// Reads the next record into header and packet. 1: packet_length bytes are in
// packet; 0: the input has ended (short record header, packet_length 0, or a
// packet cut short by the end of the file). A packet longer than the buffer is
// cut to RTPDUMP_PACKET_BYTES: the rest of its record is read and discarded,
// and packet_length is set to the bytes actually held.
int rtpdump_read_packet(RtpDumpRecordHeader* header, std::uint8_t packet[RTPDUMP_PACKET_BYTES],
                        std::FILE* file);
