// A whole RTP-dump trace held in memory: read once, replayed many times (a
// sweep of settings, a report). It holds exactly the packets jitterplay reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/playout_engine.h"
#include "input/rtpdump_reader.h"

struct TracePacket {
    std::uint32_t arrival;         // sample time
    std::uint32_t timestamp;       // RTP timestamp of the first frame
    std::uint32_t payload_offset;  // into Trace::payload_bytes
    std::uint32_t payload_length;
    std::uint16_t sequence;        // RTP sequence number
    std::uint32_t offset_ms;       // the record's time as the file gives it, for another codec's clock
};

struct Trace {
    const CodecDescription* codec; // whose clock the arrivals are in and whose frames the payloads hold
    std::string title_address;     // from the title line
    std::uint16_t title_port;
    RtpDumpFileHeader header;
    std::vector<TracePacket> packets;
    std::vector<std::uint8_t> payload_bytes;
};

// Payload bytes a trace in memory holds at most (its offsets are 32-bit).
constexpr std::uint64_t TRACE_MAX_PAYLOAD_BYTES = 0xFFFFFFFFu;

// Reads the trace from an open file, read as a stream to its end. true on
// success; false with *error set to a one-line reason.
bool trace_read(std::FILE* file, Trace* trace, std::string* error, const CodecDescription& codec = AMR_NB_CODEC);

// Reads the trace at path, a stream of codec's frames. true on success; false
// with *error set to a one-line reason ("cannot open", "invalid RTP-dump file
// title", ...).
bool trace_load(const char* path, Trace* trace, std::string* error, const CodecDescription& codec = AMR_NB_CODEC);

// Takes the trace's payloads as codec's frames: the codec and the arrivals in
// samples of its clock, as if it had been read as a stream of them.
void trace_set_codec(Trace* trace, const CodecDescription& codec);

// Replay position over a loaded trace.
struct TraceReader {
    const Trace* trace;
    std::size_t next;
};

// An EnginePacketReader over a TraceReader (user) that starts at packet 0.
int trace_reader_read(void* user, EnginePacket* packet);

// The trace's payloads split once into their table-of-contents entries, for
// replays that take the frames as they are instead of splitting every payload
// again.
struct TraceFrames {
    std::vector<EngineFrame> frames;     // every packet's entries, packet after packet
    std::vector<std::uint32_t> first;    // per packet, its first entry; one more: the end
    std::vector<std::uint8_t> records;   // the entries' FrameRecords, one after another
};

// Splits every packet of trace (kept unchanged) into *frames.
void trace_split_frames(const Trace& trace, TraceFrames* frames);

// Replay position over a loaded trace and its split frames.
struct TraceFrameReader {
    const Trace* trace;
    const TraceFrames* frames;
    std::size_t next;
};

// An EnginePacketReader over a TraceFrameReader (user) that starts at packet
// 0: the packets of trace_reader_read, with their frames already split.
int trace_frame_reader_read(void* user, EnginePacket* packet);
