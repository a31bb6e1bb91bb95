// The shapes of AMR payloads (RFC 4867): which formats a payload can be read
// as, bandwidth-efficient to octet-aligned, and the mode indication of SID
// frames. Octet-aligned AMR-NB is what jitterplay reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/amr_frame_facts.h"

// Payload formats a packet may fit; a packet can fit several.
enum PayloadShape : unsigned {
    SHAPE_NB_OCTET_ALIGNED = 1u << 0,
    SHAPE_NB_BANDWIDTH_EFFICIENT = 1u << 1,
    SHAPE_WB_OCTET_ALIGNED = 1u << 2,
    SHAPE_WB_BANDWIDTH_EFFICIENT = 1u << 3,
    SHAPE_NB_INTERLEAVED = 1u << 4,  // octet-aligned with the interleaving octet
    SHAPE_NB_FRAME_CRC = 1u << 5,    // octet-aligned with one CRC octet per frame
};
constexpr int PAYLOAD_SHAPE_COUNT = 6;

// The bit mask of every shape among candidates whose CMR, table of contents,
// frame sizes and padding the payload fits exactly.
unsigned payload_shapes(const std::uint8_t* payload, std::size_t length, unsigned candidates = ~0u);

// The shapes that every payload of a stream fits, payload after payload: how
// `jitterlab streams` guesses a stream's format and how a replay tells a
// trace's codec.
struct ShapesInCommon {
    unsigned common = (1u << PAYLOAD_SHAPE_COUNT) - 1;
    std::uint64_t payloads = 0;  // payloads taken in that left a shape in common

    // Takes a payload in; false (common 0, payloads unchanged) when it fits
    // none of the shapes the payloads before it fit.
    bool add(const std::uint8_t* payload, std::size_t length) { return add_shapes(payload_shapes(payload, length, common)); }
    // The same for a payload known to fit shapes.
    bool add_shapes(unsigned shapes) {
        common &= shapes;
        if (common == 0) return false;
        ++payloads;
        return true;
    }
};

// Rewrites a bandwidth-efficient payload of the family as octet-aligned (CMR,
// ToC, each frame's bits from the first octet's most significant bit on,
// padded). False when the payload does not fit the bandwidth-efficient shape.
bool bandwidth_efficient_to_octet_aligned(const std::uint8_t* payload, std::size_t length,
                                          std::vector<std::uint8_t>* octet_aligned,
                                          const AmrFrameFacts& family = AMR_NB_FRAMES);

// Where a SID frame's mode indication lies: bit_count bits from first_bit on
// (bit 0 the most significant of the first speech octet), most significant
// first as the decoders read it. In both families it ends the SID frame,
// after the 35 comfort-noise bits and STI: 3 bits in narrow band, 4 in wide band.
struct SidModeField {
    int first_bit;
    int bit_count;
};
constexpr int AMR_SID_MODE_FIRST_BIT = 36;
constexpr SidModeField sid_mode_field(const AmrFrameFacts& facts) {
    return {AMR_SID_MODE_FIRST_BIT, facts.bits[facts.sid_type] - AMR_SID_MODE_FIRST_BIT};
}
constexpr SidModeField AMR_NB_SID_MODE = sid_mode_field(AMR_NB_FRAMES);
constexpr SidModeField AMR_WB_SID_MODE = sid_mode_field(AMR_WB_FRAMES);
static_assert(AMR_NB_SID_MODE.bit_count == 3 && AMR_WB_SID_MODE.bit_count == 4);

// The mode indication of a SID frame's speech octets.
int sid_mode_indication(const std::uint8_t* sid_octets, const SidModeField& field = AMR_NB_SID_MODE);
// Reverses the order of the mode indication's bits in place.
void reverse_sid_mode_bits(std::uint8_t* sid_octets, const SidModeField& field = AMR_NB_SID_MODE);
// The bits of mode in reverse order.
int reverse_mode_bits(int mode, const SidModeField& field = AMR_NB_SID_MODE);
