#include "number_options.h"

#include "options/number_text.h"

CLI::Validator number_within(double lo, double hi, const std::string& unit) {
    return CLI::Validator(
        [lo, hi, unit](std::string& text) -> std::string {
            double value = 0;
            return read_number(text, lo, hi, unit, &value).value_or("");
        },
        "NUMBER in " + number_bounds_text(lo, hi, unit));
}
