/*
 * Builds the CLI11 validators for numeric options, each returning an empty string to accept the
 * text or a message to refuse it. The number checks leave the reading to read_number; the size
 * check tests only the shape of the text.
 */
#include "number_options.h"

#include <cctype>

#include "options/number_text.h"

namespace {

CLI::Validator number_check(double lo, double hi, const std::string& unit, bool whole) {
    return CLI::Validator(
        [lo, hi, unit, whole](std::string& text) -> std::string {
            double value = 0;
            // The parsed value is dropped, as CLI11 converts the text itself.
            return read_number(text, lo, hi, unit, &value, whole).value_or("");
        },
        std::string(whole ? "WHOLE NUMBER" : "NUMBER") + " in " + number_bounds_text(lo, hi, unit));
}

}  // namespace

CLI::Validator number_within(double lo, double hi, const std::string& unit) { return number_check(lo, hi, unit, false); }

CLI::Validator whole_number_within(double lo, double hi) { return number_check(lo, hi, "", true); }

CLI::Validator size_text() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::size_t at = 0;
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            const std::size_t digits = at;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
            // At least one digit is required: "-5" and "MiB" stop here with none. After the digits
            // only letters and spaces may follow, so "1.5g" fails at the point.
            bool plain = at > digits;
            for (; plain && at < text.size(); ++at)
                plain = std::isalpha(static_cast<unsigned char>(text[at])) || std::isspace(static_cast<unsigned char>(text[at]));
            return plain ? "" : "'" + text + "' is not a size: a whole number of bytes, or with a unit (256MiB, 1g)";
        },
        "");  // the size transform names the form
}
