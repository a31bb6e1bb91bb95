// Reading the RTP packets of a capture (pcap through libpcap, pcapng through
// capture/pcapng_reader.h) or of an RTP-dump file (through jitterplay's own
// reader) one at a time, in file order, with what was skipped on the way and,
// for RTP-dump files, what jitterplay itself would read of the file. Nothing
// of a packet is kept once its visitor returns, so a reading holds only IP
// fragments waiting for the rest of their packet and the flows met.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "capture/endpoint.h"
#include "input/rtpdump_stream_note.h"

struct CapturedRtp {
    std::uint64_t packet_number;  // 1-based, counting every frame or record of the file
    std::int64_t time_us;         // capture time, microseconds since 1970
    std::size_t payload_offset;   // in CaptureContents: the payload (past CSRCs, extension; before padding) in payload_bytes
    std::uint32_t payload_length;
    std::uint32_t packet_length;  // bytes of the whole RTP packet as captured
    std::uint32_t timestamp;
    std::uint32_t ssrc;
    std::uint32_t flow;           // index of its source and destination in CaptureContents::flows
    std::uint16_t sequence;
    std::uint8_t payload_type;
    std::uint8_t csrc_count;
    bool marker;
    bool extension;
    bool padding;
    bool cut;                     // the capture holds only part of the datagram
    bool tunnelled;               // carried in GTP-U
    bool read_by_jitterplay;      // RTP-dump input: within what jitterplay reads
};

// A source and a destination, each address and port.
struct Flow {
    Endpoint source;
    Endpoint destination;
};

// What jitterplay's reader makes of an RTP-dump file (it stops at the first
// record with packet length 0, which rtptools writes for RTCP).
struct RtpDumpReading {
    std::string title_address;
    std::uint16_t title_port = 0;
    std::int32_t start_seconds = 0;
    std::int32_t start_microseconds = 0;
    std::int32_t header_address = 0;
    std::uint16_t header_port = 0;
    std::uint64_t records = 0;
    std::uint64_t rtcp_records = 0;       // packet length 0
    std::uint64_t records_read = 0;       // by jitterplay, before its first RTCP record
    std::optional<std::uint64_t> stop_record;  // number of the record where jitterplay stops
    std::uint64_t over_528_bytes = 0;     // packets jitterplay cuts to its 528-byte buffer
    bool truncated = false;               // the file ends inside a record
    std::optional<StreamNote> note;       // the first RTCP record's stream note, when it has one
};

// What a reading met besides the packets themselves.
struct CaptureFacts {
    bool is_rtpdump = false;
    int link_type = -1;  // libpcap DLT_* of a capture
    std::string link_type_name;
    std::uint64_t frames = 0;  // frames (records) read
    std::uint64_t rtcp = 0;
    std::uint64_t not_rtp = 0;     // UDP datagrams that are neither RTP nor RTCP
    std::uint64_t not_udp = 0;     // frames that carry no UDP datagram
    std::uint64_t fragments = 0;            // frames holding an IP fragment
    std::uint64_t reassembled = 0;          // IP packets put together from them
    std::uint64_t fragments_left = 0;       // fragments of packets that never came whole, skipped
    std::uint64_t malformed = 0;            // frames whose headers are cut short or inconsistent
    RtpDumpReading rtpdump;
    std::vector<Flow> flows;  // every source and destination the packets have, each once
    const Flow& flow(const CapturedRtp& p) const { return flows[p.flow]; }
};

// RTP packets held in memory, in file order.
struct CaptureContents : CaptureFacts {
    std::vector<CapturedRtp> packets;
    std::vector<std::uint8_t> payload_bytes;
    const std::uint8_t* payload(const CapturedRtp& p) const { return payload_bytes.data() + p.payload_offset; }
    // Appends a packet of flows[packet.flow] with its payload.
    void keep(const CapturedRtp& packet, const std::uint8_t* payload);
};

// Called with every RTP packet in file order; payload holds
// packet.payload_length bytes until it returns, flow is facts.flow(packet).
using RtpVisitor = std::function<void(const CapturedRtp& packet, const std::uint8_t* payload, const Flow& flow)>;

enum class ReadFailure { CANNOT_OPEN, BAD_DATA };

struct ReadError {
    ReadFailure failure;
    std::string message;  // names the file and, where one is to blame, the packet number
};

struct InputFile;

// Opens path for scan_capture (CANNOT_OPEN when it cannot).
std::optional<ReadError> open_capture(const std::string& path, InputFile* input);

// Reads the file open in input (taken over) to its end, or to its first
// frame_limit frames (records), each RTP packet through visit. An RTP-dump
// file is recognised by its title line, a pcapng file by its section
// header; any other file goes to libpcap. path names the file in messages.
std::optional<ReadError> scan_capture(const std::string& path, InputFile* input, CaptureFacts* facts,
                                      const RtpVisitor& visit,
                                      std::uint64_t frame_limit = std::numeric_limits<std::uint64_t>::max());

// Reads path whole into memory.
std::optional<ReadError> read_capture(const std::string& path, CaptureContents* contents);
