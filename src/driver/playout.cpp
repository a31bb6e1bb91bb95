#include "driver/playout.h"

#include <cstdlib>

#include "decoding/decode_step.h"
#include "input/amr_payload.h"
#include "input/rtp_header.h"
#include "input/rtpdump_reader.h"
#include "jitter/jitter_buffer.h"

namespace {

// Everything one run owns, in fixed storage that every packet and slot reuse.
struct PlayoutRun {
    // Clock state, all in sample time (RTP timestamps for next_due_timestamp).
    std::uint32_t clock;
    std::uint32_t pending_arrival;
    bool input_available;
    std::uint32_t next_playout;
    std::uint32_t next_due_timestamp;
    bool last_was_sid;
    std::uint32_t last_arrival;
    // Once the input has ended: slots left until the last stored frame that
    // can still become due has been played (0: none can).
    std::uint32_t tail_slots;

    // The current packet.
    RtpDumpRecordHeader record;
    std::uint8_t packet[RTPDUMP_PACKET_BYTES];
    RtpHeader rtp;
    int payload_length;

    FrameRecord slot_record;
    JitterBuffer* buffer;
    DecodeContext decode;
    std::FILE* input;
    std::FILE* output;
    std::FILE* rx_log;
    std::FILE* dec_log;
    RunStatistics* statistics;
};

// The counters are signed 32-bit; count in unsigned arithmetic so that an
// absurdly long run wraps instead of overflowing.
void add_to(std::int32_t* counter, std::uint32_t amount) {
    *counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(*counter) + amount);
}

std::uint32_t arrival_of(const RtpDumpRecordHeader* record) { return record->offset_ms * 8u; }

// First playout instant: the buffering time is a signed tick count; an instant
// that would fall outside sample time is held at its bound.
std::uint32_t first_playout_instant(std::uint32_t arrival, std::uint32_t buffering_time) {
    const std::int64_t instant = std::int64_t{arrival} + std::int64_t{static_cast<std::int32_t>(buffering_time)};
    if (instant < 0) return 0;
    if (instant > std::int64_t{UINT32_MAX}) return UINT32_MAX;
    return static_cast<std::uint32_t>(instant);
}

// Reads the next packet that holds a whole fixed RTP header; shorter records
// are skipped as if they were not in the file. 1: a packet; 0: input ended.
int read_next_packet(PlayoutRun* run) {
    while (rtpdump_read_packet(&run->record, run->packet, run->input) == 1) {
        const int length = run->record.packet_length;
        if (length < RTP_FIXED_HEADER_BYTES) continue;
        run->payload_length = rtp_parse_header(&run->rtp, run->packet, length);
        return 1;
    }
    return 0;
}

// Slots still to play until the last stored frame on the playout grid at or
// above the timestamp due has been played; frames below it or off the grid
// are never taken out.
std::uint32_t slots_until_last_due(const JitterBuffer* buffer, std::uint32_t next_due) {
    std::uint32_t slots = 0;
    for (int slot = 0; slot < buffer->count; ++slot) {
        const std::uint32_t ts = buffer->timestamp[slot];
        if (ts < next_due || (ts - next_due) % AMR_FRAME_TICKS != 0) continue;
        const std::uint32_t needed = (ts - next_due) / AMR_FRAME_TICKS + 1;
        if (needed > slots) slots = needed;
    }
    return slots;
}

// Admission of one table-of-contents entry of the packet being taken in.
void admit_frame(void* user, std::uint32_t timestamp, const FrameRecord* record, int octet_count) {
    auto* run = static_cast<PlayoutRun*>(user);
    RunStatistics* statistics = run->statistics;
    add_to(&statistics->frames_received, 1);
    if (octet_count == 0) return;  // no speech octets: counted, nothing else

    int status = RX_STORED;
    if (timestamp < run->next_due_timestamp) {
        add_to(&statistics->delayed_frames, 1);
        status = RX_LATE;
    } else if (jb_insert(run->buffer, run->pending_arrival, timestamp,
                         static_cast<std::uint16_t>(statistics->frames_received),
                         static_cast<std::uint16_t>(octet_count + 1), record->bytes) != JB_OK) {
        add_to(&statistics->dropped_frames, 1);
        status = RX_DROPPED;
    }
    std::fprintf(run->rx_log, " %10d  %10d  %3d \n", static_cast<std::int32_t>(run->pending_arrival),
                 static_cast<std::int32_t>(timestamp), status);
}

// Takes in the pending packet and reads the one after it.
void take_in_packet(PlayoutRun* run) {
    amr_split_payload(run->rtp.payload, run->payload_length, run->rtp.timestamp, admit_frame, run);
    if (read_next_packet(run) == 1) {
        run->pending_arrival = arrival_of(&run->record);
        add_to(&run->statistics->packets_received, 1);
    } else {
        run->input_available = false;
        run->tail_slots = slots_until_last_due(run->buffer, run->next_due_timestamp);
    }
}

void play_slot(PlayoutRun* run) {
    std::uint16_t size = 0;
    std::uint32_t arrival = 0;
    std::uint16_t frame_number = 0;
    if (jb_take(run->buffer, run->next_due_timestamp, run->slot_record.bytes, &size, &arrival,
                &frame_number) == JB_FOUND) {
        const int status = size <= PLAYOUT_SID_MAX_BYTES ? DEC_SID : DEC_SPEECH;
        std::fprintf(run->dec_log, " %10d  %10d  %10d  %3d \n", static_cast<std::int32_t>(run->next_playout),
                     static_cast<std::int32_t>(arrival), static_cast<std::int32_t>(run->next_due_timestamp),
                     status);
        run->last_was_sid = status == DEC_SID;
        run->last_arrival = arrival;
        add_to(&run->statistics->frames_decoded, 1);
    } else {
        run->slot_record.bytes[0] = AMR_NO_DATA_RECORD;
        if (!run->last_was_sid) {
            std::fprintf(run->dec_log, " %10d  %10d  %10d  %3d \n",
                         static_cast<std::int32_t>(run->next_playout),
                         static_cast<std::int32_t>(run->last_arrival),
                         static_cast<std::int32_t>(run->next_due_timestamp), DEC_NO_FRAME);
        }
    }
    decode_slot(&run->decode, run->slot_record.bytes, run->output);
    if (!run->input_available && run->tail_slots > 0) --run->tail_slots;
}

// Plays every slot whose instant the clock has reached. false when the next
// instant would lie beyond the end of 32-bit sample time.
bool play_due_slots(PlayoutRun* run) {
    add_to(&run->statistics->frames_for_output, (run->clock - run->next_playout) / AMR_FRAME_TICKS + 1);
    do {
        play_slot(run);
        const std::uint32_t played = run->next_playout;
        run->next_playout += AMR_FRAME_TICKS;
        run->next_due_timestamp += AMR_FRAME_TICKS;
        if (run->next_playout < played) return false;
    } while (run->next_playout <= run->clock);
    return true;
}

}  // namespace

std::int32_t run_playout(std::uint32_t buffering_time, std::uint16_t buffer_slots, std::FILE* input,
                         std::FILE* output, std::FILE* rx_log, std::FILE* dec_log, RunStatistics* statistics) {
    PlayoutRun run{};
    run.input = input;
    run.output = output;
    run.rx_log = rx_log;
    run.dec_log = dec_log;
    run.statistics = statistics;

    run.buffer = jb_create(buffer_slots, PLAYOUT_SLOT_BYTES);
    if (run.buffer == nullptr) {
        std::fprintf(stderr, "\n Error allocating memory for jitter buffer \n");
        std::exit(-1);
    }
    decode_setup(&run.decode);  // ends the process itself on failure

    if (read_next_packet(&run) == 1) {
        const std::uint32_t arrival = arrival_of(&run.record);
        run.pending_arrival = arrival;
        run.clock = arrival;
        run.next_playout = first_playout_instant(arrival, buffering_time);
        run.next_due_timestamp = run.rtp.timestamp;
        run.last_arrival = arrival;  // stands in until a frame has been taken out
        statistics->packets_received = 1;
        run.input_available = true;
    }

    // One step per tick: end test, intake, playout, tick. A step with nothing
    // to do costs the end test and two comparisons.
    for (;;) {
        if (!run.input_available && (jb_count(run.buffer) == 0 || run.tail_slots == 0)) break;
        while (run.input_available && run.pending_arrival <= run.clock) take_in_packet(&run);
        if (run.next_playout <= run.clock && !play_due_slots(&run)) break;
        if (++run.clock == 0) break;  // 32-bit sample time is used up
    }

    const std::int32_t lost_slots = run.decode.lost_slots;
    decode_teardown(&run.decode);
    jb_free(run.buffer);
    return lost_slots;
}
