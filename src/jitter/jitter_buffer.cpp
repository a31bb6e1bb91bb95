#include "jitter/jitter_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// malloc(0) may return null; a zero-slot buffer still needs valid arrays.
void* allocate(std::size_t count, std::size_t element_bytes) {
    return std::malloc((count == 0 ? 1 : count) * element_bytes);
}

void clear_slot_values(JitterBuffer* buffer, int slot) {
    buffer->frame_number[slot] = 0;
    buffer->arrival_time[slot] = 0;
    buffer->timestamp[slot] = 0;
    buffer->size[slot] = 0;
}

// Binary searches over the sorted timestamps of the occupied slots: the
// first slot whose timestamp is above timestamp (or count), and the first
// whose timestamp is not below it (or count).
int first_slot_above(const JitterBuffer* buffer, std::uint32_t timestamp) {
    return static_cast<int>(std::upper_bound(buffer->timestamp, buffer->timestamp + buffer->count, timestamp) -
                            buffer->timestamp);
}

int first_slot_not_below(const JitterBuffer* buffer, std::uint32_t timestamp) {
    return static_cast<int>(std::lower_bound(buffer->timestamp, buffer->timestamp + buffer->count, timestamp) -
                            buffer->timestamp);
}

// Up to this many frames move element by element: a playout buffer holds a
// few frames, and a call to memmove per array would cost more than the moves.
constexpr int FEW_FRAMES = 32;

// The four values of slots first..first+count-1 moved to destination.., one
// slot up or down, as moving the frames one by one would leave them.
void move_values(JitterBuffer* buffer, int destination, int first, int count) {
    if (count > FEW_FRAMES) {
        const auto n = static_cast<std::size_t>(count);
        std::memmove(buffer->frame_number + destination, buffer->frame_number + first, n * sizeof(std::uint16_t));
        std::memmove(buffer->arrival_time + destination, buffer->arrival_time + first, n * sizeof(std::uint32_t));
        std::memmove(buffer->timestamp + destination, buffer->timestamp + first, n * sizeof(std::uint32_t));
        std::memmove(buffer->size + destination, buffer->size + first, n * sizeof(std::uint16_t));
        return;
    }
    const int step = destination > first ? -1 : 1;  // up: the top frame first
    for (int i = step > 0 ? 0 : count - 1; i >= 0 && i < count; i += step) {
        buffer->frame_number[destination + i] = buffer->frame_number[first + i];
        buffer->arrival_time[destination + i] = buffer->arrival_time[first + i];
        buffer->timestamp[destination + i] = buffer->timestamp[first + i];
        buffer->size[destination + i] = buffer->size[first + i];
    }
}

// The frames of slots first..end-1 move one slot up, with the result of
// jb_move_slot from the top down: each frame's four values and its size
// bytes; every slot keeps its own storage block.
void shift_up(JitterBuffer* buffer, int first, int end) {
    for (int k = end; k > first; --k) {
        std::memcpy(buffer->slot_data[k], buffer->slot_data[k - 1], buffer->size[k - 1]);
    }
    if (end > first) move_values(buffer, first + 1, first, end - first);  // mostly none: stored at the end
}

// The frames of slots first+1..end move one slot down, as jb_move_slot from
// the bottom up would move them.
void shift_down(JitterBuffer* buffer, int first, int end) {
    for (int k = first; k < end; ++k) {
        std::memcpy(buffer->slot_data[k], buffer->slot_data[k + 1], buffer->size[k + 1]);
    }
    if (end > first) move_values(buffer, first, first + 1, end - first);
}

}  // namespace

JitterBuffer* jb_create(std::uint16_t slots, std::uint16_t slot_bytes) {
    if (slots > JB_MAX_SLOTS) return nullptr;
    auto* buffer = static_cast<JitterBuffer*>(std::calloc(1, sizeof(JitterBuffer)));
    if (buffer == nullptr) return nullptr;

    // calloc keeps the pointers null, so jb_free can release a partial build.
    buffer->slot_data = static_cast<std::uint8_t**>(std::calloc(slots == 0 ? 1 : slots, sizeof(std::uint8_t*)));
    if (buffer->slot_data != nullptr) {
        buffer->frame_number = static_cast<std::uint16_t*>(allocate(slots, sizeof(std::uint16_t)));
        buffer->arrival_time = static_cast<std::uint32_t*>(allocate(slots, sizeof(std::uint32_t)));
        buffer->timestamp = static_cast<std::uint32_t*>(allocate(slots, sizeof(std::uint32_t)));
        buffer->size = static_cast<std::uint16_t*>(allocate(slots, sizeof(std::uint16_t)));
    }
    buffer->capacity = slots;
    if (buffer->frame_number == nullptr || buffer->arrival_time == nullptr ||
        buffer->timestamp == nullptr || buffer->size == nullptr) {
        jb_free(buffer);
        return nullptr;
    }
    for (int slot = 0; slot < slots; ++slot) {
        buffer->slot_data[slot] = static_cast<std::uint8_t*>(allocate(slot_bytes, 1));
        if (buffer->slot_data[slot] == nullptr) {
            jb_free(buffer);
            return nullptr;
        }
    }
    buffer->slot_bytes = slot_bytes;
    jb_reset(buffer);
    return buffer;
}

void jb_free(JitterBuffer* buffer) {
    if (buffer == nullptr) return;
    std::free(buffer->frame_number);
    std::free(buffer->arrival_time);
    std::free(buffer->timestamp);
    std::free(buffer->size);
    if (buffer->slot_data != nullptr) {
        for (int slot = 0; slot < buffer->capacity; ++slot) std::free(buffer->slot_data[slot]);
    }
    std::free(buffer->slot_data);
    std::free(buffer);
}

void jb_reset(JitterBuffer* buffer) {
    buffer->count = 0;
    for (int slot = 0; slot < buffer->capacity; ++slot) clear_slot_values(buffer, slot);
}

std::int16_t jb_move_slot(JitterBuffer* buffer, std::int16_t from_slot, std::int16_t to_slot) {
    if (from_slot < 0 || from_slot >= buffer->capacity) return JB_BAD_SOURCE;
    if (to_slot < 0 || to_slot >= buffer->capacity) return JB_BAD_DESTINATION;
    buffer->frame_number[to_slot] = buffer->frame_number[from_slot];
    buffer->arrival_time[to_slot] = buffer->arrival_time[from_slot];
    buffer->timestamp[to_slot] = buffer->timestamp[from_slot];
    buffer->size[to_slot] = buffer->size[from_slot];
    if (from_slot != to_slot) {
        std::memcpy(buffer->slot_data[to_slot], buffer->slot_data[from_slot], buffer->size[from_slot]);
    }
    return JB_OK;
}

std::int16_t jb_insert(JitterBuffer* buffer, std::uint32_t arrival_time, std::uint32_t timestamp,
                       std::uint16_t frame_number, std::uint16_t size, const std::uint8_t* bytes) {
    if (buffer->count >= buffer->capacity) return JB_FULL;
    if (size > buffer->slot_bytes) return JB_BAD_SIZE;

    // After every frame with an equal timestamp, so that equal ones leave in arrival order.
    const int count = buffer->count;
    // Frames mostly arrive in order: then the new one goes after them all.
    const int position =
        count == 0 || buffer->timestamp[count - 1] <= timestamp ? count : first_slot_above(buffer, timestamp);
    shift_up(buffer, position, count);
    buffer->frame_number[position] = frame_number;
    buffer->arrival_time[position] = arrival_time;
    buffer->timestamp[position] = timestamp;
    buffer->size[position] = size;
    if (size > 0 && bytes != nullptr) std::memcpy(buffer->slot_data[position], bytes, size);
    ++buffer->count;
    return JB_OK;
}

std::int16_t jb_take(JitterBuffer* buffer, std::uint32_t timestamp, std::uint8_t* destination,
                     std::uint16_t* size, std::uint32_t* arrival_time, std::uint16_t* frame_number) {
    *size = 0;
    if (buffer->count == 0) return JB_EMPTY;

    // The first of the frames with this timestamp: the one stored first. The
    // frame due is mostly in slot 0, which then needs no search.
    const int found = buffer->timestamp[0] >= timestamp ? 0 : first_slot_not_below(buffer, timestamp);
    if (found == buffer->count || buffer->timestamp[found] != timestamp) return JB_NOT_FOUND;

    if (destination != nullptr) std::memcpy(destination, buffer->slot_data[found], buffer->size[found]);
    *size = buffer->size[found];
    *arrival_time = buffer->arrival_time[found];
    *frame_number = buffer->frame_number[found];

    --buffer->count;
    shift_down(buffer, found, buffer->count);
    clear_slot_values(buffer, buffer->count);
    return JB_FOUND;
}

std::uint16_t jb_count(const JitterBuffer* buffer) { return buffer->count; }

std::uint32_t jb_timestamp(const JitterBuffer* buffer, std::uint16_t slot) { return buffer->timestamp[slot]; }

std::uint32_t jb_arrival_time(const JitterBuffer* buffer, std::uint16_t slot) { return buffer->arrival_time[slot]; }

bool jb_holds(const JitterBuffer* buffer, std::uint32_t timestamp) {
    const int count = buffer->count;
    // Frames mostly arrive in order: then every stored one is below the new one.
    if (count == 0 || buffer->timestamp[count - 1] < timestamp) return false;
    const int found = first_slot_not_below(buffer, timestamp);
    return found < count && buffer->timestamp[found] == timestamp;
}
