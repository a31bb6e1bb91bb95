#include "jitter/frame_ring.h"

#include <cstdlib>

#include "jitter/jitter_buffer.h"

namespace {

FrameRingEntry& entry(FrameRing* ring, std::uint32_t slot) { return ring->entries[(ring->head + slot) & ring->mask]; }

// The first slot whose timestamp is above timestamp (above: true) or not
// below it (above: false), or count: a binary search over the slots.
std::uint32_t first_slot(const FrameRing* ring, std::uint32_t timestamp, bool above) {
    std::uint32_t low = 0, high = ring->count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const std::uint32_t ts = ring_slot(ring, middle).timestamp;
        if (above ? ts <= timestamp : ts < timestamp) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace

FrameRing* ring_create(std::uint16_t slots, std::uint16_t slot_bytes) {
    if (slots < 1 || slots > JB_MAX_SLOTS) return nullptr;
    std::uint32_t size = 1;
    while (size < slots) size *= 2;
    auto* ring = static_cast<FrameRing*>(std::calloc(1, sizeof(FrameRing)));
    if (ring == nullptr) return nullptr;
    ring->entries = static_cast<FrameRingEntry*>(std::calloc(size, sizeof(FrameRingEntry)));
    if (ring->entries == nullptr) {
        std::free(ring);
        return nullptr;
    }
    ring->mask = size - 1;
    ring->capacity = slots;
    ring->slot_bytes = slot_bytes;
    return ring;
}

void ring_free(FrameRing* ring) {
    if (ring == nullptr) return;
    std::free(ring->entries);
    std::free(ring);
}

std::int16_t ring_insert(FrameRing* ring, std::uint32_t arrival_time, std::uint32_t timestamp,
                         std::uint16_t frame_number, std::uint16_t size) {
    if (ring->count >= ring->capacity) return JB_FULL;
    if (size > ring->slot_bytes) return JB_BAD_SIZE;
    const std::uint32_t count = ring->count;
    // After every frame with an equal timestamp; mostly after them all.
    const std::uint32_t position =
        count == 0 || ring_slot(ring, count - 1).timestamp <= timestamp ? count : first_slot(ring, timestamp, true);
    for (std::uint32_t k = count; k > position; --k) entry(ring, k) = entry(ring, k - 1);
    entry(ring, position) = FrameRingEntry{timestamp, arrival_time, frame_number, size};
    ++ring->count;
    return JB_OK;
}

std::int16_t ring_take(FrameRing* ring, std::uint32_t timestamp, std::uint16_t* size, std::uint32_t* arrival_time,
                       std::uint16_t* frame_number) {
    *size = 0;
    if (ring->count == 0) return JB_EMPTY;
    // The first of the frames with this timestamp; mostly the front one.
    const std::uint32_t found = ring_slot(ring, 0).timestamp >= timestamp ? 0 : first_slot(ring, timestamp, false);
    if (found == ring->count || ring_slot(ring, found).timestamp != timestamp) return JB_NOT_FOUND;
    const FrameRingEntry taken = ring_slot(ring, found);
    *size = taken.size;
    *arrival_time = taken.arrival_time;
    *frame_number = taken.frame_number;
    // The fewer frames move: those before it one slot up (stale frames below
    // the timestamp due stay at the front), or those after it one down.
    if (found < ring->count - 1 - found) {
        for (std::uint32_t k = found; k > 0; --k) entry(ring, k) = entry(ring, k - 1);
        ring->head = (ring->head + 1) & ring->mask;
    } else {
        for (std::uint32_t k = found; k + 1 < ring->count; ++k) entry(ring, k) = entry(ring, k + 1);
    }
    --ring->count;
    return JB_FOUND;
}

bool ring_holds(const FrameRing* ring, std::uint32_t timestamp) {
    const std::uint32_t count = ring->count;
    // Frames mostly arrive in order: then every stored one is below the new one.
    if (count == 0 || ring_slot(ring, count - 1).timestamp < timestamp) return false;
    const std::uint32_t found = first_slot(ring, timestamp, false);
    return found < count && ring_slot(ring, found).timestamp == timestamp;
}
