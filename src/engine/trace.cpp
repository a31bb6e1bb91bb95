#include "engine/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/rtpdump_source.h"

namespace {

// Reads title, header and every packet from an open file.
bool read_trace(std::FILE* file, Trace* trace, std::string* error) {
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
    EnginePacket packet;
    while (rtpdump_source_read(&source, &packet) == 1) {
        const auto length = static_cast<std::uint32_t>(packet.payload_length);
        trace->packets.push_back(TracePacket{packet.arrival, packet.timestamp,
                                             static_cast<std::uint32_t>(trace->payload_bytes.size()), length});
        trace->payload_bytes.insert(trace->payload_bytes.end(), packet.payload, packet.payload + length);
    }
    return true;
}

}  // namespace

bool trace_load(const char* path, Trace* trace, std::string* error) {
    *trace = Trace{};
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    const bool loaded = read_trace(file, trace, error);
    std::fclose(file);
    return loaded;
}

int trace_reader_read(void* user, EnginePacket* packet) {
    auto* reader = static_cast<TraceReader*>(user);
    const Trace* trace = reader->trace;
    if (reader->next >= trace->packets.size()) return 0;
    const TracePacket& p = trace->packets[reader->next++];
    packet->arrival = p.arrival;
    packet->timestamp = p.timestamp;
    packet->payload = trace->payload_bytes.data() + p.payload_offset;
    packet->payload_length = static_cast<int>(p.payload_length);
    return 1;
}
