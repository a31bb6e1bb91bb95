/*
 * Converts endpoints to text and back with inet_ntop and inet_pton. endpoint_text puts IPv6
 * addresses in brackets, which is the form parse_endpoint requires, so a known endpoint survives
 * the round trip; the "-" of an unknown one does not parse.
 */
#include "capture/endpoint.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

std::string endpoint_address_text(const Endpoint& endpoint) {
    char text[INET6_ADDRSTRLEN] = "-";
    if (endpoint.family == 4) inet_ntop(AF_INET, endpoint.address.data(), text, sizeof text);
    if (endpoint.family == 6) inet_ntop(AF_INET6, endpoint.address.data(), text, sizeof text);
    return text;
}

std::string endpoint_text(const Endpoint& endpoint) {
    if (endpoint.family == 0) return "-";
    const std::string address = endpoint_address_text(endpoint);
    const std::string port = std::to_string(endpoint.port);
    return endpoint.family == 6 ? "[" + address + "]:" + port : address + ":" + port;
}

std::optional<Endpoint> parse_address(const std::string& text) {
    std::string bare = text;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    Endpoint endpoint;
    if (inet_pton(AF_INET, bare.c_str(), endpoint.address.data()) == 1) {
        endpoint.family = 4;
        return endpoint;
    }
    if (inet_pton(AF_INET6, bare.c_str(), endpoint.address.data()) == 1) {
        endpoint.family = 6;
        return endpoint;
    }
    return std::nullopt;
}

std::optional<Endpoint> parse_endpoint(const std::string& text) {
    // The last colon separates the port, as an IPv6 address has others before it.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return std::nullopt;
    std::string address = text.substr(0, colon);
    // A bare IPv6 address has colons of its own; it needs brackets before a port.
    if (address.find(':') != std::string::npos && (address.front() != '[' || address.back() != ']'))
        return std::nullopt;
    std::optional<Endpoint> endpoint = parse_address(address);
    if (!endpoint) return std::nullopt;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    unsigned port = 0;
    auto [end, error] = std::from_chars(first, last, port);
    // from_chars accepts no sign or leading space and reports overflow; end != last turns down
    // trailing text such as "5004x".
    if (error != std::errc() || end != last || port > 65535) return std::nullopt;
    endpoint->port = static_cast<std::uint16_t>(port);
    return endpoint;
}

// All 16 octets are compared, so the 12 that IPv4 leaves unused must be zero.
bool same_address(const Endpoint& a, const Endpoint& b) { return a.family == b.family && a.address == b.address; }
