// The values of the command line and the counters of the final report.
#pragma once

#include <cstdint>

struct RunOptions {
    std::uint32_t buffering_time;  // sample time from the first arrival to the first playout
    std::uint16_t buffer_slots;    // frame slots of the jitter buffer
    const char* input_path;        // RTP-dump input
    const char* output_path;       // raw speech output
};

struct RunStatistics {
    std::int32_t packets_received;
    std::int32_t frames_received;
    std::int32_t frames_decoded;
    std::int32_t frames_for_output;
    std::int32_t delayed_frames;
    std::int32_t dropped_frames;
};
