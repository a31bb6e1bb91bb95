/*
 * Runs one trace through playout_replay and collects what its callbacks report. The start callback
 * opens the decoder, frame_arrived logs admissions, and slot_played logs each slot, decodes it and
 * hands the samples to the sink. All three share one Recorder on the stack of replay_for_report,
 * passed as the user pointer. The callbacks only raise flags when something stops them;
 * replay_for_report turns those into its result after the engine returns.
 */
#include "report/report_replay.h"

#include "decoding/codec_decoder.h"
#include "engine/buffering_time.h"
#include "engine/playout_engine.h"

namespace {

struct Recorder {
    ReportReplay* replay;
    const CodecDescription* codec;
    const PlayedSpeechSink* speech;
    CodecDecoder decoding;
    bool decoding_started;
    bool too_long;
    bool sink_stopped;
    std::int16_t samples[CODEC_MAX_FRAME_SAMPLES];
};

// The decoder, once the buffer exists.
bool start_decoding(void* user) {
    auto* recorder = static_cast<Recorder*>(user);
    recorder->decoding_started = codec_decoder_init(&recorder->decoding, *recorder->codec) == 0;
    // A failed init is freed here because replay_for_report frees only a decoder whose start
    // succeeded, so each path frees it once.
    if (!recorder->decoding_started) codec_decoder_free(&recorder->decoding);
    return recorder->decoding_started;
}

// Keeps the times of the occupancy points from ever decreasing: after a point at 960, an event at
// 800 is stored at 960.
void record_occupancy(ReportReplay* replay, std::uint32_t time, std::uint16_t buffered, std::uint16_t stale) {
    // A record earlier than the one before it is taken in at the later clock.
    if (!replay->occupancy.empty() && time < replay->occupancy.back().time) time = replay->occupancy.back().time;
    replay->occupancy.push_back({time, buffered, stale});
}

void frame_arrived(void* user, const FrameArrival* frame) {
    auto* recorder = static_cast<Recorder*>(user);
    ReportReplay* replay = recorder->replay;
    // Drops the low three bits and the top one: 0x3C gives 7, a speech mode, and 0x44 gives 8,
    // SID.
    const auto frame_type = static_cast<std::uint8_t>((frame->record[0] >> 3) & 0x0F);  // the ToC entry's FT
    replay->frames.push_back(
        {frame->arrival, frame->timestamp, frame->playout_instant, frame->status, frame->sequence, frame_type});
    if (frame->status == RX_DUPLICATE) return;  // the buffer is as it was
    record_occupancy(replay, frame->arrival, frame->buffered, frame->stale);
    // A full buffer with a stale frame in it would have had room without that frame.
    if (frame->status == RX_DROPPED && frame->stale > 0) ++replay->drops_with_stale;
}

void slot_played(void* user, const PlayedSlot* slot) {
    auto* recorder = static_cast<Recorder*>(user);
    ReportReplay* replay = recorder->replay;
    // The limit is 4 * 3600 * 50 = 720000 slots; the next one sets the flag and is neither kept
    // nor decoded.
    if (replay->slots.size() >= REPORT_MAX_SLOTS) {
        recorder->too_long = true;
        return;
    }
    replay->slots.push_back({slot->instant, slot->arrival, slot->status, slot->in_dtx_pause});
    record_occupancy(replay, slot->instant, slot->buffered, slot->stale);
    // Once the sink has refused a slot, later ones are still logged but no longer decoded or
    // handed on.
    if (recorder->sink_stopped) return;
    codec_decode(&recorder->decoding, slot->record, recorder->samples);
    // The next slot overwrites samples, so a sink that needs them longer must copy them during the
    // call.
    recorder->sink_stopped = !recorder->speech->slot(recorder->speech->user, replay->slots.back(), recorder->samples);
}

}  // namespace

std::string report_too_long_message() {
    return "the replay plays more than " + std::to_string(REPORT_MAX_HOURS) +
           " hours of slots; a report covers at most that";
}

bool replay_for_report(const Trace& trace, double buffering_time_ms, std::uint16_t buffer_slots,
                       const PlayedSpeechSink& speech, ReportReplay* replay, std::string* error,
                       bool discard_duplicates) {
    *replay = ReportReplay{};
    replay->codec = trace.codec;
    replay->buffering_time = buffering_time_from_ms(buffering_time_ms, *trace.codec);
    replay->buffer_slots = buffer_slots;
    replay->discards_duplicates = discard_duplicates;

    Recorder recorder{replay, trace.codec, &speech, {}, false, false, false, {}};
    TraceReader reader{&trace, 0};
    PlayoutObserver observer{frame_arrived, slot_played, &recorder};
    observer.start = start_decoding;
    const ReplayOutcome outcome =
        playout_replay(ReplaySetting{buffering_time_ms, buffer_slots, discard_duplicates}, *trace.codec,
                       trace_reader_read, &reader, &observer);
    // Comes before the checks below so that no early return leaks the decoder.
    if (recorder.decoding_started) codec_decoder_free(&recorder.decoding);
    replay->statistics = outcome.statistics;
    replay->stale_frames = outcome.stale_frames;
    replay->duplicates_discarded = outcome.duplicates_discarded;
    if (outcome.status == REPLAY_BAD_SLOTS || outcome.status == REPLAY_NO_BUFFER) {
        *error = "cannot create a jitter buffer of " + std::to_string(buffer_slots) + " slots";
        return false;
    }
    if (outcome.status == REPLAY_START_FAILED) {
        *error = "cannot create the speech decoder";
        return false;
    }
    if (recorder.too_long) {
        *error = report_too_long_message();
        return false;
    }
    // A stopped sink gives false with *error untouched, leaving the sink's own message in place.
    return !recorder.sink_stopped;
}
