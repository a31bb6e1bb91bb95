// The frame slot buffer's decisions without its bytes: the same slots in the
// same ascending RTP-timestamp order (equal timestamps in arrival order), the
// same refusals, the same frame taken, for a replay whose observer never
// reads a frame back. The frames sit in a ring, so the frame due, taken from
// the front, and a frame arriving in order, stored at the back, move no
// other frame; only a frame stored or taken in the middle shifts the ones
// after it. All memory is taken at creation.
#pragma once

#include <cstdint>

#include "jitter/jitter_buffer_limits.h"

struct FrameRingEntry {
    std::uint32_t timestamp;
    std::uint32_t arrival_time;
    std::uint16_t frame_number;
    std::uint16_t size;
};

struct FrameRing {
    FrameRingEntry* entries;  // a power of two of them, at least capacity
    std::uint32_t mask;       // entries - 1
    std::uint32_t head;       // where slot 0 is
    std::uint16_t count;
    std::uint16_t capacity;
    std::uint16_t slot_bytes;  // the largest frame, as the buffer's storage blocks
};

// A new empty ring of slots (1..JB_MAX_SLOTS) for frames of up to
// slot_bytes bytes, or null when slots is out of range or memory runs out.
FrameRing* ring_create(std::uint16_t slots, std::uint16_t slot_bytes);
void ring_free(FrameRing* ring);  // null is ignored

// As jb_insert with no bytes: JB_OK, JB_FULL or JB_BAD_SIZE.
std::int16_t ring_insert(FrameRing* ring, std::uint32_t arrival_time, std::uint32_t timestamp,
                         std::uint16_t frame_number, std::uint16_t size);

// As jb_take with no destination: JB_FOUND, JB_NOT_FOUND or JB_EMPTY (*size 0).
std::int16_t ring_take(FrameRing* ring, std::uint32_t timestamp, std::uint16_t* size, std::uint32_t* arrival_time,
                       std::uint16_t* frame_number);

// As jb_holds: whether some stored frame has this timestamp.
bool ring_holds(const FrameRing* ring, std::uint32_t timestamp);

inline std::uint16_t ring_count(const FrameRing* ring) { return ring->count; }

// The frame in slot (0..ring_count - 1, ascending order).
inline const FrameRingEntry& ring_slot(const FrameRing* ring, std::uint32_t slot) {
    return ring->entries[(ring->head + slot) & ring->mask];
}
