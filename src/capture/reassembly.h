// Putting fragmented IP packets back together (IPv4, and IPv6's fragment
// header), in capture order, whatever order the fragments come in.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "capture/datagram.h"

class FragmentReassembler {
public:
    // Takes one fragment; when it completes its packet, returns the packet's
    // whole payload and the packet's first fragment (addresses, depth).
    struct Whole {
        IpFragment first;
        std::vector<std::uint8_t> payload;
    };
    std::optional<Whole> add(const IpFragment& fragment);

    // Fragments held for packets that never became whole.
    std::uint64_t pending_fragments() const;

private:
    using Key = std::tuple<int, std::array<std::uint8_t, 16>, std::array<std::uint8_t, 16>, std::uint32_t, int>;
    struct Partial {
        IpFragment first;  // data pointer not kept
        std::map<std::size_t, std::vector<std::uint8_t>> pieces;  // by offset
        std::optional<std::size_t> total;                      // known once the last fragment came
        std::size_t held = 0;                                  // bytes in pieces
    };
    std::map<Key, Partial> partial_;
    static constexpr std::size_t MAX_PACKET = 65535;
    static constexpr std::size_t MAX_PARTIAL = 4096;  // packets waiting for fragments at once
};
