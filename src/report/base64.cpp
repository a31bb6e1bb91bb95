#include "report/base64.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void base64_append(const std::uint8_t* data, std::size_t size, std::string* text) {
    text->reserve(text->size() + (size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        text->push_back(kAlphabet[group >> 18]);
        text->push_back(kAlphabet[(group >> 12) & 63]);
        text->push_back(kAlphabet[(group >> 6) & 63]);
        text->push_back(kAlphabet[group & 63]);
    }
    if (i == size) return;
    // One or two bytes left: pad the last group.
    const bool two = size - i == 2;
    const std::uint32_t group = std::uint32_t{data[i]} << 16 | (two ? std::uint32_t{data[i + 1]} << 8 : 0u);
    text->push_back(kAlphabet[group >> 18]);
    text->push_back(kAlphabet[(group >> 12) & 63]);
    text->push_back(two ? kAlphabet[(group >> 6) & 63] : '=');
    text->push_back('=');
}
