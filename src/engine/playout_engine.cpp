#include "engine/playout_engine.h"

#include <algorithm>

#include "engine/buffering_time.h"
#include "input/amr_payload.h"
#include "jitter/frame_ring.h"
#include "jitter/jitter_buffer.h"

namespace {

// The state of one replay. The clock only visits instants at which something
// happens (an arrival is taken in or a slot is due); in the ticks between,
// a tick-by-tick loop would do nothing but fail the same end test.
struct EngineRun {
    std::uint32_t clock;
    bool input_available;
    EnginePacket pending;            // read, not yet taken in
    std::uint32_t next_playout;
    std::uint32_t next_due_timestamp;
    bool last_was_sid;
    std::uint32_t last_arrival;
    // Once the input has ended: slots left until the last stored frame that
    // can still become due has been played (0: none can).
    std::uint32_t tail_slots;
    std::uint16_t stale;             // stored frames that can never be played
    std::uint32_t latest_arrival;    // of the packets taken in
    std::uint64_t slots_end;         // end of the last slot played (0: none yet)
    // The de-duplicating receiver's memory: per slot of the last
    // REPLAY_PLAYED_MEMORY, one bit, set when it played a frame; slot n
    // (counted from the first) at bit n % REPLAY_PLAYED_MEMORY.
    bool discard_duplicates;
    std::uint32_t slots_played;
    std::uint64_t played[REPLAY_PLAYED_MEMORY / 64];
    std::uint32_t* duplicates_discarded;

    // The frames stored: jitterplay's buffer, which keeps their bytes, or,
    // when nobody reads them back, a ring with the same decisions that moves
    // no frames (one of the two is null).
    JitterBuffer* buffer;
    FrameRing* ring;
    std::uint32_t frame_samples;     // the codec's playout step
    const CodecDescription* codec;
    EnginePacketReader reader;
    void* reader_user;
    const PlayoutObserver* observer;
    RunStatistics* statistics;
    bool keeps_records;              // the buffer holds each frame's bytes for the observer
    std::uint8_t slot_record[AMR_FRAME_RECORD_BYTES];
};

// The counters are signed 32-bit; count in unsigned arithmetic so that an
// absurdly long run wraps instead of overflowing.
void add_to(std::int32_t* counter, std::uint32_t amount) {
    *counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(*counter) + amount);
}

// The store's operations, on whichever of the two the run has.
std::uint16_t stored_count(const EngineRun* run) { return run->ring ? ring_count(run->ring) : jb_count(run->buffer); }
bool store_holds(const EngineRun* run, std::uint32_t timestamp) {
    return run->ring ? ring_holds(run->ring, timestamp) : jb_holds(run->buffer, timestamp);
}
std::uint32_t stored_timestamp(const EngineRun* run, std::uint16_t slot) {
    return run->ring ? ring_slot(run->ring, slot).timestamp : jb_timestamp(run->buffer, slot);
}
std::uint32_t stored_arrival(const EngineRun* run, std::uint16_t slot) {
    return run->ring ? ring_slot(run->ring, slot).arrival_time : jb_arrival_time(run->buffer, slot);
}

// First playout instant: the buffering time is a signed tick count; an instant
// that would fall outside sample time is held at its bound.
std::uint32_t first_playout_instant(std::uint32_t arrival, std::uint32_t buffering_time) {
    const std::int64_t instant = std::int64_t{arrival} + std::int64_t{static_cast<std::int32_t>(buffering_time)};
    if (instant < 0) return 0;
    if (instant > std::int64_t{UINT32_MAX}) return UINT32_MAX;
    return static_cast<std::uint32_t>(instant);
}

// Slots still to play until the last stored frame on the playout grid at or
// above the timestamp due has been played; frames below it or off the grid
// are never taken out.
std::uint32_t slots_until_last_due(const EngineRun* run, std::uint32_t next_due, std::uint32_t frame_samples) {
    std::uint32_t slots = 0;
    const std::uint16_t count = stored_count(run);
    for (std::uint16_t slot = 0; slot < count; ++slot) {
        const std::uint32_t ts = stored_timestamp(run, slot);
        if (ts < next_due || (ts - next_due) % frame_samples != 0) continue;
        const std::uint32_t needed = (ts - next_due) / frame_samples + 1;
        if (needed > slots) slots = needed;
    }
    return slots;
}

// Whether the de-duplicating receiver remembers playing a frame of this
// timestamp, below the one due.
bool was_played(const EngineRun* run, std::uint32_t timestamp) {
    const std::uint32_t behind = run->next_due_timestamp - timestamp;
    if (behind % run->frame_samples != 0) return false;  // off the grid: never played
    const std::uint32_t slots_back = behind / run->frame_samples;
    if (slots_back > run->slots_played || slots_back > REPLAY_PLAYED_MEMORY) return false;
    const std::uint32_t slot = (run->slots_played - slots_back) % REPLAY_PLAYED_MEMORY;
    return (run->played[slot / 64] >> (slot % 64) & 1u) != 0;
}

void note_played(EngineRun* run, bool frame_played) {
    if (!run->discard_duplicates) return;
    const std::uint32_t slot = run->slots_played % REPLAY_PLAYED_MEMORY;
    const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
    run->played[slot / 64] = frame_played ? run->played[slot / 64] | bit : run->played[slot / 64] & ~bit;
    ++run->slots_played;
}

// Admission of one table-of-contents entry of the packet being taken in.
void admit_frame(EngineRun* run, std::uint32_t timestamp, const std::uint8_t* record, int octet_count) {
    RunStatistics* statistics = run->statistics;
    add_to(&statistics->frames_received, 1);
    if (octet_count == 0) return;  // no speech octets: counted, nothing else

    const int record_bytes = octet_count + 1;
    int status = RX_STORED;
    bool never_due = false;
    if (run->discard_duplicates && (timestamp < run->next_due_timestamp ? was_played(run, timestamp)
                                                                         : store_holds(run, timestamp))) {
        ++*run->duplicates_discarded;
        status = RX_DUPLICATE;
    } else if (timestamp < run->next_due_timestamp) {
        add_to(&statistics->delayed_frames, 1);
        status = RX_LATE;
    } else {
        // Told before it is stored: a frame whose timestamp is already stored
        // stays behind that one, and one off the grid is never due.
        never_due = (timestamp - run->next_due_timestamp) % run->frame_samples != 0 ||
                    store_holds(run, timestamp);
        const auto frame_number = static_cast<std::uint16_t>(statistics->frames_received);
        const auto size = static_cast<std::uint16_t>(record_bytes);
        const std::int16_t stored =
            run->ring ? ring_insert(run->ring, run->pending.arrival, timestamp, frame_number, size)
                      : jb_insert(run->buffer, run->pending.arrival, timestamp, frame_number, size,
                                  run->keeps_records ? record : nullptr);
        if (stored != JB_OK) {
            add_to(&statistics->dropped_frames, 1);
            status = RX_DROPPED;
            never_due = false;
        } else if (never_due) {
            ++run->stale;
        }
    }
    const PlayoutObserver* observer = run->observer;
    if (observer == nullptr || observer->frame_arrived == nullptr) return;
    FrameArrival frame;
    frame.arrival = run->pending.arrival;
    frame.timestamp = timestamp;
    frame.playout_instant = run->next_playout + (timestamp - run->next_due_timestamp);
    frame.status = status;
    frame.buffered = stored_count(run);
    frame.stale = run->stale;
    frame.never_due = never_due;
    frame.record = record;
    frame.record_bytes = record_bytes;
    frame.sequence = run->pending.sequence;
    observer->frame_arrived(observer->user, &frame);
}

void admit_split_frame(void* user, std::uint32_t timestamp, const FrameRecord* record, int octet_count) {
    admit_frame(static_cast<EngineRun*>(user), timestamp, record->bytes, octet_count);
}

// Takes in the pending packet and reads the one after it.
void take_in_packet(EngineRun* run) {
    const EnginePacket& packet = run->pending;
    if (packet.arrival > run->latest_arrival) run->latest_arrival = packet.arrival;
    if (packet.frames != nullptr) {
        for (int i = 0; i < packet.frame_count; ++i) {
            admit_frame(run, packet.frames[i].timestamp, packet.frames[i].record, packet.frames[i].octet_count);
        }
    } else {
        amr_split_payload(packet.payload, packet.payload_length, packet.timestamp, admit_split_frame, run,
                          *run->codec->frames);
    }
    if (run->reader(run->reader_user, &run->pending) == 1) {
        add_to(&run->statistics->packets_received, 1);
    } else {
        run->input_available = false;
        run->tail_slots = slots_until_last_due(run, run->next_due_timestamp, run->frame_samples);
    }
}

void play_slot(EngineRun* run) {
    PlayedSlot slot;
    slot.instant = run->next_playout;
    slot.timestamp = run->next_due_timestamp;
    slot.record = run->slot_record;
    std::uint16_t size = 0;
    std::uint32_t arrival = 0;
    std::uint16_t frame_number = 0;
    const std::int16_t taken =
        run->ring ? ring_take(run->ring, run->next_due_timestamp, &size, &arrival, &frame_number)
                  : jb_take(run->buffer, run->next_due_timestamp, run->keeps_records ? run->slot_record : nullptr,
                            &size, &arrival, &frame_number);
    if (taken == JB_FOUND) {
        if (!run->keeps_records) slot.record = nullptr;
        slot.status = codec_is_sid_record(*run->codec, size) ? DEC_SID : DEC_SPEECH;
        slot.in_dtx_pause = false;
        slot.record_bytes = size;
        run->last_was_sid = slot.status == DEC_SID;
        run->last_arrival = arrival;
        add_to(&run->statistics->frames_decoded, 1);
        note_played(run, true);
    } else {
        note_played(run, false);
        run->slot_record[0] = AMR_NO_DATA_RECORD;
        slot.status = DEC_NO_FRAME;
        slot.in_dtx_pause = run->last_was_sid;
        slot.record_bytes = 1;
    }
    slot.arrival = run->last_arrival;
    slot.buffered = stored_count(run);
    slot.stale = run->stale;
    run->slots_end = std::uint64_t{slot.instant} + run->frame_samples;
    const PlayoutObserver* observer = run->observer;
    if (observer != nullptr && observer->slot_played != nullptr) observer->slot_played(observer->user, &slot);
    if (!run->input_available && run->tail_slots > 0) --run->tail_slots;
}

// Plays every slot whose instant the clock has reached. false when the next
// instant would lie beyond the end of 32-bit sample time.
bool play_due_slots(EngineRun* run) {
    add_to(&run->statistics->frames_for_output, (run->clock - run->next_playout) / run->frame_samples + 1);
    do {
        play_slot(run);
        const std::uint32_t played = run->next_playout;
        run->next_playout += run->frame_samples;
        run->next_due_timestamp += run->frame_samples;
        if (run->next_playout < played) return false;
    } while (run->next_playout <= run->clock);
    return true;
}

// The instant of the next step that does anything: the pending arrival or
// the next playout instant, whichever comes first, but not before the tick
// after clock. Called only while the run goes on, so one of them exists.
std::uint32_t next_event(const EngineRun* run) {
    std::uint32_t event = run->next_playout;
    if (run->input_available && run->pending.arrival < event) event = run->pending.arrival;
    const std::uint32_t next_tick = run->clock + 1;
    return event < next_tick ? next_tick : event;
}

// The frames never played, all still stored, and the sample time they held
// their slots to the end of the replay.
void count_stale(const EngineRun& run, ReplayOutcome* outcome) {
    const std::uint64_t end = std::max<std::uint64_t>(run.slots_end, run.latest_arrival);
    outcome->stale_frames = stored_count(&run);
    outcome->stale_ticks = 0;
    for (std::uint16_t slot = 0; slot < outcome->stale_frames; ++slot) {
        outcome->stale_ticks += end - stored_arrival(&run, slot);
    }
}

// Replays the whole trace from reader through buffer or ring (empty; the
// other null) with the buffering time in sample time (a signed tick count in
// its 32-bit pattern).
void run_engine(const ReplaySetting& setting, const CodecDescription& codec, JitterBuffer* buffer, FrameRing* ring,
                EnginePacketReader reader, void* reader_user, const PlayoutObserver* observer,
                ReplayOutcome* outcome) {
    const std::uint32_t buffering_time = buffering_time_from_ms(setting.buffering_time_ms, codec);
    RunStatistics* statistics = &outcome->statistics;
    EngineRun run{};
    run.discard_duplicates = setting.discard_duplicates;
    run.duplicates_discarded = &outcome->duplicates_discarded;
    run.buffer = buffer;
    run.ring = ring;
    run.codec = &codec;
    run.frame_samples = codec.frame_samples;
    run.reader = reader;
    run.reader_user = reader_user;
    run.observer = observer;
    run.statistics = statistics;
    run.keeps_records = buffer != nullptr;  // a ring is for an observer that reads no records

    if (reader(reader_user, &run.pending) == 1) {
        const std::uint32_t arrival = run.pending.arrival;
        run.clock = arrival;
        run.next_playout = first_playout_instant(arrival, buffering_time);
        run.next_due_timestamp = run.pending.timestamp;
        run.last_arrival = arrival;  // stands in until a frame has been taken out
        add_to(&statistics->packets_received, 1);
        run.input_available = true;
    }

    // Each step: end test, intake, playout, then on to the next step that
    // does anything. The run ends when 32-bit sample time is used up.
    for (;;) {
        if (!run.input_available && (stored_count(&run) == 0 || run.tail_slots == 0)) break;
        while (run.input_available && run.pending.arrival <= run.clock) take_in_packet(&run);
        if (run.next_playout <= run.clock && !play_due_slots(&run)) break;
        if (run.clock == UINT32_MAX) break;
        run.clock = next_event(&run);
    }
    count_stale(run, outcome);
}

}  // namespace

ReplayOutcome playout_replay(const ReplaySetting& setting, const CodecDescription& codec, EnginePacketReader reader,
                             void* reader_user, const PlayoutObserver* observer) {
    ReplayOutcome outcome{REPLAY_DONE, RunStatistics{}, 0, 0, 0};
    if (setting.buffer_slots < 1 || setting.buffer_slots > REPLAY_MAX_SLOTS) {
        outcome.status = REPLAY_BAD_SLOTS;
        return outcome;
    }
    // Frames nobody reads back need no bytes kept, nor moved.
    const bool keeps_records = observer != nullptr && !observer->reads_no_records;
    JitterBuffer* buffer = keeps_records ? jb_create(setting.buffer_slots, codec.slot_bytes) : nullptr;
    FrameRing* ring = keeps_records ? nullptr : ring_create(setting.buffer_slots, codec.slot_bytes);
    if (buffer == nullptr && ring == nullptr) {
        outcome.status = REPLAY_NO_BUFFER;
        return outcome;
    }
    if (observer != nullptr && observer->start != nullptr && !observer->start(observer->user)) {
        outcome.status = REPLAY_START_FAILED;
    } else {
        run_engine(setting, codec, buffer, ring, reader, reader_user, observer, &outcome);
    }
    jb_free(buffer);
    ring_free(ring);
    return outcome;
}
