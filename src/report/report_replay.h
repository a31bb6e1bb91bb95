// One replay of a trace through the shared playout engine for the report:
// every frame's admission and every slot kept, the speech played out
// (exactly what jitterplay writes for the same trace and setting) handed on
// slot by slot as it is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/playout_engine.h"
#include "engine/run_statistics.h"
#include "engine/trace.h"

struct ReportFrame {
    std::uint32_t arrival;          // sample time
    std::uint32_t timestamp;
    std::uint32_t playout_instant;  // of the slot that plays (or played) its timestamp
    int status;                     // RX_STORED, RX_LATE, RX_DROPPED, or RX_DUPLICATE (a copy discarded)
    std::uint16_t sequence;         // RTP sequence number of its packet
    std::uint8_t frame_type;        // of its ToC entry (0-7 speech modes, 8 SID)
};

struct ReportSlot {
    std::uint32_t instant;
    std::uint32_t arrival;          // of the frame played (meaningless without one)
    int status;                     // DEC_SPEECH, DEC_SID, DEC_NO_FRAME
    bool in_dtx_pause;
};

// The buffer's frame count after an admission or a take, in event order.
struct OccupancyPoint {
    std::uint32_t time;             // sample time of the event
    std::uint16_t buffered;
    std::uint16_t stale;            // of them, frames stored that can never be played
};

struct ReportReplay {
    const CodecDescription* codec;  // the trace's: its clock is the sample time
    std::uint32_t buffering_time;   // sample time, a signed tick count in its 32-bit pattern
    std::uint16_t buffer_slots;
    RunStatistics statistics;
    // The what-if receiver that discards copies of stored or played frames:
    // its copies are among the frames too (RX_DUPLICATE), as in its rx_log.
    bool discards_duplicates;
    std::uint32_t duplicates_discarded;
    // One entry per frame and per slot: kept in deques, which grow by small
    // blocks, not by copying into twice the room as vectors do.
    std::deque<ReportFrame> frames;    // every frame with speech octets, as admission decided it
    std::deque<ReportSlot> slots;
    std::deque<OccupancyPoint> occupancy;
    std::uint16_t stale_frames;     // stored and never played, as the replay's outcome counts them
    std::int32_t drops_with_stale;  // frames dropped by a full buffer while stale frames held slots of it
};

// Where the played speech goes: every slot with its samples (the codec's
// frame), in playout order; false stops the replay's speech with the
// replay refused.
struct PlayedSpeechSink {
    bool (*slot)(void* user, const ReportSlot& slot, const std::int16_t* samples);
    void* user;
};

// Replays playout slots beyond this count are refused (a trace with a gap of
// days would otherwise fill memory with silence).
constexpr int REPORT_MAX_HOURS = 4;
constexpr std::size_t REPORT_MAX_SLOTS = REPORT_MAX_HOURS * 3600 * 50;

// Why a replay beyond REPORT_MAX_SLOTS is refused.
std::string report_too_long_message();

// Replays trace with the setting (buffering time in ms, as -bt) into *replay,
// its speech into speech. false with *error set when the buffer or the
// decoder cannot be created, the replay plays more than REPORT_MAX_SLOTS
// slots or the sink stops (its *error kept). discard_duplicates: the what-if
// receiver of ReplaySetting.
bool replay_for_report(const Trace& trace, double buffering_time_ms, std::uint16_t buffer_slots,
                       const PlayedSpeechSink& speech, ReportReplay* replay, std::string* error,
                       bool discard_duplicates = false);

// A slot without a frame outside a pause of discontinuous transmission: the
// decoder conceals a lost frame there.
inline bool slot_is_concealed(const ReportSlot& slot) {
    return slot.status == DEC_NO_FRAME && !slot.in_dtx_pause;
}
