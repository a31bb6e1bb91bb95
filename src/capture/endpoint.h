// An IPv4 or IPv6 address with a UDP port, as seen in a capture.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

struct Endpoint {
    int family = 0;                      // 4, 6, or 0 when unknown (an RTP-dump file's source)
    std::array<std::uint8_t, 16> address{};  // IPv4 in the first 4 octets, network order
    std::uint16_t port = 0;

    auto operator<=>(const Endpoint&) const = default;
};

// "192.0.2.1", "2001:db8::1", "-" when unknown.
std::string endpoint_address_text(const Endpoint& endpoint);
// "192.0.2.1:5004", "[2001:db8::1]:5004", "-" when unknown.
std::string endpoint_text(const Endpoint& endpoint);

// Parses an address alone ("192.0.2.1", "2001:db8::1", "[2001:db8::1]"); port left 0.
std::optional<Endpoint> parse_address(const std::string& text);
// Parses "ADDR:PORT" ("192.0.2.1:5004", "[2001:db8::1]:5004").
std::optional<Endpoint> parse_endpoint(const std::string& text);

// Same address (family and octets), ports not compared.
bool same_address(const Endpoint& a, const Endpoint& b);
