// jitterlab report: replays one trace with one setting and writes the report
// page (headline, timeline, occupancy, speech and audio, optionally the heat
// map of a sweep) as one self-contained HTML file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <istream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_files.h"
#include "commands.h"
#include "engine/buffering_time.h"
#include "engine/trace.h"
#include "exit_status.h"
#include "input/rtpdump_stream_note.h"
#include "program_version.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/spool_file.h"
#include "engine/playout_engine.h"
#include "number_options.h"
#include "replay_inputs.h"
#include "report/report_page.h"
#include "report/report_replay.h"
#include "report/speech_track.h"
#include "report/sweep_heat_map.h"
#include "sweep/sweep.h"
#include "sweep/sweep_advice.h"
#include "sweep/sweep_grid.h"
#include "sweep/sweep_quality.h"
#include "sweep/trace_fingerprint.h"

namespace {

struct ReportArguments {
    std::string trace;
    double bt_ms = 0;
    int bs = 0;
    std::string output;
    std::string sweep_file;   // a sweep's JSON lines
    std::string sweep_bt;     // or a sweep to run: its buffering times
    std::string sweep_bs;     // and buffer sizes
    double target = 1.0;      // late+dropped % the recommended setting must meet
    double max_delay = ADVICE_NO_DELAY_BOUND;  // and the bound on its added delay p95, in ms
    AudioFormat audio = AudioFormat::OPUS;
    std::string audio_dir;    // the audio files beside the page; empty: carried in it
    StreamSelectionArguments selection;
    bool discard_duplicates = false;  // the what-if receiver for the replay and the heat map
};

// Waveform buckets drawn at most: enough for a smooth full-width view, few
// enough for an hour of speech to zoom and pan smoothly.
constexpr std::size_t kMaxWaveBuckets = 60000;

void complain(const std::string& text) { std::fprintf(stderr, "jitterlab report: %s\n", text.c_str()); }

// The trace's name in the headline: its file name.
std::string trace_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The heat map the arguments ask for, into *map (none asked: *wanted false).
// Returns JL_EXIT_OK or the exit status of the failure, after its message.
int make_heat_map(const ReportArguments& args, const std::string& name, const Trace& trace, bool* wanted,
                  HeatMap* map) {
    *wanted = !args.sweep_file.empty() || !args.sweep_bt.empty();
    if (!*wanted) return JL_EXIT_OK;
    SweepGrid grid;
    std::vector<SweepMetrics> metrics;
    std::string error;
    if (!args.sweep_file.empty()) {
        InputFile input;
        if (auto problem = open_input(args.sweep_file, &input)) {
            complain(*problem);
            return JL_EXIT_NOINPUT;
        }
        InputStreamBuffer buffer(input.file);
        std::istream in(&buffer);
        if (!read_sweep_points(in, trace_name(name), trace_fingerprint(trace), &grid, &metrics, &error,
                               SWEEP_FILE_BOUNDS, sweep_receiver_name(args.discard_duplicates))) {
            complain(args.sweep_file + ": " + error);
            return JL_EXIT_DATAERR;
        }
        if (buffer.error() != 0) {
            complain(args.sweep_file + ": cannot read: " + std::strerror(buffer.error()));
            return JL_EXIT_NOINPUT;
        }
    } else {
        if (!parse_buffering_times(args.sweep_bt, &grid.buffering_times_ms, &error)) {
            complain("--sweep-bt: " + error);
            return JL_EXIT_USAGE;
        }
        if (!parse_buffer_sizes(args.sweep_bs, &grid.buffer_sizes, &error)) {
            complain("--sweep-bs: " + error);
            return JL_EXIT_USAGE;
        }
        if (sweep_point_count(grid) > SWEEP_MAX_POINTS) {
            complain("--sweep-bt, --sweep-bs: " + std::to_string(sweep_point_count(grid)) +
                     " points; a sweep takes at most " + std::to_string(SWEEP_MAX_POINTS));
            return JL_EXIT_USAGE;
        }
        if (!sweep_run(trace, grid, SweepOptions{0, false, {}, args.discard_duplicates}, &metrics, &error)) {
            complain(name + ": " + error);
            return JL_EXIT_DATAERR;
        }
    }
    *map = sweep_heat_map(grid, metrics, args.target, args.max_delay);
    return JL_EXIT_OK;
}

// A path as a relative URL: every byte but the unreserved ones and "/" escaped.
std::string url_path(const std::string& path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string url;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            url += c;
        } else {
            url += '%';
            url += hex[b >> 4];
            url += hex[b & 15];
        }
    }
    return url;
}

// Where one audio track goes: a file in --audio-dir, or a temporary file
// that the page then carries (a long call's tracks are tens of MB).
struct AudioOutput {
    std::string path;           // in --audio-dir; empty: for the page
    OutputFile file;
    SpoolFile spool;
    SpeechTrack* track = nullptr;
    ~AudioOutput() { speech_track_free(track); }
    std::ostream* stream() { return path.empty() ? &spool.stream() : &file.stream(); }
};

// The report's speech, both tracks and the envelope, as they are decoded.
struct ReportSpeech {
    const ReportArguments* args;
    const CodecDescription* codec;
    std::size_t played_slots;
    AudioOutput played, loss_free;
    WaveformEnvelope wave;
    std::string error;            // the played track's
    std::string loss_free_error;  // the loss-free track's, found on its own thread
    std::promise<bool> loss_free_started;  // its track and the envelope made (or not)
};

bool loss_free_begin(void* user, std::uint32_t, std::size_t slots) {
    auto* speech = static_cast<ReportSpeech*>(user);
    speech->wave = waveform_envelope_start(std::max(slots, speech->played_slots),
                                           static_cast<int>(speech->codec->frame_samples), kMaxWaveBuckets);
    speech->loss_free.track = speech_track_create(speech->args->audio, *speech->codec, slots,
                                                  speech->loss_free.stream(), &speech->loss_free_error);
    speech->loss_free_started.set_value(speech->loss_free.track != nullptr);
    return speech->loss_free.track != nullptr;
}

bool loss_free_slot(void* user, const std::int16_t* samples) {
    auto* speech = static_cast<ReportSpeech*>(user);
    waveform_add_loss_free(&speech->wave, samples);
    return speech_track_add(speech->loss_free.track, samples, &speech->loss_free_error);
}

bool played_slot(void* user, const ReportSlot& slot, const std::int16_t* samples) {
    auto* speech = static_cast<ReportSpeech*>(user);
    const std::uint8_t mark = slot.status != DEC_NO_FRAME ? WAVE_MARK_NONE
                              : slot_is_concealed(slot)   ? WAVE_MARK_CONCEALED
                                                          : WAVE_MARK_DTX_PAUSE;
    waveform_add_played(&speech->wave, samples, mark);
    return speech_track_add(speech->played.track, samples, &speech->error);
}

// Opens the track's file in --audio-dir (made if missing), or its temporary
// file. JL_EXIT_OK or the failure's status, after its message.
int open_audio_file(const ReportArguments& args, const char* name, const std::vector<std::string>& inputs,
                    AudioOutput* output) {
    if (args.audio_dir.empty()) {
        if (auto problem = output->spool.open()) {
            complain(*problem);
            return JL_EXIT_CANTCREAT;
        }
        return JL_EXIT_OK;
    }
    std::error_code failure;
    std::filesystem::create_directories(args.audio_dir, failure);
    if (failure) {
        complain("--audio-dir " + args.audio_dir + ": cannot create it: " + failure.message());
        return JL_EXIT_CANTCREAT;
    }
    output->path = (std::filesystem::path(args.audio_dir) / (std::string(name) + "." +
                                                              audio_format_extension(args.audio))).string();
    if (auto problem = output->file.open(output->path, inputs)) {
        complain(problem->message);
        return output_problem_status(*problem);
    }
    return JL_EXIT_OK;
}

// The page's reference to an audio file: its path from the page's folder
// (the current folder for a page written to standard output or a device).
std::string audio_url(const std::string& page, const std::string& audio) {
    namespace fs = std::filesystem;
    std::error_code failure;
    fs::path folder = fs::current_path(failure);
    struct stat st {};
    const bool page_is_file = page != "-" && (stat(page.c_str(), &st) != 0 || S_ISREG(st.st_mode));
    if (page_is_file) folder = fs::absolute(page, failure).parent_path();
    const fs::path file = fs::absolute(audio, failure).lexically_normal();
    return url_path(file.lexically_relative(folder.lexically_normal()).generic_string());
}

// Ends a track into the page's audio. JL_EXIT_OK or the failure's status, after its message.
int finish_audio(const ReportArguments& args, AudioOutput* output, PageAudio* page) {
    std::string error;
    if (!speech_track_finish(output->track, &error)) {
        if (auto problem = output->spool.write_failure()) {
            complain(*problem);
            return JL_EXIT_IOERR;
        }
        complain((output->path.empty() ? args.trace : output->path) + ": " + error);
        return output->path.empty() ? JL_EXIT_SOFTWARE : JL_EXIT_IOERR;
    }
    page->media_type = audio_format_media_type(args.audio);
    if (output->path.empty()) {
        page->bytes = &output->spool;
    } else {
        page->url = audio_url(args.output, output->path);
    }
    return JL_EXIT_OK;
}

int run_report(const ReportArguments& args) {
    // The trace, or the one stream of a capture its selection picks.
    ReplayStream stream;
    InputFailure failure;
    if (const int status = one_replay_stream(args.trace, args.selection, CodecChoice::AUTO, &stream, &failure);
        status != JL_EXIT_OK) {
        print_input_failure("jitterlab report", failure);
        return status;
    }
    const std::string name = stream.identity.name();
    const Trace& trace = stream.trace;
    for (const std::string& warning : replay_stream_warnings(stream)) complain(name + ": " + warning);
    std::string error;
    if (!sweep_check_buffering_times(trace, {args.bt_ms}, &error)) {
        complain(args.trace + ": --bt: " + error);
        return JL_EXIT_USAGE;
    }
    const SweepSetting setting{args.bt_ms, static_cast<std::uint16_t>(args.bs)};
    if (!sweep_check_trace(trace, &error)) {
        // The span, with the report's own bound.
        complain(name + ": " + error.substr(0, error.find(';')) + "; " + report_too_long_message());
        return JL_EXIT_DATAERR;
    }
    // The figures beyond the counters, as the sweep gives them for this
    // setting; its replay, which decodes nothing, also tells the length of
    // the one to come.
    const SweepMetrics metrics = sweep_point(trace, setting, args.discard_duplicates);
    if (static_cast<std::uint32_t>(metrics.counters.frames_for_output) > REPORT_MAX_SLOTS) {
        complain(name + ": " + report_too_long_message());
        return JL_EXIT_DATAERR;
    }
    std::vector<std::string> inputs{args.trace};
    if (!args.sweep_file.empty()) inputs.push_back(args.sweep_file);
    OutputFile out;
    if (auto problem = out.open(args.output, inputs)) {
        complain(problem->message);
        return output_problem_status(*problem);
    }
    ReportSpeech speech{&args, trace.codec, static_cast<std::size_t>(metrics.counters.frames_for_output),
                        {}, {}, {}, {}, {}, {}};
    for (auto [name, output] : {std::pair{"played", &speech.played}, std::pair{"loss-free", &speech.loss_free}}) {
        if (const int status = open_audio_file(args, name, inputs, output); status != JL_EXIT_OK) return status;
    }
    // The loss-free decoding the sweep's quality measure compares with (its
    // slot i is the timestamp the replay's slot i plays) runs on a thread of
    // its own beside the replay, each encoding its own track; the envelope is
    // made before either adds to it, each filling its own half.
    ReportReplay replay;
    std::future<bool> started = speech.loss_free_started.get_future();
    std::string loss_free_failure;
    std::thread loss_free_thread([&] {
        const bool done = loss_free_decode(trace, REPORT_MAX_SLOTS,
                                           LossFreeSpeechSink{loss_free_begin, loss_free_slot, &speech}, &loss_free_failure);
        if (!done && loss_free_failure.empty()) loss_free_failure = speech.loss_free_error;
        try {
            speech.loss_free_started.set_value(false);  // it stopped before its start
        } catch (const std::future_error&) {
        }
    });
    const bool loss_free_going = started.get();
    bool played_done = false;
    if (loss_free_going) {
        speech.played.track =
            speech_track_create(args.audio, *trace.codec, speech.played_slots, speech.played.stream(), &speech.error);
        played_done = speech.played.track != nullptr &&
                      replay_for_report(trace, setting.bt_ms, setting.buffer_slots, PlayedSpeechSink{played_slot, &speech},
                                        &replay, &error, args.discard_duplicates);
        if (!played_done && speech.error.empty()) speech.error = error;
    }
    loss_free_thread.join();
    // A track that could not be kept for the page (its folder full, a file size limit).
    for (const AudioOutput* audio : {&speech.played, &speech.loss_free}) {
        if (auto problem = audio->spool.write_failure()) {
            complain(*problem);
            return JL_EXIT_IOERR;
        }
    }
    if (!loss_free_failure.empty()) {
        complain(name + ": " + loss_free_failure);
        return JL_EXIT_DATAERR;
    }
    if (!played_done) {
        complain(name + ": " + speech.error);
        return JL_EXIT_DATAERR;
    }
    PageAudio played_audio, loss_free_audio;
    if (const int status = finish_audio(args, &speech.played, &played_audio); status != JL_EXIT_OK) return status;
    if (const int status = finish_audio(args, &speech.loss_free, &loss_free_audio); status != JL_EXIT_OK) return status;
    ReportPageInput page{};
    page.trace_name = trace_name(name);
    page.tool = std::string("jitterlab ") + JITTERPLAY_VERSION;
    // A pipe's page names the stream from the title: only a regular file's note can be read again.
    page.stream_note = stream.note ? &*stream.note : nullptr;
    page.bt_ms = args.bt_ms;
    page.trace = &trace;
    page.replay = &replay;
    TraceStreamFigures stream_figures;
    if (stream.capture_figures) {  // the capture's times are finer than the trace's milliseconds
        stream_figures.figures = *stream.capture_figures;
        stream_figures.run.wraps = stream.capture_timestamps.wraps;
        stream_figures.run.first_wrap_packet = stream.capture_timestamps.first_wrap_packet;
        page.figures_from_capture = true;
    } else {
        stream_figures = trace_stream_figures(trace);
    }
    page.stream_figures = &stream_figures;
    page.figures = {metrics.concealed_slots, metrics.delay_mean_ms, metrics.delay_p95_ms, metrics.delay_max_ms};
    page.wave = &speech.wave;
    page.played_audio = &played_audio;
    page.loss_free_audio = &loss_free_audio;
    HeatMap heat_map;
    bool with_heat_map = false;
    if (const int status = make_heat_map(args, name, trace, &with_heat_map, &heat_map); status != JL_EXIT_OK) return status;
    page.heat_map = with_heat_map ? &heat_map : nullptr;

    if (auto problem = write_report_page(page, out.stream())) {
        complain(*problem);
        return JL_EXIT_IOERR;
    }
    // The audio files first, so that a page never refers to files not yet there.
    for (AudioOutput* audio : {&speech.played, &speech.loss_free}) {
        if (audio->path.empty()) continue;
        if (auto problem = audio->file.commit()) {
            complain(problem->message);
            return output_problem_status(*problem);
        }
    }
    if (auto problem = out.commit()) {
        complain(problem->message);
        return output_problem_status(*problem);
    }
    return JL_EXIT_OK;
}

}  // namespace

JitterlabCommand add_report_command(CLI::App& jitterlab) {
    auto args = std::make_shared<ReportArguments>();
    CLI::App* app = jitterlab.add_subcommand(
        "report", "Replay a trace with one setting and write an offline HTML report of it");
    app->add_option("trace", args->trace,
                    "RTP-dump trace, or capture (pcap, pcapng) with one AMR stream of " +
                        std::to_string(CAPTURE_MIN_STREAM_PACKETS) +
                        " packets or more (or the one stream the selection options pick)")
        ->required();
    add_selection_options(app, &args->selection);
    app->add_option("--bt", args->bt_ms, "buffering time in ms, as jitterplay's -bt")
        ->required()
        ->check(number_within(SWEEP_MIN_BT_MS, SWEEP_MAX_BT_MS, "ms"));
    app->add_option("--bs", args->bs, "buffer size in frame slots, as jitterplay's -bs")
        ->required()
        ->check(whole_number_within(1, REPLAY_MAX_SLOTS));
    app->add_option("-o,--output", args->output, "the HTML file to write (- for standard output)")->required();
    CLI::Option* file = app->add_option("--sweep", args->sweep_file,
                                        "a heat map from a sweep's JSON lines (jitterlab sweep --format jsonl)");
    CLI::Option* bt = app->add_option("--sweep-bt", args->sweep_bt,
                                      "a heat map from a sweep run here: its buffering times (as jitterlab sweep --bt)");
    CLI::Option* bs = app->add_option("--sweep-bs", args->sweep_bs, "and its buffer sizes (as jitterlab sweep --bs)");
    bt->needs(bs);
    bs->needs(bt);
    file->excludes(bt)->excludes(bs);
    app->add_option("--target", args->target,
                    "late+dropped % the heat map's recommended setting must meet (default 1)")
        ->check(number_within(0, 100, "%"));
    app->add_option("--max-delay", args->max_delay,
                    "the bound in ms on the added delay p95 of the heat map's recommended setting (default: none)")
        ->check(number_within(0, SWEEP_MAX_BT_MS, "ms"));
    // By name only: the format's name is its files' extension.
    app->add_option_function<std::string>(
           "--audio",
           [args](const std::string& name) {
               args->audio = name == audio_format_extension(AudioFormat::WAV) ? AudioFormat::WAV : AudioFormat::OPUS;
           },
           "the audio's format: opus (Ogg Opus, compact and lossy; the default) or wav (the exact samples)")
        ->check(CLI::IsMember({std::string(audio_format_extension(AudioFormat::OPUS)),
                               std::string(audio_format_extension(AudioFormat::WAV))}));
    app->add_option("--audio-dir", args->audio_dir,
                    "write the played and the loss-free audio into this folder (played.opus and loss-free.opus, "
                    "or .wav) and have the page refer to them instead of carrying them")
        ->check(CLI::Validator(
            [](const std::string& dir) {
                return dir == "-" ? std::string("needs a folder for the audio files, not - (standard output)")
                                  : std::string();
            },
            "DIR"));
    app->add_flag("--discard-duplicates", args->discard_duplicates,
                  "what if the receiver discarded a frame whose timestamp is already stored or played: the replay "
                  "(its discarded copies drawn on the timeline and counted in the headline), and the heat map from "
                  "the sweep's points of that receiver");
    return {app, [args] { return run_report(*args); }};
}
