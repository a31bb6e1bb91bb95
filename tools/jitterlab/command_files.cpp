#include "command_files.h"

#include <cstdint>

#include "capture/amr_formats.h"
#include "capture/stream_table.h"
#include "exit_status.h"
#include "files/input_file.h"

int output_problem_status(const OutputProblem& problem) {
    switch (problem.kind) {
        case OutputProblem::IS_INPUT: return JL_EXIT_USAGE;
        case OutputProblem::CANNOT_CREATE: return JL_EXIT_CANTCREAT;
        case OutputProblem::CANNOT_WRITE: return JL_EXIT_IOERR;
    }
    return JL_EXIT_SOFTWARE;
}

namespace {

// The payload formats of the trace's packets, counted as `jitterlab streams`
// tells them apart. A trace is taken as octet-aligned AMR-NB unless its
// payloads read as another format more often (or as none at all): a few
// damaged packets do not make a trace of another format.
bool payloads_octet_aligned(const Trace& trace, const std::string& path, std::string* message) {
    std::uint64_t fits[PAYLOAD_SHAPE_COUNT] = {};
    std::uint64_t packets = 0;
    for (const TracePacket& p : trace.packets) {
        if (p.payload_length == 0) continue;
        ++packets;
        const unsigned shapes = payload_shapes(trace.payload_bytes.data() + p.payload_offset, p.payload_length);
        for (int k = 0; k < PAYLOAD_SHAPE_COUNT; ++k) fits[k] += (shapes >> k) & 1u;
    }
    if (packets == 0) return true;
    int most = 1;
    for (int k = 2; k < PAYLOAD_SHAPE_COUNT; ++k)
        if (fits[k] > fits[most]) most = k;
    const std::uint64_t octet_aligned = fits[0];  // SHAPE_NB_OCTET_ALIGNED is bit 0
    if (octet_aligned != 0 && octet_aligned >= fits[most]) return true;
    // PayloadGuess lists the formats in the order of the shape bits.
    const std::string hint = "; `jitterlab extract " + path + " -o OUT.rtpdump` writes its stream as a trace jitterplay "
                             "reads (`jitterlab streams " + path + "` lists what it holds)";
    if (fits[most] == 0) {
        *message = path + ": none of its " + std::to_string(packets) +
                   " payloads is octet-aligned AMR-NB, which jitterplay reads" + hint;
    } else {
        *message = path + ": its payloads read as " + payload_guess_name(static_cast<PayloadGuess>(most)) + " (" +
                   std::to_string(fits[most]) + " of " + std::to_string(packets) + " packets; " +
                   std::to_string(octet_aligned) + " as the octet-aligned AMR-NB jitterplay reads)" + hint;
    }
    return false;
}

}  // namespace

int load_replay_trace(const std::string& path, Trace* trace, std::string* message) {
    InputFile input;
    if (auto error = open_input(path, &input)) {
        *message = *error;
        return JL_EXIT_NOINPUT;
    }
    std::string error;
    if (!trace_read(input.file, trace, &error)) {
        *message = path + ": " + error;
        return JL_EXIT_DATAERR;
    }
    return payloads_octet_aligned(*trace, path, message) ? JL_EXIT_OK : JL_EXIT_DATAERR;
}
