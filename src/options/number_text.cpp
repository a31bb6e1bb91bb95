/*
 * Turns option text into checked numbers and numbers into message text. read_number parses with
 * strtod, then tests form, finiteness, bounds and wholeness in that order; the first failure
 * decides the message.
 */
#include "options/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

std::string number_bounds_text(double lo, double hi, const std::string& unit) {
    return shown(lo) + ".." + shown(hi) + (unit.empty() ? "" : " " + unit);
}

std::optional<std::string> read_number(const std::string& text, double lo, double hi, const std::string& unit,
                                       double* value, bool whole) {
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    // end must have reached the closing NUL, so "12ms" and "12 " are refused; " 12" passes,
    // because strtod skips leading space.
    if (text.empty() || end == text.c_str() || *end != '\0') return "'" + text + "' is not a number";
    // strtod also reads "inf" and "nan". NaN has to stop here: both comparisons below are false
    // for it.
    if (!std::isfinite(read)) return "'" + text + "' is not a finite number";
    if (read < lo || read > hi) return text + " is outside " + number_bounds_text(lo, hi, unit);
    if (whole && read != std::floor(read)) return text + " is not a whole number";
    *value = read;
    return std::nullopt;
}

std::string count_text(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
