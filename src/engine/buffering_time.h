// The buffering time in the codec's sample time, as jitterplay takes it from -bt.
#pragma once

#include <cstdint>

#include "engine/codec.h"

// Milliseconds to sample time: times the codec's ticks per millisecond, plus
// 0.5, truncated to a 64-bit integer, low 32 bits (a signed tick count in its
// 32-bit pattern).
std::uint32_t buffering_time_from_ms(double milliseconds, const CodecDescription& codec);

// Sample time of the codec's clock to milliseconds.
inline double ticks_to_ms(double ticks, const CodecDescription& codec) {
    return ticks / static_cast<double>(codec_ticks_per_ms(codec));
}
