#include "driver/log_line.h"

namespace {

// Appends value in signed decimal, right-aligned in width characters (wider
// when it needs more), as "%*d" would; returns the end of the text.
char* put_number(char* out, std::int32_t value, int width) {
    char digits[10];
    int count = 0;
    // Unsigned magnitude, so that INT32_MIN needs no special case.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const int length = count + (value < 0 ? 1 : 0);
    for (int pad = width - length; pad > 0; --pad) *out++ = ' ';
    if (value < 0) *out++ = '-';
    while (count > 0) *out++ = digits[--count];
    return out;
}

}  // namespace

int format_log_line(char line[LOG_LINE_BYTES], std::initializer_list<std::uint32_t> values, int status) {
    char* end = line;
    for (const std::uint32_t value : values) {
        *end++ = ' ';
        end = put_number(end, static_cast<std::int32_t>(value), 10);
        *end++ = ' ';
    }
    *end++ = ' ';
    end = put_number(end, status, 3);
    *end++ = ' ';
    *end++ = '\n';
    return static_cast<int>(end - line);
}
