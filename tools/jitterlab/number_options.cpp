#include "number_options.h"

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

CLI::Validator number_within(double lo, double hi, const std::string& unit) {
    const std::string bounds = shown(lo) + ".." + shown(hi) + (unit.empty() ? "" : " " + unit);
    return CLI::Validator(
        [lo, hi, bounds](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || end == text.c_str() || *end != '\0') return "'" + text + "' is not a number";
            if (!std::isfinite(value)) return "'" + text + "' is not a finite number";
            if (value < lo || value > hi) return text + " is outside " + bounds;
            return "";
        },
        "NUMBER in " + bounds);
}
