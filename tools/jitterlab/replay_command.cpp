// jitterlab replay TRACE --bt MS --bs SLOTS -o OUT.raw [--codec auto|amr-nb|amr-wb] [--logs DIR]:
// jitterplay's replay for AMR-NB and AMR-WB traces, or for one stream of a
// capture, extracted in memory as extract writes it. The same engine, log
// lines, messages and report as jitterplay; the codec's clock for every time,
// its frame step for every slot. For an AMR-NB trace it writes jitterplay's
// bytes; every output is written whole or not at all.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "command_files.h"
#include "commands.h"
#include "driver/playout.h"
#include "driver/report.h"
#include "engine/playout_engine.h"
#include "engine/trace.h"
#include "exit_status.h"
#include "files/file_identity.h"
#include "files/output_file.h"
#include "number_options.h"
#include "replay_inputs.h"
#include "sweep/sweep.h"
#include "sweep/sweep_grid.h"

namespace {

struct ReplayArguments {
    std::string trace;
    double bt_ms = 0.0;
    int bs = 0;
    std::string output;
    std::string codec = "auto";
    std::string logs = ".";
    bool discard_duplicates = false;
    StreamSelectionArguments selection;
};

void complain(const std::string& text) { std::fprintf(stderr, "jitterlab replay: %s\n", text.c_str()); }

CodecChoice choice_of(const std::string& name) {
    if (name == "amr-nb") return CodecChoice::AMR_NB;
    if (name == "amr-wb") return CodecChoice::AMR_WB;
    return CodecChoice::AUTO;
}

// A C stream over an output, for the run that writes with stdio. A failed
// write says why as the output's writer saw it (its writing may be another
// thread's).
ssize_t write_to_stream(void* cookie, const char* bytes, std::size_t size) {
    auto* output = static_cast<OutputFile*>(cookie);
    if (!output->stream().write(bytes, static_cast<std::streamsize>(size))) {
        const int error = output->write_error();
        errno = error != 0 ? error : EIO;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

std::FILE* c_stream_of(OutputFile& output) {
    cookie_io_functions_t calls{};
    calls.write = write_to_stream;
    return fopencookie(&output, "w", calls);
}

int run_replay(const ReplayArguments& a) {
    ReplayStream stream;
    InputFailure failure;
    if (const int status = one_replay_stream(a.trace, a.selection, choice_of(a.codec), &stream, &failure);
        status != JL_EXIT_OK) {
        print_input_failure("jitterlab replay", failure);
        return status;
    }
    // A trace is named by its path, as jitterplay names it; a capture's stream by its identity.
    const std::string name = stream.identity.capture.empty() ? a.trace : stream.identity.name();
    const Trace& trace = stream.trace;
    std::string error;
    if (!sweep_check_buffering_times(trace, {a.bt_ms}, &error)) {
        complain(name + ": --bt: " + error);
        return JL_EXIT_USAGE;
    }
    const std::string logs = a.logs.empty() ? std::string(".") : a.logs;
    const std::string rx_path = logs + "/rx_log.txt", dec_path = logs + "/dec_log.txt";
    const std::string* paths[] = {&a.output, &rx_path, &dec_path};
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (*paths[i] != "-" && same_file(paths[i]->c_str(), paths[j]->c_str())) {
                complain(*paths[i] + " and " + *paths[j] + " are one file; the replay writes each of them");
                return JL_EXIT_USAGE;
            }
        }
    }
    OutputFile speech, rx_log, dec_log;
    OutputFile* outputs[] = {&speech, &rx_log, &dec_log};
    for (int i = 0; i < 3; ++i) {
        if (auto problem = outputs[i]->open(*paths[i], {a.trace})) {
            complain(problem->message);
            return output_problem_status(*problem);
        }
    }
    // Each stream's bytes reach its output a block at a time (a run writes
    // 640 bytes of speech and a log line or two every slot): the output
    // writer's block, small enough to stay in the core's cache beside the
    // decoder's state.
    constexpr std::size_t STREAM_BUFFER_BYTES = OutputFile::BLOCK_BYTES;
    struct CStreams {
        std::vector<char> buffers[3];  // outlive the streams, closed first
        std::FILE* files[3] = {};
        ~CStreams() {
            for (std::FILE* f : files)
                if (f != nullptr) std::fclose(f);
        }
    } c;
    for (int i = 0; i < 3; ++i) {
        c.buffers[i].resize(STREAM_BUFFER_BYTES);
        c.files[i] = c_stream_of(*outputs[i]);
        if (c.files[i] == nullptr ||
            std::setvbuf(c.files[i], c.buffers[i].data(), _IOFBF, c.buffers[i].size()) != 0)
            throw std::bad_alloc();
    }

    if (choice_of(a.codec) == CodecChoice::AUTO)
        std::fprintf(stderr, "jitterlab replay: %s: %s, told from the payloads\n", name.c_str(), trace.codec->name);
    print_run_files(a.trace.c_str(), a.output.c_str());
    print_trace_title(trace.title_address.c_str(), trace.title_port);
    print_trace_header(&trace.header);

    RunStatistics statistics{};
    std::int32_t lost_slots = 0;
    std::uint32_t discarded = 0;
    if (!run_trace_playout(trace, a.bt_ms, static_cast<std::uint16_t>(a.bs), c.files[0], c.files[1], c.files[2],
                           &statistics, &lost_slots, a.discard_duplicates, &discarded))
        throw std::bad_alloc();  // the buffer or the decoder could not be created
    bool written = lost_slots == 0;
    for (std::FILE*& f : c.files) {
        written = std::fclose(f) == 0 && written;
        f = nullptr;
    }
    if (!written) {
        for (OutputFile* output : outputs) {
            if (const int error = output->write_error(); error != 0) {
                complain(output->name() + ": cannot write: " + std::strerror(error) + "; nothing is kept");
                return JL_EXIT_IOERR;
            }
        }
        complain(a.output + ": the speech or a log could not be written whole; nothing is kept");
        return JL_EXIT_IOERR;
    }
    for (OutputFile* output : outputs) {
        if (auto problem = output->commit()) {
            complain(problem->message);
            return output_problem_status(*problem);
        }
    }
    print_report(&statistics);
    if (a.discard_duplicates) {
        std::fprintf(stderr, "jitterlab replay: %u copies discarded (rx_log status 3), as --discard-duplicates asks\n",
                     discarded);
    }
    // After jitterplay's report, which stays as jitterplay prints it.
    for (const std::string& warning : replay_stream_warnings(stream)) complain(name + ": " + warning);
    return JL_EXIT_OK;
}

}  // namespace

JitterlabCommand add_replay_command(CLI::App& jitterlab) {
    auto args = std::make_shared<ReplayArguments>();
    CLI::App* app = jitterlab.add_subcommand(
        "replay",
        "Replay an AMR-NB or AMR-WB trace (or a capture's stream) as jitterplay does: raw speech (16-bit samples in machine byte order at "
        "the codec's rate, 8 or 16 kHz), rx_log.txt and dec_log.txt (times in samples of the codec's clock) and "
        "jitterplay's messages and report on standard error");
    app->add_option("TRACE", args->trace,
                    "RTP-dump trace to replay, or a pcap/pcapng capture whose one AMR stream (or the stream the "
                    "selection options pick) is replayed as extract would write it ('-': standard input)")
        ->required();
    app->add_option("--bt", args->bt_ms, "buffering time for the first packet in ms, as jitterplay's -bt")
        ->required()
        ->check(number_within(SWEEP_MIN_BT_MS, SWEEP_MAX_BT_MS, "ms"));
    app->add_option("--bs", args->bs, "buffer size in frame slots, as jitterplay's -bs")
        ->required()
        ->check(whole_number_within(1, REPLAY_MAX_SLOTS));
    app->add_option("-o,--output", args->output, "raw speech to write ('-': standard output)")->required();
    app->add_option("--codec", args->codec,
                    "auto: told from the payloads, as 'jitterlab streams' tells a stream's format (said on "
                    "standard error); amr-nb or amr-wb: every payload must be of that codec")
        ->check(CLI::IsMember({"auto", "amr-nb", "amr-wb"}))
        ->capture_default_str();
    app->add_option("--logs", args->logs, "folder for rx_log.txt and dec_log.txt")->capture_default_str();
    app->add_flag("--discard-duplicates", args->discard_duplicates,
                  "what if the receiver discarded a frame whose timestamp is already stored or played (jitterplay's "
                  "buffer stores it): rx_log status 3 for such a copy, their count after the report");
    add_selection_options(app, &args->selection);
    app->footer(
        "Every output is written whole or not at all: a trace whose payloads do not fit the codec (the packet is "
        "named), or a run that cannot write all of its outputs, leaves the files as they were.");
    return {app, [args] { return run_replay(*args); }};
}
