/*
 * Loads an RTP dump into memory and hands it to the engine packet by packet, as often as wanted.
 * trace_read copies the payloads into one byte vector and keeps offsets, not pointers, so the
 * vector can grow. trace_split_frames can then cut the payloads into frame entries once, and the
 * two readers walk the same packets, with or without those entries. Changing the codec leaves an
 * existing split as it was, so it has to be made again.
 */
#include "engine/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/rtpdump_source.h"
#include "input/amr_payload.h"

namespace {

// Collects the entries of the packet being split. The record bytes never
// outgrow their reserve, so the records stay where the entries point.
void add_split_frame(void* user, std::uint32_t timestamp, const FrameRecord* record, int octet_count) {
    auto* split = static_cast<TraceFrames*>(user);
    // The pointer is taken before the insert: the present end of records is where this frame's
    // bytes will start. With 33 bytes stored, the entry points at byte 33.
    split->frames.push_back(EngineFrame{timestamp, octet_count, split->records.data() + split->records.size()});
    split->records.insert(split->records.end(), record->bytes, record->bytes + octet_count + 1);
}

}  // namespace

bool trace_read(std::FILE* file, Trace* trace, std::string* error, const CodecDescription& codec) {
    *trace = Trace{};
    trace->codec = &codec;
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    if (rtpdump_read_title(address, &port, file) != 0) {
        *error = "invalid RTP-dump file title";
        return false;
    }
    trace->title_address = address;
    trace->title_port = port;
    if (rtpdump_read_file_header(&trace->header, file) != 0) {
        *error = "cannot read the RTP-dump file header";
        return false;
    }
    // The packets exactly as jitterplay's run reads them.
    RtpDumpSource source{};
    source.file = file;
    source.codec = trace->codec;
    EnginePacket packet;
    while (rtpdump_source_read(&source, &packet) == 1) {
        const auto length = static_cast<std::uint32_t>(packet.payload_length);
        // Checked before the packet is stored, so that the offset and the length below both fit 32
        // bits.
        if (trace->payload_bytes.size() + length > TRACE_MAX_PAYLOAD_BYTES) {
            *error = "the trace holds more than " + std::to_string(TRACE_MAX_PAYLOAD_BYTES) +
                     " bytes of payloads, more than a trace in memory takes";
            return false;
        }
        trace->packets.push_back(TracePacket{packet.arrival, packet.timestamp,
                                             static_cast<std::uint32_t>(trace->payload_bytes.size()), length,
                                             packet.sequence, source.record.offset_ms});
        // The payload is valid only until the next read, hence the copy.
        trace->payload_bytes.insert(trace->payload_bytes.end(), packet.payload, packet.payload + length);
    }
    return true;
}

void trace_set_codec(Trace* trace, const CodecDescription& codec) {
    trace->codec = &codec;
    // Worked out afresh from the file's milliseconds, not scaled from the old arrival, so
    // switching codecs back and forth loses nothing, even where the product has wrapped.
    for (TracePacket& p : trace->packets) p.arrival = rtpdump_arrival(p.offset_ms, codec);
}

namespace {

// Packet index of trace as the engine takes it in, its payload unsplit.
void deliver_packet(const Trace& trace, std::size_t index, EnginePacket* packet) {
    const TracePacket& p = trace.packets[index];
    packet->arrival = p.arrival;
    packet->timestamp = p.timestamp;
    packet->payload = trace.payload_bytes.data() + p.payload_offset;
    packet->payload_length = static_cast<int>(p.payload_length);
    packet->sequence = p.sequence;
}

}  // namespace

bool trace_load(const char* path, Trace* trace, std::string* error, const CodecDescription& codec) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    const bool loaded = trace_read(file, trace, error, codec);
    std::fclose(file);
    return loaded;
}

int trace_reader_read(void* user, EnginePacket* packet) {
    auto* reader = static_cast<TraceReader*>(user);
    if (reader->next >= reader->trace->packets.size()) return 0;
    deliver_packet(*reader->trace, reader->next++, packet);
    packet->frames = nullptr;
    packet->frame_count = 0;
    return 1;
}

void trace_split_frames(const Trace& trace, TraceFrames* split) {
    *split = TraceFrames{};
    split->first.reserve(trace.packets.size() + 1);
    // A record is its entry's ToC octet and speech octets, all within the
    // payload: the payloads' bytes are room enough.
    split->records.reserve(trace.payload_bytes.size());
    for (const TracePacket& p : trace.packets) {
        // A packet without entries repeats its start: packets of 2, 0 and 3 entries give first =
        // 0, 2, 2, 5.
        split->first.push_back(static_cast<std::uint32_t>(split->frames.size()));
        amr_split_payload(trace.payload_bytes.data() + p.payload_offset, static_cast<int>(p.payload_length),
                          p.timestamp, add_split_frame, split, *trace.codec->frames);
    }
    // The closing end lets the reader use first[index + 1] for the last packet as well.
    split->first.push_back(static_cast<std::uint32_t>(split->frames.size()));
}

int trace_frame_reader_read(void* user, EnginePacket* packet) {
    auto* reader = static_cast<TraceFrameReader*>(user);
    if (reader->next >= reader->trace->packets.size()) return 0;
    const std::size_t index = reader->next++;
    deliver_packet(*reader->trace, index, packet);
    // The split must come from this same trace, as one index serves both. With first = 0, 2, 2, 5,
    // the packet at index 2 gets entries 2 to 4, a count of 3.
    const std::uint32_t first = reader->frames->first[index];
    packet->frames = reader->frames->frames.data() + first;
    packet->frame_count = static_cast<int>(reader->frames->first[index + 1] - first);
    return 1;
}
