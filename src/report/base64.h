// Base64 (RFC 4648, with padding), for the data URLs of the report page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the base64 text of size bytes at data to text.
void base64_append(const std::uint8_t* data, std::size_t size, std::string* text);
