#include "report/base64.h"

#include <openssl/evp.h>

#include <algorithm>

void base64_append(const std::uint8_t* data, std::size_t size, std::string* text) {
    // EVP_EncodeBlock takes an int length and ends its text with a NUL: encode
    // in pieces of whole 3-byte groups into room for that NUL, then drop it.
    constexpr std::size_t PIECE = std::size_t{3} << 20;
    const std::size_t start = text->size();
    text->resize(start + (size + 2) / 3 * 4 + 1);
    auto* out = reinterpret_cast<unsigned char*>(text->data() + start);
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(PIECE, size - done);
        out += EVP_EncodeBlock(out, data + done, static_cast<int>(n));
        done += n;
    }
    text->pop_back();
}
