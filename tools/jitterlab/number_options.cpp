#include "number_options.h"

#include "options/number_text.h"

namespace {

CLI::Validator number_check(double lo, double hi, const std::string& unit, bool whole) {
    return CLI::Validator(
        [lo, hi, unit, whole](std::string& text) -> std::string {
            double value = 0;
            return read_number(text, lo, hi, unit, &value, whole).value_or("");
        },
        std::string(whole ? "WHOLE NUMBER" : "NUMBER") + " in " + number_bounds_text(lo, hi, unit));
}

}  // namespace

CLI::Validator number_within(double lo, double hi, const std::string& unit) { return number_check(lo, hi, unit, false); }

CLI::Validator whole_number_within(double lo, double hi) { return number_check(lo, hi, "", true); }
