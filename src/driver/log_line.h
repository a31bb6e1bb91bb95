// The lines of rx_log.txt and dec_log.txt (a replay writes one or two every
// slot), formatted by hand as printf prints them.
#pragma once

#include <cstdint>
#include <initializer_list>

// Longest log line: three 11-character numbers, the status and their separators.
constexpr int LOG_LINE_BYTES = 64;

// One log line into line, as " %10d  %10d  %3d \n" (rx_log.txt: arrival,
// timestamp, status) or " %10d  %10d  %10d  %3d \n" (dec_log.txt: instant,
// arrival, timestamp, status) print it, each value taken as a signed 32-bit
// number (at most three values). Returns the line's length.
int format_log_line(char line[LOG_LINE_BYTES], std::initializer_list<std::uint32_t> values, int status);
