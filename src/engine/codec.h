// What a replay needs to know of the codec it replays: its clock, its frame
// step and its frame sizes, and which decoding step turns its frames into
// speech. The engine is codec-neutral: its sample time is the codec's clock,
// its slots are the codec's frames.
#pragma once

#include <cstdint>

#include "input/amr_frame_facts.h"

// The frame step of a decoding step (src/decoding) that a codec's frames go to.
enum CodecDecoding : int {
    DECODING_AMR_NB,
    DECODING_AMR_WB,
};

struct CodecDescription {
    const char* name;
    std::uint32_t clock_rate;     // samples per second: the RTP clock and the replay's sample time
    std::uint32_t frame_samples;  // samples per frame: the RTP timestamp step and the playout step
    std::uint16_t slot_bytes;     // the largest frame record: the jitter buffer's slot size
    const AmrFrameFacts* frames;  // frame types and their sizes
    CodecDecoding decoding;       // the decoding step for the frames
    int frame_bits;               // bits of the largest frame: the decoding step's bit buffer
};

// The description of an AMR family, from its frame facts.
constexpr CodecDescription amr_codec(const AmrFrameFacts& frames, CodecDecoding decoding) {
    int most_bits = 0;
    for (const std::int16_t bits : frames.bits) most_bits = bits > most_bits ? bits : most_bits;
    return CodecDescription{frames.name,
                            frames.clock_rate,
                            frames.frame_samples,
                            static_cast<std::uint16_t>(frames.largest_record_bytes),
                            &frames,
                            decoding,
                            most_bits};
}

inline constexpr CodecDescription AMR_NB_CODEC = amr_codec(AMR_NB_FRAMES, DECODING_AMR_NB);
inline constexpr CodecDescription AMR_WB_CODEC = amr_codec(AMR_WB_FRAMES, DECODING_AMR_WB);

// The description of the AMR family whose frame facts these are.
constexpr const CodecDescription& codec_of_family(const AmrFrameFacts& frames) {
    return &frames == &AMR_WB_FRAMES ? AMR_WB_CODEC : AMR_NB_CODEC;
}

// Sample-time ticks per millisecond of the codec's clock (8 for AMR-NB).
constexpr std::uint32_t codec_ticks_per_ms(const CodecDescription& codec) { return codec.clock_rate / 1000; }

// A record no longer than a SID frame's is a SID frame: records without
// speech octets are never stored, and every speech frame is longer.
constexpr bool codec_is_sid_record(const CodecDescription& codec, int record_bytes) {
    return record_bytes <= codec.frames->sid_record_bytes;
}
