#include "driver/playout.h"

#include <cstdlib>
#include <initializer_list>

#include "driver/log_line.h"
#include "driver/speech_output.h"
#include "engine/rtpdump_source.h"
#include "engine/trace.h"

namespace {

// What the replay attaches to the engine's decisions: the two logs and the
// decoding of every slot.
struct ReplayOutput {
    const CodecDescription* codec;
    SpeechOutput speech;
    std::FILE* output;
    std::FILE* rx_log;
    std::FILE* dec_log;
};

// One log line (format_log_line) appended to the log.
void write_log_line(std::FILE* log, std::initializer_list<std::uint32_t> values, int status) {
    char line[LOG_LINE_BYTES];
    std::fwrite(line, 1, static_cast<std::size_t>(format_log_line(line, values, status)), log);
}

void log_arrival(void* user, const FrameArrival* frame) {
    const auto* replay = static_cast<const ReplayOutput*>(user);
    write_log_line(replay->rx_log, {frame->arrival, frame->timestamp}, frame->status);
}

// The slot's log line first, then its samples.
void log_and_decode_slot(void* user, const PlayedSlot* slot) {
    auto* replay = static_cast<ReplayOutput*>(user);
    if (!slot->in_dtx_pause) {
        write_log_line(replay->dec_log, {slot->instant, slot->arrival, slot->timestamp}, slot->status);
    }
    decode_slot(&replay->speech, slot->record, replay->output);
}

// The decoder is set up once the buffer exists, as the run's set-up orders them.
bool set_up_decoding(void* user) {
    auto* replay = static_cast<ReplayOutput*>(user);
    return speech_output_start(&replay->speech, *replay->codec);
}

// The run over any packet reader of the codec's frames: the engine's outcome,
// the lost slots in *lost_slots.
ReplayOutcome run_codec_playout(const CodecDescription& codec, const ReplaySetting& setting, EnginePacketReader read,
                                void* reader, std::FILE* output, std::FILE* rx_log, std::FILE* dec_log,
                                bool flush_every_slot, std::int32_t* lost_slots) {
    ReplayOutput replay{};
    replay.codec = &codec;
    replay.speech.flush_every_slot = flush_every_slot;
    replay.output = output;
    replay.rx_log = rx_log;
    replay.dec_log = dec_log;

    PlayoutObserver observer{log_arrival, log_and_decode_slot, &replay};
    observer.start = set_up_decoding;
    const ReplayOutcome outcome = playout_replay(setting, codec, read, reader, &observer);
    *lost_slots = replay.speech.lost_slots;
    codec_decoder_free(&replay.speech.decoder);  // also one that failed to start
    return outcome;
}

}  // namespace

std::int32_t run_playout(double buffering_time_ms, std::uint16_t buffer_slots, std::FILE* input,
                         std::FILE* output, std::FILE* rx_log, std::FILE* dec_log, RunStatistics* statistics,
                         std::int64_t* misfit_packets) {
    RtpDumpSource source{};
    source.file = input;
    source.codec = &AMR_NB_CODEC;
    std::int32_t lost_slots = 0;
    const ReplayOutcome outcome =
        run_codec_playout(AMR_NB_CODEC, ReplaySetting{buffering_time_ms, buffer_slots}, rtpdump_source_read, &source,
                          output, rx_log, dec_log, true, &lost_slots);
    if (outcome.status == REPLAY_START_FAILED) {
        print_decoder_failure();
        std::exit(-1);
    }
    if (outcome.status != REPLAY_DONE) {  // the command line keeps the slot count within bounds
        std::fprintf(stderr, "\n Error allocating memory for jitter buffer \n");
        std::exit(-1);
    }
    *statistics = outcome.statistics;
    *misfit_packets = source.misfit_packets;
    return lost_slots;
}

bool run_trace_playout(const Trace& trace, double buffering_time_ms, std::uint16_t buffer_slots, std::FILE* output,
                       std::FILE* rx_log, std::FILE* dec_log, RunStatistics* statistics, std::int32_t* lost_slots,
                       bool discard_duplicates, std::uint32_t* duplicates_discarded) {
    TraceReader reader{&trace, 0};
    const ReplayOutcome outcome =
        run_codec_playout(*trace.codec, ReplaySetting{buffering_time_ms, buffer_slots, discard_duplicates},
                          trace_reader_read, &reader, output, rx_log, dec_log, false, lost_slots);
    *statistics = outcome.statistics;
    if (duplicates_discarded != nullptr) *duplicates_discarded = outcome.duplicates_discarded;
    return outcome.status == REPLAY_DONE;
}
