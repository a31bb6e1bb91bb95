/*
 * Turns the records of an RTP dump into engine packets, one per call, parsing each in the caller's
 * RtpDumpSource, so the next call overwrites the previous packet.
 */
#include "engine/rtpdump_source.h"

#include "input/amr_payload.h"

int rtpdump_source_read(void* user, EnginePacket* packet) {
    auto* source = static_cast<RtpDumpSource*>(user);
    while (rtpdump_read_packet(&source->record, source->packet, source->file) == 1) {
        const int length = source->record.packet_length;
        if (length < RTP_FIXED_HEADER_BYTES) continue;  // no timestamp to go by
        packet->payload_length = rtp_parse_header(&source->rtp, source->packet, length);
        packet->arrival = rtpdump_arrival(source->record.offset_ms, *source->codec);
        packet->timestamp = source->rtp.timestamp;
        packet->sequence = source->rtp.sequence_number;
        packet->payload = source->rtp.payload;
        // A misfit is only counted: the packet is still delivered, so the engine sees what the
        // file holds.
        if (!amr_payload_fits(packet->payload, packet->payload_length, *source->codec->frames)) {
            ++source->misfit_packets;
        }
        packet->frames = nullptr;
        packet->frame_count = 0;
        return 1;
    }
    return 0;
}
