// The playout decisions of one replay: admission of every frame (late,
// stored, dropped), the playout of every slot (the frame due or none), and
// the end of the run. Shared by jitterplay's run and by the companion tools;
// what happens to a frame or a slot beyond the decision (a log line, the
// decoding, a metric) is what the caller attaches through its observer.
//
// One call replays a whole trace: playout_replay creates the jitter buffer
// for the setting, runs the engine and frees the buffer. The engine steps
// from event to event (the next arrival, the next playout instant) with
// exactly the results of ticking through every sample of the codec's clock,
// and allocates nothing once the buffer exists.
#pragma once

#include <cstdint>

#include "engine/codec.h"
#include "engine/run_statistics.h"
#include "jitter/jitter_buffer_limits.h"

// rx_log status of an arriving frame.
constexpr int RX_STORED = 0;
constexpr int RX_LATE = 1;
constexpr int RX_DROPPED = 2;
// Only with ReplaySetting::discard_duplicates: a copy of a frame already
// stored or already played, discarded.
constexpr int RX_DUPLICATE = 3;

// dec_log status of a playout slot.
constexpr int DEC_SPEECH = 0;
constexpr int DEC_SID = 1;
constexpr int DEC_NO_FRAME = 2;

// One table-of-contents entry of a packet, split from its payload beforehand
// (a trace replayed many times is split once).
struct EngineFrame {
    std::uint32_t timestamp;        // RTP timestamp of the frame
    int octet_count;                // speech octets (0: the entry is counted, nothing else)
    const std::uint8_t* record;     // its FrameRecord, octet_count + 1 bytes
};

// One packet as the engine takes it in.
struct EnginePacket {
    std::uint32_t arrival;          // sample time: the record's offset_ms in ticks of the codec's clock
    std::uint32_t timestamp;        // RTP timestamp of the packet's first frame
    const std::uint8_t* payload;    // AMR payload (octet-aligned), valid until the next read
    int payload_length;             // bytes of payload
    // Not null: the payload's entries as amr_split_payload hands them over,
    // taken in place of the payload (valid until the next read).
    const EngineFrame* frames;
    int frame_count;
    std::uint16_t sequence = 0;     // RTP sequence number, for observers that name packets
};

// Delivers the packets of a trace in file order. 1: *packet holds the next
// packet; 0: the input has ended (the reader is not called again).
using EnginePacketReader = int (*)(void* user, EnginePacket* packet);

// A frame with speech octets, as admission decided it.
struct FrameArrival {
    std::uint32_t arrival;          // arrival time of its packet
    std::uint32_t timestamp;        // its RTP timestamp
    std::uint32_t playout_instant;  // instant of the slot that plays (or played) this timestamp
    int status;                     // RX_STORED, RX_LATE or RX_DROPPED
    std::uint16_t buffered;         // frames in the buffer after the decision
    std::uint16_t stale;            // of them, those that can never be played (see PlayedSlot)
    bool never_due;                 // stored, but can never be played: its timestamp is already stored,
                                    // or off the grid of timestamps due
    const std::uint8_t* record;     // its FrameRecord, valid during the call
    int record_bytes;               // speech octets + 1
    std::uint16_t sequence;         // RTP sequence number of its packet
};

// One playout slot.
struct PlayedSlot {
    std::uint32_t instant;          // playout instant
    std::uint32_t arrival;          // arrival of the frame played, or of the last one played
    std::uint32_t timestamp;        // RTP timestamp due
    int status;                     // DEC_SPEECH, DEC_SID or DEC_NO_FRAME
    bool in_dtx_pause;              // no frame, after a played SID: the slot leaves no dec_log line
    std::uint16_t buffered;         // frames in the buffer after the take
    // Of them, the stale frames: stored, but never to be played, as told when
    // each was stored (a second copy of a stored timestamp, which stays
    // behind the first; a timestamp off the grid of timestamps due). They
    // hold their slots to the end of the replay.
    std::uint16_t stale;
    const std::uint8_t* record;     // the FrameRecord decoded for the slot (the no-data record if none);
                                    // null for a frame played to an observer that reads no records
    int record_bytes;               // its length (1 for the no-data record)
};

// What the caller attaches; either function may be null.
struct PlayoutObserver {
    void (*frame_arrived)(void* user, const FrameArrival* frame);
    void (*slot_played)(void* user, const PlayedSlot* slot);
    void* user;
    // The observer never reads a played frame's record: the frames are kept
    // without their bytes in a ring that moves none of them to store a frame
    // in order or take the one due (frame sizes and every decision stay
    // the buffer's).
    bool reads_no_records = false;
    // Called once the buffer exists, before the first packet is read (the
    // decoder's set-up, for one); false ends the replay there.
    bool (*start)(void* user) = nullptr;
};

// The most frame slots a replay's buffer may have; the command lines, the
// sweep's grid and the report take their limit from here.
constexpr std::uint16_t REPLAY_MAX_SLOTS = JB_MAX_SLOTS;

// One setting of the buffer, as jitterplay's -bt and -bs give it.
struct ReplaySetting {
    double buffering_time_ms;     // first arrival to first playout, in ms (negative allowed);
                                  // converted to the codec's sample time as jitterplay's -bt
    std::uint16_t buffer_slots;   // 1..REPLAY_MAX_SLOTS
    // A what-if receiver (not jitterplay's): a frame whose timestamp is
    // already stored, or was played in one of the last REPLAY_PLAYED_MEMORY
    // slots, is discarded (RX_DUPLICATE) instead of stored or counted late.
    bool discard_duplicates = false;
};

// Slots whose playing a de-duplicating receiver remembers: 65536 (21.8
// minutes of 20 ms frames). A copy older than that is late.
constexpr std::uint32_t REPLAY_PLAYED_MEMORY = 65536;

enum ReplayStatus : int {
    REPLAY_DONE = 0,              // the whole trace was replayed
    REPLAY_BAD_SLOTS = 1,         // buffer_slots outside 1..REPLAY_MAX_SLOTS: nothing was done
    REPLAY_NO_BUFFER = 2,         // the jitter buffer could not be created: nothing was done
    REPLAY_START_FAILED = 3,      // the observer's start refused: no packet was read
};

struct ReplayOutcome {
    ReplayStatus status;
    RunStatistics statistics;     // what happened (all 0 unless REPLAY_DONE)
    // Frames stored and never played: all of them are still stored at the
    // end. The stale frames of PlayedSlot, and any frame still due when a
    // replay ends at the end of 32-bit sample time.
    std::uint16_t stale_frames;
    // The sample time they held their slots, summed: each from its arrival to
    // the end of the replay (the end of its last slot, or the last arrival
    // taken in when that is later).
    std::uint64_t stale_ticks;
    // With discard_duplicates: the frames discarded as copies (RX_DUPLICATE).
    std::uint32_t duplicates_discarded;
};

// Replays the whole trace from reader (packets in file order, arrivals in the
// codec's sample time) with the setting: creates a buffer of
// setting.buffer_slots slots of codec.slot_bytes, calls the observer's start
// (if any), plays every packet and slot, and frees the buffer. Frames left in
// the buffer when no stored frame can still become due stay there.
ReplayOutcome playout_replay(const ReplaySetting& setting, const CodecDescription& codec, EnginePacketReader reader,
                             void* reader_user, const PlayoutObserver* observer);
