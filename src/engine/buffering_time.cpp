#include "engine/buffering_time.h"

std::uint32_t buffering_time_from_ms(double milliseconds, const CodecDescription& codec) {
    const double ticks = milliseconds * static_cast<double>(codec_ticks_per_ms(codec)) + 0.5;
    // A value outside the 64-bit range (or NaN) has no truncation; it takes
    // the pattern x86 conversion gives it, INT64_MIN, whose low 32 bits are 0.
    std::int64_t whole = INT64_MIN;
    if (ticks >= -9223372036854775808.0 && ticks < 9223372036854775808.0) {
        whole = static_cast<std::int64_t>(ticks);
    }
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}
