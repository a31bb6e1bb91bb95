// What each frame type of an AMR family carries, as RFC 4867's octet-aligned
// payload and storage form hold it: a table-of-contents octet (F bit, frame
// type FT in bits 6-3, quality bit Q in bit 2), then the frame's bits from the
// most significant bit of the first octet on, padded to whole octets.
// One table per family; the payload walk, the capture, the engine and the
// decoders all read their frame sizes from here.
#pragma once

#include <cstdint>

// Frame types a table-of-contents octet can name (4 bits).
constexpr int AMR_FRAME_TYPES = 16;

struct AmrFrameFacts {
    const char* name;
    // The RTP clock (RFC 4867: the sampling rate) and the samples of one
    // 20 ms frame: consecutive frames' timestamps differ by frame_samples.
    std::uint32_t clock_rate;
    std::uint32_t frame_samples;
    // Bits per frame type: the speech modes' bits, the SID frame's
    // comfort-noise bits with its STI and mode-indication bits; 0 for the
    // types that carry nothing (reserved, speech lost, no data).
    std::int16_t bits[AMR_FRAME_TYPES];
    // Octets after the table-of-contents octet: the bits rounded up.
    std::int16_t octets[AMR_FRAME_TYPES];
    int last_speech_type;      // types 0..last_speech_type are speech modes
    int sid_type;              // comfort noise
    int speech_lost_type;      // a frame known lost; -1 when the family has none
    int no_data_type;          // nothing for the frame's interval
    int sid_record_bytes;      // a SID frame's record: ToC octet and its octets
    int largest_record_bytes;  // the family's largest record
};

// The family's facts from its bit counts.
constexpr AmrFrameFacts amr_frame_facts(const char* name, std::uint32_t clock_rate,
                                        const std::int16_t (&bits)[AMR_FRAME_TYPES], int last_speech_type,
                                        int sid_type, int speech_lost_type) {
    AmrFrameFacts facts{name, clock_rate, clock_rate / 50, {}, {}, last_speech_type, sid_type, speech_lost_type, 15,
                        0, 0};
    for (int ft = 0; ft < AMR_FRAME_TYPES; ++ft) {
        facts.bits[ft] = bits[ft];
        facts.octets[ft] = static_cast<std::int16_t>((bits[ft] + 7) / 8);
        if (1 + facts.octets[ft] > facts.largest_record_bytes) facts.largest_record_bytes = 1 + facts.octets[ft];
    }
    facts.sid_record_bytes = 1 + facts.octets[sid_type];
    return facts;
}

namespace amr_frame_facts_detail {
// AMR-NB (3GPP TS 26.101): FT 0-7 the modes 4.75 to 12.2 kbit/s, 8 SID (35
// comfort-noise bits, STI, 3 mode-indication bits), 9-11 the SIDs of other
// codecs and 12-14 reserved (none taken), 15 no data.
inline constexpr std::int16_t NB_BITS[AMR_FRAME_TYPES] = {95, 103, 118, 134, 148, 159, 204, 244,
                                                          39, 0,   0,   0,   0,   0,   0,   0};
// AMR-WB (3GPP TS 26.201): FT 0-8 the modes 6.60 to 23.85 kbit/s, 9 SID (35
// comfort-noise bits, STI, 4 mode-indication bits), 10-13 reserved, 14 speech
// lost, 15 no data.
inline constexpr std::int16_t WB_BITS[AMR_FRAME_TYPES] = {132, 177, 253, 285, 317, 365, 397, 461,
                                                          477, 40,  0,   0,   0,   0,   0,   0};
}  // namespace amr_frame_facts_detail

inline constexpr AmrFrameFacts AMR_NB_FRAMES =
    amr_frame_facts("AMR-NB", 8000, amr_frame_facts_detail::NB_BITS, 7, 8, -1);
inline constexpr AmrFrameFacts AMR_WB_FRAMES =
    amr_frame_facts("AMR-WB", 16000, amr_frame_facts_detail::WB_BITS, 8, 9, 14);

// A record of any family fits this many bytes (AMR-WB 23.85 kbit/s: 1 + 60).
constexpr int AMR_FRAME_RECORD_BYTES =
    AMR_NB_FRAMES.largest_record_bytes > AMR_WB_FRAMES.largest_record_bytes ? AMR_NB_FRAMES.largest_record_bytes
                                                                            : AMR_WB_FRAMES.largest_record_bytes;

// One frame in storage form: octet 0 is the ToC entry with its F bit cleared,
// then the frame's octets; octet count + 1 bytes are valid.
struct FrameRecord {
    std::uint8_t bytes[AMR_FRAME_RECORD_BYTES];
};

// The no-data record: frame type 15, quality bit 1, F bit clear.
constexpr std::uint8_t AMR_NO_DATA_RECORD = 0x7C;

// Frame type of a record or a ToC octet.
constexpr int amr_frame_type(std::uint8_t toc) { return (toc >> 3) & 0x0F; }

// Frame types a sender may put in a table of contents: the speech modes,
// SID, speech lost (where the family has it) and no data; one bit per type.
constexpr unsigned amr_sender_frame_types(const AmrFrameFacts& facts) {
    unsigned types = (2u << facts.sid_type) - 1u;  // 0..sid_type
    if (facts.speech_lost_type >= 0) types |= 1u << facts.speech_lost_type;
    return types | 1u << facts.no_data_type;
}
