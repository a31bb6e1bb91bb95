#include "report/report_replay.h"

#include "engine/playout_engine.h"
#include "jitter/jitter_buffer.h"
#include "decoding/decode_step.h"

namespace {

struct Recorder {
    ReportReplay* replay;
    DecodeContext decoding;
    bool too_long;
};

void record_occupancy(ReportReplay* replay, std::uint32_t time, std::uint16_t buffered) {
    // A record earlier than the one before it is taken in at the later clock.
    if (!replay->occupancy.empty() && time < replay->occupancy.back().time) time = replay->occupancy.back().time;
    replay->occupancy.push_back({time, buffered});
}

void frame_arrived(void* user, const FrameArrival* frame) {
    auto* recorder = static_cast<Recorder*>(user);
    ReportReplay* replay = recorder->replay;
    const auto frame_type = static_cast<std::uint8_t>((frame->record[0] >> 3) & 0x0F);  // the ToC entry's FT
    replay->frames.push_back(
        {frame->arrival, frame->timestamp, frame->playout_instant, frame->status, frame->sequence, frame_type});
    record_occupancy(replay, frame->arrival, frame->buffered);
}

void slot_played(void* user, const PlayedSlot* slot) {
    auto* recorder = static_cast<Recorder*>(user);
    ReportReplay* replay = recorder->replay;
    if (replay->slots.size() >= REPORT_MAX_SLOTS) {
        recorder->too_long = true;
        return;
    }
    replay->slots.push_back({slot->instant, slot->arrival, slot->status, slot->in_dtx_pause});
    record_occupancy(replay, slot->instant, slot->buffered);
    const std::size_t offset = replay->speech.size();
    replay->speech.resize(offset + AMR_FRAME_SAMPLES);
    decode_frame(&recorder->decoding, slot->record, replay->speech.data() + offset);
}

}  // namespace

std::string report_too_long_message() {
    return "the replay plays more than " + std::to_string(REPORT_MAX_HOURS) +
           " hours of slots; a report covers at most that";
}

bool replay_for_report(const Trace& trace, std::uint32_t buffering_time, std::uint16_t buffer_slots,
                       ReportReplay* replay, std::string* error) {
    *replay = ReportReplay{};
    replay->buffering_time = buffering_time;
    replay->buffer_slots = buffer_slots;

    JitterBuffer* buffer = jb_create(buffer_slots, PLAYOUT_SLOT_BYTES);
    if (buffer == nullptr) {
        *error = "cannot create a jitter buffer of " + std::to_string(buffer_slots) + " slots";
        return false;
    }
    Recorder recorder{replay, {}, false};
    if (decode_context_init(&recorder.decoding) != 0) {
        jb_free(buffer);
        *error = "cannot create the speech decoder";
        return false;
    }
    TraceReader reader{&trace, 0};
    const PlayoutObserver observer{frame_arrived, slot_played, &recorder};
    playout_engine_run(buffering_time, buffer, trace_reader_read, &reader, &observer, &replay->statistics);
    decode_context_free(&recorder.decoding);
    jb_free(buffer);
    if (recorder.too_long) {
        *error = report_too_long_message();
        return false;
    }
    return true;
}
