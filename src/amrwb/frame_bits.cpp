// Storage-format frames to parameter-order bits, and the decoder homing tests.
#include "amrwb/amrwb.h"
#include "tables.h"

using namespace amrwb;

AmrWbFrameType amrwb_unpack_storage_frame(std::int16_t q, std::int16_t ft, const std::uint8_t* octets,
                                          std::int32_t* mode, std::int32_t* sid_mode, std::int16_t* bits) {
    if (ft < 0 || ft > AMRWB_MODE_SID) {
        *mode = -1;
        return ft == 14 ? AMRWB_SPEECH_LOST : AMRWB_NO_DATA;
    }
    const ModeLayout& layout = mode_layout[ft];
    // Bits are read most significant first: k = 10 falls in octet 1, shifted right by 7 - 2 = 5.
    auto bit = [&](int k) { return static_cast<std::int16_t>((octets[k >> 3] >> (7 - (k & 7))) & 1); };
    // A null sort, as the SID layout has, keeps the stored order. bits needs room for layout.bits
    // entries, and later entries are left untouched.
    for (int k = 0; k < layout.bits; k++) bits[layout.sort != nullptr ? layout.sort[k] : k] = bit(k);
    *mode = ft;
    if (ft == AMRWB_MODE_SID) {
        // After the 35 comfort-noise bits: STI, then the 4-bit mode indication.
        const int sti = bit(35);
        *sid_mode = (bit(36) << 3) | (bit(37) << 2) | (bit(38) << 1) | bit(39);
        // Quality is tested before STI, so a damaged SID is reported as bad whatever its STI bit
        // says; *sid_mode has been written by then.
        if (q == 0) return AMRWB_SID_BAD;
        return sti == 1 ? AMRWB_SID_UPDATE : AMRWB_SID_FIRST;
    }
    return q == 1 ? AMRWB_SPEECH_GOOD : AMRWB_SPEECH_BAD;
}

namespace {

// 1 when the first `bits_to_compare` parameter bits of bits hold mode's homing frame.
std::int16_t homing_test(const std::int16_t* bits, AmrWbMode mode, int bits_to_compare) {
    if (mode < AMRWB_MODE_660 || mode > AMRWB_MODE_2385) return 0;
    const ModeLayout& layout = mode_layout[mode];
    int pos = 0;
    // The limit is tested between parameters only, so a parameter that has begun is compared
    // whole.
    for (int p = 0; p < layout.params && pos < bits_to_compare; p++) {
        int value = 0;
        for (int b = 0; b < layout.bitalloc[p]; b++) value = (value << 1) | (bits[pos + b] == 1 ? 1 : 0);
        pos += layout.bitalloc[p];
        if (value != layout.homing[p]) return 0;
    }
    return 1;
}

}  // namespace

std::int16_t amrwb_homing_test_first_subframe(const std::int16_t* bits, AmrWbMode mode) {
    // prmnofsf has nine entries and is indexed before homing_test checks the mode, so the range
    // test is needed here too.
    return homing_test(bits, mode, mode >= 0 && mode <= AMRWB_MODE_2385 ? prmnofsf[mode] : 0);
}

std::int16_t amrwb_homing_test_whole_frame(const std::int16_t* bits, AmrWbMode mode) {
    return homing_test(bits, mode, AMRWB_MAX_FRAME_BITS);
}
