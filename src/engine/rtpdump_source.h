// Packets of an RTP-dump file, read one at a time, for the playout engine.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/playout_engine.h"
#include "input/rtp_header.h"
#include "input/rtpdump_reader.h"

// Reading state: the file (positioned at its first record), the codec whose
// clock the arrivals are given in, and the current packet.
struct RtpDumpSource {
    std::FILE* file;
    const CodecDescription* codec;
    RtpDumpRecordHeader record;
    std::uint8_t packet[RTPDUMP_PACKET_BYTES];
    RtpHeader rtp;
    // Packets read whose payload is not exactly octet-aligned frames of the
    // codec (amr_payload_fits): a trace of another format shows here.
    std::int64_t misfit_packets;
};

// A record's arrival in samples of the codec's clock: its offset in ms times
// the ticks per ms, wrapping at 2^32 as jitterplay's clock does.
inline std::uint32_t rtpdump_arrival(std::uint32_t offset_ms, const CodecDescription& codec) {
    return offset_ms * codec_ticks_per_ms(codec);
}

// An EnginePacketReader over an RtpDumpSource (user). Records shorter than
// the fixed RTP header are skipped as if they were not in the file.
int rtpdump_source_read(void* user, EnginePacket* packet);
