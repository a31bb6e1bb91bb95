// An octet-aligned AMR payload walk (RFC 4867) written apart from the tool's
// own, for the fuzz targets to check the entries the tool hands over: CMR,
// table of contents up to the first entry with F clear, then each frame's
// speech octets; only entries wholly inside the payload, none when the table
// of contents has no last entry there.
#pragma once

#include <cstdint>
#include <vector>

#include "rtpdump_fixture.h"

struct WalkedFrame {
    std::uint32_t timestamp;
    std::vector<std::uint8_t> record;  // ToC octet with F cleared, then the speech octets
};

inline std::vector<WalkedFrame> walk_payload(const std::uint8_t* payload, int length, std::uint32_t timestamp) {
    std::vector<WalkedFrame> frames;
    int last = -1;
    for (int i = 1; i < length; ++i) {
        if ((payload[i] & 0x80) == 0) {
            last = i;
            break;
        }
    }
    if (last < 0) return frames;
    int data = last + 1;
    for (int entry = 1; entry <= last; ++entry) {
        const std::uint8_t toc = payload[entry] & 0x7F;
        const int octets = fixture::frame_octets(toc >> 3);
        if (data + octets > length) break;
        WalkedFrame frame{timestamp + 160u * static_cast<std::uint32_t>(entry - 1), {toc}};
        frame.record.insert(frame.record.end(), payload + data, payload + data + octets);
        frames.push_back(frame);
        data += octets;
    }
    return frames;
}
