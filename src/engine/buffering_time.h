// The buffering time in the codec's sample time, as jitterplay takes it from -bt.
#pragma once

#include <cstdint>

#include "engine/codec.h"

// Milliseconds to sample time: times the codec's ticks per millisecond, plus
// 0.5, truncated to a 64-bit integer, low 32 bits (a signed tick count in its
// 32-bit pattern).
std::uint32_t buffering_time_from_ms(double milliseconds, const CodecDescription& codec);

// The buffering times in whole ms whose tick count fits a signed 32-bit
// pattern at the codec's clock (beyond, -bt wraps): AMR-NB
// -268435456..268435455, AMR-WB -134217728..134217727.
constexpr double buffering_time_min_ms(const CodecDescription& codec) {
    return -2147483648.0 / codec_ticks_per_ms(codec);
}
constexpr double buffering_time_max_ms(const CodecDescription& codec) {
    return static_cast<double>(2147483647u / codec_ticks_per_ms(codec));
}

// Sample time of the codec's clock to milliseconds.
inline double ticks_to_ms(double ticks, const CodecDescription& codec) {
    return ticks / static_cast<double>(codec_ticks_per_ms(codec));
}
