// The buffering time in sample time, as jitterplay takes it from -bt.
#pragma once

#include <cstdint>

// Milliseconds to sample time: times 8, plus 0.5, truncated to a 64-bit
// integer, low 32 bits (a signed tick count in its 32-bit pattern).
std::uint32_t buffering_time_from_ms(double milliseconds);
