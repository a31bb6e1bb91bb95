// The grid's axes as written on the command line: comma lists of values and
// inclusive ranges start:stop[:step].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/buffering_time.h"

// Values one axis may hold; a longer list or range is refused.
constexpr std::size_t SWEEP_MAX_AXIS_VALUES = 100000;
// Points of a whole grid (buffering times x buffer sizes), so that the
// figures of every point fit in memory.
constexpr std::size_t SWEEP_MAX_POINTS = 10000000;

// Buffering times in ms a setting may have: the tick count must fit a signed
// 32-bit pattern (beyond, jitterplay's -bt wraps) at AMR-NB's 8 kHz clock; a
// wideband trace's 16 kHz clock takes half the range (sweep_check_buffering_times).
constexpr double SWEEP_MIN_BT_MS = buffering_time_min_ms(AMR_NB_CODEC);
constexpr double SWEEP_MAX_BT_MS = buffering_time_max_ms(AMR_NB_CODEC);
static_assert(SWEEP_MIN_BT_MS == -268435456.0 && SWEEP_MAX_BT_MS == 268435455.0);

// Buffering times in ms ("0:200:10", "-20,0,2.5", "0:1:0.125"; step 1 when
// left out). Each must lie within the signed 32-bit sample range jitterplay's
// -bt wraps outside of. false with *error set (without the argument's name).
bool parse_buffering_times(const std::string& text, std::vector<double>* values, std::string* error);

// Buffer sizes in slots ("1:50", "1,2,4:8", "1:32767:512"), integers 1..32767.
bool parse_buffer_sizes(const std::string& text, std::vector<std::uint16_t>* values, std::string* error);
