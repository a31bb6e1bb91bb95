/*
 * Recognises AMR payload layouts purely by arithmetic: a payload fits a layout when its header
 * fields are legal and the sizes its table of contents announces add up to its length. One walker
 * handles octet-aligned input with its interleaved and CRC variants, another the
 * bandwidth-efficient bit stream. The second also drives the conversion to octet-aligned, so a
 * payload that passes the check is one that can be converted. The SID helpers at the end work on
 * speech octets alone and share no state with the rest.
 */
#include "capture/amr_formats.h"

#include <array>

#include "input/amr_frame_facts.h"

namespace {

using Codec = AmrFrameFacts;
constexpr const Codec& NB = AMR_NB_FRAMES;
constexpr const Codec& WB = AMR_WB_FRAMES;

// A CMR may request any speech mode, or none (15).
bool cmr_valid(const Codec& codec, int cmr) { return cmr <= codec.last_speech_type || cmr == 15; }
// The codec's sender frame types form a bit mask with bit ft set for each type accepted, so type 7
// is looked up as mask >> 7 & 1.
bool type_valid(const Codec& codec, int ft) { return (amr_sender_frame_types(codec) >> ft & 1u) != 0; }
std::size_t octets_of(const Codec& codec, int ft) { return std::size_t(codec.octets[ft]); }

// Octet-aligned: CMR octet (4 reserved bits zero), [interleaving octet], ToC
// octets (2 padding bits zero), [one CRC octet per frame with bits], frames.
bool fits_octet_aligned(const Codec& codec, const std::uint8_t* p, std::size_t n, bool interleaved, bool crc) {
    // Two octets, CMR and one ToC entry, are the least that can fit, and the length test comes
    // first so that p[0] may be read.
    if (n < 2 || (p[0] & 0x0F) != 0 || !cmr_valid(codec, p[0] >> 4)) return false;
    std::size_t at = 1;
    if (interleaved) {
        if (n < 3 || (p[1] & 0x0F) > (p[1] >> 4)) return false;  // ILP at most ILL
        at = 2;
    }
    std::size_t data = 0;
    std::size_t crcs = 0;
    for (;;) {
        if (at >= n) return false;
        const std::uint8_t toc = p[at++];
        const int ft = (toc >> 3) & 0x0F;
        // The Q bit (0x04) is not tested, so frames marked damaged still fit. 0x3C gives ft 7 with
        // Q set and no further entry.
        if ((toc & 0x03) != 0 || !type_valid(codec, ft)) return false;
        data += octets_of(codec, ft);
        if (codec.bits[ft] != 0) ++crcs;
        if ((toc & 0x80) == 0) break;
    }
    // One entry with a 31-octet frame needs n = 2 + 31 = 33, or 34 with its CRC octet. A single
    // octet more or less rejects the payload.
    return n == at + (crc ? crcs : 0) + data;
}

struct BitReader {
    const std::uint8_t* p;
    std::size_t bits;  // bits available
    std::size_t at = 0;
    // Reads count bits, most significant first, across octet borders: from bit 4, six bits are the
    // low half of octet 0 and the top two bits of octet 1. When too few remain it returns false
    // and leaves both at and *value as they were.
    bool take(int count, unsigned* value) {
        if (at + std::size_t(count) > bits) return false;
        *value = 0;
        for (int i = 0; i < count; ++i, ++at) *value = *value << 1 | ((p[at / 8] >> (7 - at % 8)) & 1u);
        return true;
    }
};

// Bandwidth-efficient: 4-bit CMR, 6-bit ToC entries (F, FT, Q), then every
// frame's bits, padded with zeros to a whole octet. Calls frame(ft, q, first_bit)
// for each entry once the whole payload is known to fit.
template <typename OnFrame>
bool walk_bandwidth_efficient(const Codec& codec, const std::uint8_t* p, std::size_t n, unsigned* cmr,
                              OnFrame frame) {
    BitReader in{p, n * 8};
    if (!in.take(4, cmr) || !cmr_valid(codec, static_cast<int>(*cmr))) return false;
    std::array<unsigned, 256> entries{};
    std::size_t count = 0;
    std::size_t data_bits = 0;
    for (unsigned follow = 1; follow != 0;) {
        unsigned entry = 0;
        if (count == entries.size() || !in.take(6, &entry)) return false;
        follow = entry >> 5;
        const int ft = (entry >> 1) & 0x0F;
        if (!type_valid(codec, ft)) return false;
        entries[count++] = entry;
        data_bits += std::size_t(codec.bits[ft]);
    }
    const std::size_t used = in.at + data_bits;
    // This must come before the padding is read: it proves used is at most n * 8 and leaves at
    // most 7 spare bits. With 4 + 6 + 244 = 254 bits used, n must be 32 and 2 bits are padding.
    if ((used + 7) / 8 != n) return false;
    unsigned pad = 0;
    BitReader tail{p, n * 8, used};
    if (!tail.take(static_cast<int>(n * 8 - used), &pad) || pad != 0) return false;
    std::size_t bit = in.at;
    for (std::size_t i = 0; i < count; ++i) {
        const int ft = (entries[i] >> 1) & 0x0F;
        frame(entries[i], bit);
        bit += std::size_t(codec.bits[ft]);
    }
    return true;
}

bool fits_bandwidth_efficient(const Codec& codec, const std::uint8_t* p, std::size_t n) {
    unsigned cmr = 0;
    return walk_bandwidth_efficient(codec, p, n, &cmr, [](unsigned, std::size_t) {});
}

}  // namespace

unsigned payload_shapes(const std::uint8_t* payload, std::size_t length, unsigned candidates) {
    unsigned shapes = 0;
    // A shape not among the candidates is never parsed, so narrowing the mask also saves work.
    auto check = [&](unsigned shape, auto fits) {
        if ((candidates & shape) != 0 && fits()) shapes |= shape;
    };
    check(SHAPE_NB_OCTET_ALIGNED, [&] { return fits_octet_aligned(NB, payload, length, false, false); });
    check(SHAPE_NB_BANDWIDTH_EFFICIENT, [&] { return fits_bandwidth_efficient(NB, payload, length); });
    check(SHAPE_WB_OCTET_ALIGNED, [&] { return fits_octet_aligned(WB, payload, length, false, false); });
    check(SHAPE_WB_BANDWIDTH_EFFICIENT, [&] { return fits_bandwidth_efficient(WB, payload, length); });
    check(SHAPE_NB_INTERLEAVED, [&] { return fits_octet_aligned(NB, payload, length, true, false); });
    check(SHAPE_NB_FRAME_CRC, [&] { return fits_octet_aligned(NB, payload, length, false, true); });
    return shapes;
}

bool bandwidth_efficient_to_octet_aligned(const std::uint8_t* payload, std::size_t length,
                                          std::vector<std::uint8_t>* octet_aligned, const AmrFrameFacts& family) {
    // The output is cleared before the payload is read, so payload must not point into it. On
    // failure it is left holding one zero octet.
    std::vector<std::uint8_t>& out = *octet_aligned;
    out.clear();
    out.push_back(0);
    std::vector<std::pair<unsigned, std::size_t>> frames;
    unsigned cmr = 0;
    if (!walk_bandwidth_efficient(family, payload, length, &cmr,
                                  [&](unsigned entry, std::size_t bit) { frames.emplace_back(entry, bit); }))
        return false;
    out[0] = static_cast<std::uint8_t>(cmr << 4);
    for (const auto& [entry, bit] : frames)  // F, FT, Q into bits 7, 6-3, 2
        out.push_back(static_cast<std::uint8_t>(entry << 2));
    // Frames lie back to back at any bit offset in the input but each starts on a new octet in the
    // output.
    for (const auto& [entry, first_bit] : frames) {
        const int ft = (entry >> 1) & 0x0F;
        BitReader in{payload, length * 8, first_bit};
        const std::size_t start = out.size();
        // The new octets start as zero because bits are only ORed in, which also leaves the
        // padding zero.
        out.resize(start + octets_of(family, ft), 0);
        for (int i = 0; i < family.bits[ft]; ++i) {
            unsigned b = 0;
            in.take(1, &b);
            out[start + std::size_t(i / 8)] |= static_cast<std::uint8_t>(b << (7 - i % 8));
        }
    }
    return true;
}

// In narrow band the field is bits 36 to 38, mask 0x0E of octet 4, so the caller must supply at
// least 5 octets. An octet 4 of 0x0C gives 110, mode 6.
int sid_mode_indication(const std::uint8_t* sid_octets, const SidModeField& field) {
    int mode = 0;
    for (int bit = field.first_bit; bit < field.first_bit + field.bit_count; ++bit)
        mode = mode << 1 | (sid_octets[bit / 8] >> (7 - bit % 8) & 1);
    return mode;
}

// With 3 bits, 6 (110) becomes 3 (011). Bits of mode above bit_count are dropped, and reversing
// twice restores the rest.
int reverse_mode_bits(int mode, const SidModeField& field) {
    int reversed = 0;
    for (int i = 0; i < field.bit_count; ++i) reversed |= (mode >> i & 1) << (field.bit_count - 1 - i);
    return reversed;
}

void reverse_sid_mode_bits(std::uint8_t* sid_octets, const SidModeField& field) {
    // The whole field is read before any bit is written, since writing while reading would mix old
    // and new bits. Bits outside the field keep their values.
    const int reversed = reverse_mode_bits(sid_mode_indication(sid_octets, field), field);
    for (int i = 0; i < field.bit_count; ++i) {
        const int bit = field.first_bit + i;
        const auto mask = static_cast<std::uint8_t>(1u << (7 - bit % 8));
        const bool set = (reversed >> (field.bit_count - 1 - i) & 1) != 0;
        sid_octets[bit / 8] = static_cast<std::uint8_t>(set ? sid_octets[bit / 8] | mask : sid_octets[bit / 8] & ~mask);
    }
}
