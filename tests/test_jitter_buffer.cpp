// The frame slot buffer: ordering, refusal when full, removal by exact timestamp.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jitter/jitter_buffer.h"

namespace {

constexpr std::uint16_t SLOT_BYTES = 32;

// Inserts a frame whose bytes and values are derived from its timestamp and id.
std::int16_t insert(JitterBuffer* jb, std::uint32_t timestamp, std::uint16_t id, std::uint16_t size = 8) {
    std::uint8_t bytes[SLOT_BYTES];
    for (int i = 0; i < SLOT_BYTES; ++i) bytes[i] = static_cast<std::uint8_t>(id * 7 + i);
    return jb_insert(jb, 1000u + id, timestamp, id, size, bytes);
}

// Timestamps and ids of the occupied slots, slot 0 first.
std::vector<std::pair<std::uint32_t, std::uint16_t>> slots(const JitterBuffer* jb) {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> out;
    for (int s = 0; s < jb->count; ++s) out.emplace_back(jb->timestamp[s], jb->frame_number[s]);
    return out;
}

using Slots = std::vector<std::pair<std::uint32_t, std::uint16_t>>;

struct Taken {
    std::int16_t status;
    std::uint16_t size;
    std::uint32_t arrival;
    std::uint16_t id;
    std::uint8_t bytes[SLOT_BYTES];
};

Taken take(JitterBuffer* jb, std::uint32_t timestamp) {
    Taken t;
    t.size = 99;
    t.arrival = 0xAAAAAAAA;
    t.id = 0xBBBB;
    std::memset(t.bytes, 0xCC, sizeof t.bytes);
    t.status = jb_take(jb, timestamp, t.bytes, &t.size, &t.arrival, &t.id);
    return t;
}

TEST(JitterBuffer, CreateRefusesMoreThan32767Slots) {
    EXPECT_EQ(jb_create(32768, SLOT_BYTES), nullptr);
    EXPECT_EQ(jb_create(65535, SLOT_BYTES), nullptr);
    JitterBuffer* jb = jb_create(32767, SLOT_BYTES);
    ASSERT_NE(jb, nullptr);
    EXPECT_EQ(jb->capacity, 32767);
    EXPECT_EQ(jb_count(jb), 0);
    jb_free(jb);
}

TEST(JitterBuffer, InsertKeepsTimestampOrderAndEqualTimestampsInArrivalOrder) {
    JitterBuffer* jb = jb_create(6, SLOT_BYTES);
    ASSERT_NE(jb, nullptr);
    EXPECT_EQ(insert(jb, 500, 1), JB_OK);
    EXPECT_EQ(jb_count(jb), 1);
    EXPECT_EQ(insert(jb, 900, 2), JB_OK);
    EXPECT_EQ(insert(jb, 100, 3), JB_OK);        // below all: slot 0, the others move up
    EXPECT_EQ(insert(jb, 500, 4), JB_OK);        // equal: after the stored 500
    EXPECT_EQ(insert(jb, 0xFFFFFF00u, 5), JB_OK);  // plain unsigned order, no wrap allowance
    EXPECT_EQ(slots(jb), (Slots{{100, 3}, {500, 1}, {500, 4}, {900, 2}, {0xFFFFFF00u, 5}}));
    // The bytes moved with their frames.
    for (int s = 0; s < jb->count; ++s) {
        EXPECT_EQ(jb->slot_data[s][0], static_cast<std::uint8_t>(jb->frame_number[s] * 7)) << s;
        EXPECT_EQ(jb->arrival_time[s], 1000u + jb->frame_number[s]);
    }

    Taken first = take(jb, 500);
    EXPECT_EQ(first.status, JB_FOUND);
    EXPECT_EQ(first.id, 1);
    Taken second = take(jb, 500);
    EXPECT_EQ(second.status, JB_FOUND);
    EXPECT_EQ(second.id, 4);
    EXPECT_EQ(take(jb, 500).status, JB_NOT_FOUND);
    jb_free(jb);
}

TEST(JitterBuffer, RunsOfEqualTimestampsAgreeWithAListKeptInOrder) {
    // Few distinct timestamps (both ends of the 32-bit range among them), so
    // that long runs of equal ones form at the start, the middle and the end
    // of the occupied slots; a plain list is the model: insert after the last
    // frame not above, take the first equal one.
    struct Frame {
        std::uint32_t timestamp;
        std::uint16_t id;
        std::uint16_t size;
    };
    const std::uint32_t keys[] = {0, 1, 160, 161, 0x80000000u, 0xFFFFFFFFu};
    constexpr std::uint16_t CAPACITY = 40;
    JitterBuffer* jb = jb_create(CAPACITY, SLOT_BYTES);
    ASSERT_NE(jb, nullptr);
    std::vector<Frame> model;
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    for (std::uint16_t step = 1; step <= 3000; ++step) {
        const std::uint32_t timestamp = keys[next(6)];
        if (next(5) < 3) {
            const auto size = static_cast<std::uint16_t>(next(SLOT_BYTES + 1));
            const std::int16_t status = insert(jb, timestamp, step, size);
            ASSERT_EQ(status, model.size() < CAPACITY ? JB_OK : JB_FULL);
            if (status == JB_OK) {
                auto at = model.begin();
                while (at != model.end() && at->timestamp <= timestamp) ++at;
                model.insert(at, Frame{timestamp, step, size});
            }
        } else {
            const Taken t = take(jb, timestamp);
            auto at = model.begin();
            while (at != model.end() && at->timestamp != timestamp) ++at;
            if (at == model.end()) {
                ASSERT_EQ(t.status, model.empty() ? JB_EMPTY : JB_NOT_FOUND);
                ASSERT_EQ(t.size, 0);
                continue;
            }
            ASSERT_EQ(t.status, JB_FOUND) << step;
            ASSERT_EQ(t.id, at->id);
            ASSERT_EQ(t.size, at->size);
            ASSERT_EQ(t.arrival, 1000u + at->id);
            if (t.size > 0) {
                ASSERT_EQ(t.bytes[t.size - 1], static_cast<std::uint8_t>(at->id * 7 + t.size - 1));
            }
            model.erase(at);
        }
        ASSERT_EQ(jb_count(jb), model.size());
        for (int s = 0; s < CAPACITY; ++s) {
            const bool used = s < static_cast<int>(model.size());
            ASSERT_EQ(jb->timestamp[s], used ? model[s].timestamp : 0u) << step << " " << s;
            ASSERT_EQ(jb->frame_number[s], used ? model[s].id : 0);
            ASSERT_EQ(jb->size[s], used ? model[s].size : 0);
            ASSERT_EQ(jb->arrival_time[s], used ? 1000u + model[s].id : 0u);
            for (int i = 0; used && i < model[s].size; ++i) {
                ASSERT_EQ(jb->slot_data[s][i], static_cast<std::uint8_t>(model[s].id * 7 + i)) << step << " " << s;
            }
        }
    }
    jb_free(jb);
}

TEST(JitterBuffer, TakeCopiesTheFrameOutAndClosesTheGap) {
    JitterBuffer* jb = jb_create(4, SLOT_BYTES);
    ASSERT_NE(jb, nullptr);
    insert(jb, 160, 1, 32);
    insert(jb, 320, 2, 6);
    insert(jb, 480, 3, 13);

    Taken t = take(jb, 160);  // slot 0: everything moves down
    ASSERT_EQ(t.status, JB_FOUND);
    EXPECT_EQ(t.size, 32);
    EXPECT_EQ(t.arrival, 1001u);
    EXPECT_EQ(t.id, 1);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(t.bytes[i], static_cast<std::uint8_t>(7 + i));
    EXPECT_EQ(slots(jb), (Slots{{320, 2}, {480, 3}}));
    EXPECT_EQ(jb->size[0], 6);
    EXPECT_EQ(jb->slot_data[1][12], static_cast<std::uint8_t>(21 + 12));
    // The vacated slot's values are cleared.
    EXPECT_EQ(jb->timestamp[2] | jb->arrival_time[2] | jb->frame_number[2] | jb->size[2], 0u);

    Taken last = take(jb, 480);  // the last occupied slot: nothing moves
    ASSERT_EQ(last.status, JB_FOUND);
    EXPECT_EQ(last.size, 13);
    EXPECT_EQ(slots(jb), (Slots{{320, 2}}));
    EXPECT_EQ(jb->timestamp[1] | jb->size[1], 0u);
    jb_free(jb);
}

TEST(JitterBuffer, TakeWithoutAMatchChangesOnlyTheSize) {
    JitterBuffer* jb = jb_create(2, SLOT_BYTES);
    ASSERT_NE(jb, nullptr);
    Taken empty = take(jb, 160);
    EXPECT_EQ(empty.status, JB_EMPTY);
    EXPECT_EQ(empty.size, 0);
    EXPECT_EQ(empty.arrival, 0xAAAAAAAAu);
    EXPECT_EQ(empty.id, 0xBBBB);

    insert(jb, 320, 1);
    Taken missing = take(jb, 160);
    EXPECT_EQ(missing.status, JB_NOT_FOUND);
    EXPECT_EQ(missing.size, 0);
    EXPECT_EQ(missing.arrival, 0xAAAAAAAAu);
    EXPECT_EQ(missing.id, 0xBBBB);
    EXPECT_EQ(missing.bytes[0], 0xCC);
    EXPECT_EQ(jb_count(jb), 1);  // a frame never asked for stays
    jb_free(jb);
}

TEST(JitterBuffer, FullBufferRefusesWithoutEviction) {
    JitterBuffer* one = jb_create(1, SLOT_BYTES);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(insert(one, 320, 1), JB_OK);
    EXPECT_EQ(insert(one, 480, 2), JB_FULL);
    EXPECT_EQ(insert(one, 0, 3), JB_FULL);  // older than every stored frame: still refused
    EXPECT_EQ(slots(one), (Slots{{320, 1}}));
    EXPECT_EQ(take(one, 320).status, JB_FOUND);
    EXPECT_EQ(insert(one, 480, 4), JB_OK);
    jb_free(one);

    JitterBuffer* none = jb_create(0, SLOT_BYTES);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(insert(none, 0, 1), JB_FULL);
    EXPECT_EQ(take(none, 0).status, JB_EMPTY);
    jb_free(none);
}

TEST(JitterBuffer, SizesAboveTheSlotAreRefusedAndZeroSizeIsKept) {
    JitterBuffer* jb = jb_create(3, SLOT_BYTES);
    ASSERT_NE(jb, nullptr);
    EXPECT_EQ(insert(jb, 160, 1, SLOT_BYTES + 1), JB_BAD_SIZE);
    EXPECT_EQ(jb_count(jb), 0);
    EXPECT_EQ(insert(jb, 160, 2, 0), JB_OK);
    Taken t = take(jb, 160);
    EXPECT_EQ(t.status, JB_FOUND);
    EXPECT_EQ(t.size, 0);
    EXPECT_EQ(t.bytes[0], 0xCC);  // nothing copied
    jb_free(jb);
}

TEST(JitterBuffer, MoveSlotChecksBothIndicesSourceFirst) {
    JitterBuffer* jb = jb_create(3, SLOT_BYTES);
    ASSERT_NE(jb, nullptr);
    insert(jb, 160, 1);
    EXPECT_EQ(jb_move_slot(jb, 3, 0), JB_BAD_SOURCE);
    EXPECT_EQ(jb_move_slot(jb, -1, -1), JB_BAD_SOURCE);
    EXPECT_EQ(jb_move_slot(jb, 0, -1), JB_BAD_DESTINATION);
    EXPECT_EQ(jb_move_slot(jb, 0, 3), JB_BAD_DESTINATION);
    EXPECT_EQ(slots(jb), (Slots{{160, 1}}));
    EXPECT_EQ(jb->timestamp[1], 0u);

    EXPECT_EQ(jb_move_slot(jb, 0, 2), JB_OK);  // into an unoccupied slot; count untouched
    EXPECT_EQ(jb_count(jb), 1);
    EXPECT_EQ(jb->timestamp[2], 160u);
    EXPECT_EQ(jb->slot_data[2][3], jb->slot_data[0][3]);
    EXPECT_EQ(jb->timestamp[0], 160u);  // the source is left as it was

    jb_reset(jb);
    EXPECT_EQ(jb_count(jb), 0);
    EXPECT_EQ(jb->timestamp[0] | jb->timestamp[2], 0u);
    jb_free(jb);
}

TEST(JitterBuffer, FramesWithoutBytesTakeTheSameDecisions) {
    // A caller that never reads the bytes back stores none and takes none out:
    // the refusals, the order and the values stay those of a buffer given bytes.
    JitterBuffer* with = jb_create(3, SLOT_BYTES);
    JitterBuffer* without = jb_create(3, SLOT_BYTES);
    ASSERT_NE(with, nullptr);
    ASSERT_NE(without, nullptr);
    struct Step {
        bool insert;
        std::uint32_t timestamp;
        std::uint16_t size;
    };
    const Step steps[] = {{true, 320, 6},  {true, 160, 32}, {true, 320, 33}, {true, 480, 1},
                          {true, 640, 8},  {false, 320, 0}, {false, 160, 0}, {false, 999, 0},
                          {true, 160, 0},  {false, 160, 0}, {false, 320, 0}, {false, 480, 0}};
    std::uint16_t id = 0;
    for (const Step& step : steps) {
        ++id;
        if (step.insert) {
            std::uint8_t bytes[SLOT_BYTES + 1] = {};
            ASSERT_EQ(jb_insert(without, 1000u + id, step.timestamp, id, step.size, nullptr),
                      jb_insert(with, 1000u + id, step.timestamp, id, step.size, bytes))
                << id;
        } else {
            std::uint8_t bytes[SLOT_BYTES];
            std::uint16_t size[2] = {99, 99}, number[2] = {0, 0};
            std::uint32_t arrival[2] = {0, 0};
            ASSERT_EQ(jb_take(without, step.timestamp, nullptr, &size[0], &arrival[0], &number[0]),
                      jb_take(with, step.timestamp, bytes, &size[1], &arrival[1], &number[1]))
                << id;
            EXPECT_EQ(size[0], size[1]) << id;
            EXPECT_EQ(arrival[0], arrival[1]) << id;
            EXPECT_EQ(number[0], number[1]) << id;
        }
        ASSERT_EQ(slots(without), slots(with)) << id;
        for (int s = 0; s < with->count; ++s) ASSERT_EQ(without->size[s], with->size[s]) << id;
    }
    jb_free(with);
    jb_free(without);
}

}  // namespace

namespace {

TEST(JitterBuffer, EverySlotKeepsItsOwnStorageBlock) {
    // Frames move between slots by copy: inserting before stored frames and
    // taking from the front or the middle never exchanges the slots' blocks.
    JitterBuffer* jb = jb_create(40, SLOT_BYTES);
    ASSERT_NE(jb, nullptr);
    std::vector<std::uint8_t*> blocks(jb->slot_data, jb->slot_data + jb->capacity);
    std::uint8_t bytes[SLOT_BYTES];
    for (std::uint16_t id = 1; id <= 40; ++id) {  // descending timestamps: every insert shifts the rest up
        for (std::uint16_t i = 0; i < SLOT_BYTES; ++i) bytes[i] = static_cast<std::uint8_t>(id + i);
        ASSERT_EQ(jb_insert(jb, id, 10000u - 160u * id, id, SLOT_BYTES, bytes), JB_OK);
    }
    std::uint16_t size = 0, number = 0;
    std::uint32_t arrival = 0;
    ASSERT_EQ(jb_take(jb, 10000u - 160u * 40, bytes, &size, &arrival, &number), JB_FOUND);  // slot 0
    ASSERT_EQ(jb_take(jb, 10000u - 160u * 20, bytes, &size, &arrival, &number), JB_FOUND);  // the middle
    EXPECT_EQ(bytes[5], static_cast<std::uint8_t>(20 + 5));
    for (int s = 0; s < jb->capacity; ++s) EXPECT_EQ(jb->slot_data[s], blocks[s]) << s;
    for (int s = 0; s < jb->count; ++s) EXPECT_EQ(jb->slot_data[s][3], static_cast<std::uint8_t>(jb->frame_number[s] + 3)) << s;
    jb_free(jb);
}

}  // namespace

#include "jitter/frame_ring.h"

namespace {

// The ring without bytes decides as the buffer does, operation by operation:
// frames in order and out of it, equal timestamps, frames left behind at the
// front (taken around), the ring's wrap, full and oversized frames, and
// sizes that are not powers of two.
TEST(FrameRing, DecidesAsTheBufferDoesWithoutItsBytes) {
    for (const std::uint16_t slots : {1, 3, 8, 13, 64}) {
        SCOPED_TRACE(slots);
        JitterBuffer* jb = jb_create(slots, SLOT_BYTES);
        FrameRing* ring = ring_create(slots, SLOT_BYTES);
        ASSERT_NE(jb, nullptr);
        ASSERT_NE(ring, nullptr);
        std::uint32_t random = 7u + slots, due = 160u * 50;
        const auto next = [&random](std::uint32_t n) { return (random = random * 1103515245u + 12345u) >> 8 & (n - 1); };
        for (std::uint16_t op = 1; op <= 20000; ++op) {
            const std::uint32_t kind = next(8);
            if (kind < 4) {  // mostly the next frames in order; some late, early, duplicated or off the grid
                const std::uint32_t ts = due + 160u * next(8) - (next(16) == 0 ? 320u : 0u) + (next(64) == 0 ? 80u : 0u);
                const auto size = static_cast<std::uint16_t>(next(64) == 0 ? SLOT_BYTES + 1 : 1 + next(32));
                ASSERT_EQ(ring_insert(ring, op, ts, op, size), jb_insert(jb, op, ts, op, size, nullptr)) << op;
            } else if (kind < 7) {  // the slot due, as the engine plays it
                std::uint16_t jb_size = 0, ring_size = 0, jb_number = 0, ring_number = 0;
                std::uint32_t jb_arrival = 0, ring_arrival = 0;
                ASSERT_EQ(ring_take(ring, due, &ring_size, &ring_arrival, &ring_number),
                          jb_take(jb, due, nullptr, &jb_size, &jb_arrival, &jb_number))
                    << op;
                ASSERT_EQ(ring_size, jb_size);
                if (jb_size != 0) {
                    ASSERT_EQ(ring_arrival, jb_arrival);
                    ASSERT_EQ(ring_number, jb_number);
                }
                due += 160;
            } else {
                const std::uint32_t ts = due + 160u * next(4) - 160u;
                ASSERT_EQ(ring_holds(ring, ts), jb_holds(jb, ts)) << op;
            }
            ASSERT_EQ(ring_count(ring), jb_count(jb));
            for (std::uint16_t s = 0; s < jb_count(jb); ++s) {
                ASSERT_EQ(ring_slot(ring, s).timestamp, jb_timestamp(jb, s)) << op << " slot " << s;
                ASSERT_EQ(ring_slot(ring, s).arrival_time, jb_arrival_time(jb, s)) << op << " slot " << s;
            }
        }
        jb_free(jb);
        ring_free(ring);
    }
    EXPECT_EQ(ring_create(0, SLOT_BYTES), nullptr);
    EXPECT_EQ(ring_create(JB_MAX_SLOTS + 1, SLOT_BYTES), nullptr);
}

}  // namespace
