// The playout decisions of one replay: admission of every frame (late,
// stored, dropped), the playout of every slot (the frame due or none), and
// the end of the run. Shared by jitterplay's run and by the companion tools;
// what happens to a frame or a slot beyond the decision (a log line, the
// decoding, a metric) is what the caller attaches through its observer.
//
// The engine steps from event to event (the next arrival, the next playout
// instant) with exactly the results of ticking through every 8 kHz sample.
// It allocates nothing; the caller creates the jitter buffer.
#pragma once

#include <cstdint>

#include "engine/run_statistics.h"
#include "input/amr_frame_facts.h"
#include "jitter/jitter_buffer.h"

// rx_log status of an arriving frame.
constexpr int RX_STORED = 0;
constexpr int RX_LATE = 1;
constexpr int RX_DROPPED = 2;

// dec_log status of a playout slot.
constexpr int DEC_SPEECH = 0;
constexpr int DEC_SID = 1;
constexpr int DEC_NO_FRAME = 2;

// Slot storage of the jitter buffer: the largest FrameRecord.
constexpr std::uint16_t PLAYOUT_SLOT_BYTES = AMR_NB_FRAMES.largest_record_bytes;

// One table-of-contents entry of a packet, split from its payload beforehand
// (a trace replayed many times is split once).
struct EngineFrame {
    std::uint32_t timestamp;        // RTP timestamp of the frame
    int octet_count;                // speech octets (0: the entry is counted, nothing else)
    const std::uint8_t* record;     // its FrameRecord, octet_count + 1 bytes
};

// One packet as the engine takes it in.
struct EnginePacket {
    std::uint32_t arrival;          // sample time: the record's offset_ms * 8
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
    const std::uint8_t* record;     // the FrameRecord decoded for the slot (the no-data record if none);
                                    // null for a frame played to an observer that reads no records
    int record_bytes;               // its length (1 for the no-data record)
};

// What the caller attaches; either function may be null.
struct PlayoutObserver {
    void (*frame_arrived)(void* user, const FrameArrival* frame);
    void (*slot_played)(void* user, const PlayedSlot* slot);
    void* user;
    // The observer never reads a played frame's record: the buffer is given
    // no bytes to keep (frame sizes and every decision stay the same).
    bool reads_no_records = false;
};

// Replays the whole trace from reader through buffer (empty, slots of
// PLAYOUT_SLOT_BYTES) with the given buffering time (a signed tick count in
// its 32-bit pattern) and adds what happened to statistics. Frames left in
// the buffer when no stored frame can still become due stay there.
void playout_engine_run(std::uint32_t buffering_time, JitterBuffer* buffer, EnginePacketReader reader,
                        void* reader_user, const PlayoutObserver* observer, RunStatistics* statistics);
