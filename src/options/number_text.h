// How every companion tool reads the text of a number option: a number,
// finite, within its bounds (whole where a count is meant), refused alike
// with a plain message otherwise. Standard library only, so that the tools
// without an option library (mktrace) read numbers as jitterlab does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The bounds as the messages name them: "1..12", "0..100 %".
std::string number_bounds_text(double lo, double hi, const std::string& unit = "");

// Reads text into *value when it is a finite number within lo..hi (and a
// whole number when whole is set). Otherwise what is wrong with it, *value
// untouched: "'x' is not a number", "'inf' is not a finite number", "13 is
// outside 1..12", "2.5 is not a whole number".
std::optional<std::string> read_number(const std::string& text, double lo, double hi, const std::string& unit,
                                       double* value, bool whole = false);

// A count with its noun agreeing: "1 call", "0 calls", "2 calls".
std::string count_text(std::uint64_t count, const char* one, const char* many);
