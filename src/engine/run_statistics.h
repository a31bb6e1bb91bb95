// The six counters of a replay, as jitterplay's report prints them.
#pragma once

#include <cstdint>

struct RunStatistics {
    std::int32_t packets_received;
    std::int32_t frames_received;
    std::int32_t frames_decoded;
    std::int32_t frames_for_output;
    std::int32_t delayed_frames;
    std::int32_t dropped_frames;
};
