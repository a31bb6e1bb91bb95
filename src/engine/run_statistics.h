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

// count * 100 / frames, with frames first rounded to single precision, as the
// report prints the delayed and dropped shares; 0 when no frame was received.
double frame_percentage(std::int32_t count, std::int32_t frames);

// Room for the report's text, whatever the counters.
constexpr int RUN_REPORT_TEXT_BYTES = 512;

// The report's seven lines as jitterplay prints them (the six counters, the
// two percentages, a blank line), NUL-terminated, into text.
void format_run_report(const RunStatistics* statistics, char (&text)[RUN_REPORT_TEXT_BYTES]);
