/*
 * Turns the text of a grid axis into numbers in layers: the text is cut at commas, each item at
 * colons, and each piece is read as a finite double. Both public parsers share this path and then
 * test the expanded values against their own bounds. Values keep the order written and duplicates
 * stay: 4,1:4 gives 4, 1, 2, 3, 4. The first fault ends the parse with false and a message, and
 * the output list may then hold part of the values.
 */
#include "sweep/sweep_grid.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/buffering_time.h"
#include "engine/playout_engine.h"

namespace {

// strtod stops at the first character it cannot use, so the end check refuses 12ms. Empty text
// would pass that check, hence the early return. errno catches 1e999, and isfinite refuses inf and
// nan, which strtod reads without an error.
bool parse_number(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno == 0 && std::isfinite(*value);
}

// Keeps empty pieces: 5: gives 5 and an empty piece, which parse_number then refuses.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Every value of the list; integral: each must be a whole number.
bool parse_axis(const std::string& text, bool integral, std::vector<double>* values, std::string* error) {
    values->clear();
    if (text.empty()) {
        *error = "the list is empty";
        return false;
    }
    for (const std::string& item : split(text, ',')) {
        if (item.empty()) {
            *error = "'" + text + "' has an empty value";
            return false;
        }
        const std::vector<std::string> parts = split(item, ':');
        if (parts.size() > 3) {
            *error = "'" + item + "' is not a value or a range start:stop[:step]";
            return false;
        }
        double bounds[3] = {0.0, 0.0, 1.0};
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (!parse_number(parts[k], &bounds[k]) || (integral && bounds[k] != std::floor(bounds[k]))) {
                *error = "'" + parts[k] + (parts.size() > 1 ? "' in '" + item : std::string()) + "' is not " +
                         (integral ? "a whole number" : "a number");
                return false;
            }
        }
        if (parts.size() == 1) {
            values->push_back(bounds[0]);
        } else {
            const double start = bounds[0], stop = bounds[1], step = bounds[2];
            if (step <= 0.0) {
                *error = "the step of '" + item + "' is not positive";
                return false;
            }
            if (stop < start) {
                *error = "the range '" + item + "' is reversed (its stop is below its start)";
                return false;
            }
            // The margins make up for a quotient that rounding leaves just below a whole number:
            // 0:0.3:0.1 divides to 2.9999999999999996, which still counts as 3 steps and gives 4
            // values. A stop between steps is not reached: 0:10:4 gives 0, 4, 8.
            const double count = std::floor((stop - start) / step * (1.0 + 1e-12) + 1e-9) + 1.0;
            // Tested in double and before the loop, so a huge range is refused before it fills
            // memory.
            if (count + static_cast<double>(values->size()) > static_cast<double>(SWEEP_MAX_AXIS_VALUES)) {
                *error = "more than " + std::to_string(SWEEP_MAX_AXIS_VALUES) + " values";
                return false;
            }
            // Each value from the start, not by adding steps, so that no error
            // builds up; snapped to a nanosecond so 0:1:0.1 gives 0.3, not 0.30000000000000004.
            for (double k = 0; k < count; ++k) values->push_back(std::round((start + k * step) * 1e6) / 1e6);
        }
        if (values->size() > SWEEP_MAX_AXIS_VALUES) {
            *error = "more than " + std::to_string(SWEEP_MAX_AXIS_VALUES) + " values";
            return false;
        }
    }
    return true;
}

// Seventeen digits tell doubles apart, so a value just past a bound is not printed as the bound.
std::string shown(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

bool parse_buffering_times(const std::string& text, std::vector<double>* values, std::string* error) {
    if (!parse_axis(text, false, values, error)) return false;
    // The tick count must fit a signed 32-bit pattern: beyond, -bt wraps.
    for (double ms : *values) {
        if (ms < SWEEP_MIN_BT_MS || ms > SWEEP_MAX_BT_MS) {
            *error = shown(ms) + " ms is outside -268435456..268435455 ms (beyond, the tick count wraps)";
            return false;
        }
    }
    return true;
}

bool parse_buffer_sizes(const std::string& text, std::vector<std::uint16_t>* values, std::string* error) {
    std::vector<double> numbers;
    if (!parse_axis(text, true, &numbers, error)) return false;
    values->clear();
    for (double n : numbers) {
        if (n < 1 || n > REPLAY_MAX_SLOTS) {
            *error = shown(n) + " is outside 1.." + std::to_string(REPLAY_MAX_SLOTS);
            return false;
        }
        // The bounds test makes this narrowing exact, as a whole start and step give whole values.
        values->push_back(static_cast<std::uint16_t>(n));
    }
    return true;
}
