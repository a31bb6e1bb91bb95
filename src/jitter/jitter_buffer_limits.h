// The frame slot buffer's limit, for those who size a buffer without using one.
#pragma once

#include <cstdint>

// Slot indices are signed 16-bit, so this is the largest slot count.
constexpr std::uint16_t JB_MAX_SLOTS = 32767;
