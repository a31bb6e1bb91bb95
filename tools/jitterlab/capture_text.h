// How jitterlab names capture things for people: streams, times, and the
// exit status of a failed read.
#pragma once

#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "capture/stream_figures.h"
#include "capture/stream_table.h"

// "0x1234abcd 192.0.2.1:5004 -> 192.0.2.2:5006 PT 96, 2500 packets, amr-nb-octet-aligned".
std::string stream_line(const StreamSummary& stream);
// "jitter (RFC 3550, 8000 Hz) mean 0.090 ms, max 0.427 ms; inter-arrival min
// 0.033, mean 20.410, max 59.982 ms; clock skew +12.3 ppm; longest gap 59.982 ms
// until packet 123 (2 sequence numbers skipped)"; empty below two packets.
std::string stream_figures_line(const StreamFigures& figures);

// "no RTP stream in N packets": a capture whose listing found no stream.
std::string no_stream_text(const CaptureFacts& facts);
// "2026-12-22 06:41:39.123456" (UTC).
std::string utc_text(std::int64_t time_us);
// What is odd about the stream's RTP timestamps, one sentence each: a wrap
// past 2^32, timestamps far from the stream's run.
std::vector<std::string> timestamp_notes(const StreamSummary& stream);
// The exit status for a failed read.
int read_failure_status(ReadFailure failure);
