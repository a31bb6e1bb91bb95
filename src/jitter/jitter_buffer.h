// The frame slot buffer: a fixed number of slots, each holding one frame of
// up to slot_bytes bytes, kept in ascending RTP-timestamp order. Frames are
// opaque bytes; all memory is taken at creation. Each slot keeps its own
// storage block: a frame that moves to another slot is copied.
#pragma once

#include <cstdint>

#include "jitter/jitter_buffer_limits.h"

constexpr std::int16_t JB_OK = 0;
constexpr std::int16_t JB_FOUND = 3;
constexpr std::int16_t JB_NOT_FOUND = 4;
constexpr std::int16_t JB_FULL = 6;
constexpr std::int16_t JB_EMPTY = 7;
constexpr std::int16_t JB_BAD_SOURCE = -1;
constexpr std::int16_t JB_BAD_DESTINATION = -2;
// jb_insert: the frame is larger than a slot's storage block; nothing stored.
constexpr std::int16_t JB_BAD_SIZE = -3;

struct JitterBuffer {
    std::uint16_t count;            // frames stored, in slots 0..count-1
    std::uint16_t capacity;         // slots, fixed at creation
    std::uint16_t* frame_number;    // per slot, as the caller numbered the frame
    std::uint32_t* arrival_time;    // per slot, sample time of arrival
    std::uint32_t* timestamp;       // per slot, RTP timestamp: the ordering key
    std::uint16_t* size;            // per slot, bytes held in its storage block
    std::uint8_t** slot_data;       // per slot, its own storage block
    std::uint16_t slot_bytes;       // size of every storage block, to refuse larger frames
};

// A new empty buffer, or null if an allocation failed or slots > JB_MAX_SLOTS.
JitterBuffer* jb_create(std::uint16_t slots, std::uint16_t slot_bytes);

// Releases the buffer and all its storage; null is ignored.
void jb_free(JitterBuffer* buffer);

// Empties the buffer; storage blocks keep their bytes.
void jb_reset(JitterBuffer* buffer);

// Stores a copy of the frame after every stored frame with a timestamp not
// above it. JB_OK; JB_FULL when every slot is taken (no eviction); JB_BAD_SIZE
// when size exceeds slot_bytes. Nothing changes unless JB_OK. With bytes null
// only the size is kept (for a caller that never reads the bytes back); the
// decision is the same.
std::int16_t jb_insert(JitterBuffer* buffer, std::uint32_t arrival_time, std::uint32_t timestamp,
                       std::uint16_t frame_number, std::uint16_t size, const std::uint8_t* bytes);

// Removes the first frame whose timestamp equals timestamp, copying its bytes
// to destination (writable for slot_bytes; null: no copy) and filling the
// three results.
// JB_FOUND; JB_NOT_FOUND or JB_EMPTY with only *size set (to 0).
std::int16_t jb_take(JitterBuffer* buffer, std::uint32_t timestamp, std::uint8_t* destination,
                     std::uint16_t* size, std::uint32_t* arrival_time, std::uint16_t* frame_number);

// Number of stored frames.
std::uint16_t jb_count(const JitterBuffer* buffer);

// Timestamp of the frame stored in slot (0..jb_count - 1, ascending order).
std::uint32_t jb_timestamp(const JitterBuffer* buffer, std::uint16_t slot);

// Arrival time of the frame stored in slot (0..jb_count - 1).
std::uint32_t jb_arrival_time(const JitterBuffer* buffer, std::uint16_t slot);

// Whether some stored frame has this timestamp.
bool jb_holds(const JitterBuffer* buffer, std::uint32_t timestamp);

// Copies slot from_slot (values and bytes) onto slot to_slot; count unchanged.
// JB_OK, or JB_BAD_SOURCE / JB_BAD_DESTINATION for an index outside 0..capacity-1.
std::int16_t jb_move_slot(JitterBuffer* buffer, std::int16_t from_slot, std::int16_t to_slot);
