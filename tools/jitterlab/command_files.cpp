#include "command_files.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "capture/amr_formats.h"
#include "capture/stream_table.h"
#include "exit_status.h"
#include "files/input_file.h"
#include "input/amr_frame_facts.h"

int output_problem_status(const OutputProblem& problem) {
    switch (problem.kind) {
        case OutputProblem::IS_INPUT: return JL_EXIT_USAGE;
        case OutputProblem::CANNOT_CREATE: return JL_EXIT_CANTCREAT;
        case OutputProblem::CANNOT_WRITE: return JL_EXIT_IOERR;
    }
    return JL_EXIT_SOFTWARE;
}

namespace {

constexpr unsigned OCTET_ALIGNED_SHAPES = SHAPE_NB_OCTET_ALIGNED | SHAPE_WB_OCTET_ALIGNED;

const CodecDescription& codec_of_shape(unsigned shape) {
    return shape == SHAPE_WB_OCTET_ALIGNED ? AMR_WB_CODEC : AMR_NB_CODEC;
}

// The octet-aligned shapes a payload fits once the frame types its family
// reserves (AMR-NB 9-14, AMR-WB 10-13) are read as frames without data, as
// the replay takes them.
unsigned octet_aligned_with_reserved_types(const std::uint8_t* payload, std::size_t length) {
    unsigned fits = 0;
    for (const AmrFrameFacts* family : {&AMR_NB_FRAMES, &AMR_WB_FRAMES}) {
        const unsigned sent = amr_sender_frame_types(*family);
        const auto reserved = [sent](std::uint8_t entry) { return ((sent >> amr_frame_type(entry)) & 1u) == 0; };
        bool any_reserved = false;
        for (std::size_t at = 1; at < length && !any_reserved; ++at) {
            any_reserved = reserved(payload[at]);
            if ((payload[at] & 0x80) == 0) break;  // the last entry
        }
        if (!any_reserved) continue;  // the payload's own shapes say it all
        std::vector<std::uint8_t> read_as(payload, payload + length);
        for (std::size_t at = 1; at < length; ++at) {
            if (reserved(payload[at])) read_as[at] = static_cast<std::uint8_t>((payload[at] & 0x87) | family->no_data_type << 3);
            if ((payload[at] & 0x80) == 0) break;
        }
        const unsigned shape = family == &AMR_WB_FRAMES ? SHAPE_WB_OCTET_ALIGNED : SHAPE_NB_OCTET_ALIGNED;
        fits |= payload_shapes(read_as.data(), length, shape);
    }
    return fits;
}

// The wanted shapes that every non-empty payload of the trace fits, each
// payload tested for the shapes still in common only (a trace that fits, the
// usual case, costs one test a payload); 0 when a payload fits none of them.
// *payloads counts the payloads tested.
unsigned shapes_every_payload_fits(const Trace& trace, unsigned wanted, std::uint64_t* payloads) {
    ShapesInCommon in_common;
    in_common.common = wanted;
    *payloads = 0;
    for (const TracePacket& p : trace.packets) {
        if (p.payload_length == 0) continue;
        ++*payloads;
        const std::uint8_t* payload = trace.payload_bytes.data() + p.payload_offset;
        const unsigned shapes = payload_shapes(payload, p.payload_length, in_common.common) |
                                (octet_aligned_with_reserved_types(payload, p.payload_length) & in_common.common);
        if (!in_common.add_shapes(shapes)) return 0;
    }
    return in_common.common;
}

std::string shape_name(unsigned shape) {
    // PayloadGuess lists the formats in the order of the shape bits.
    return payload_guess_name(static_cast<PayloadGuess>(__builtin_ctz(shape)));
}

}  // namespace

int settle_trace_codec(const std::string& path, Trace* trace, CodecChoice choice, std::string* message,
                       bool extract_hint) {
    const unsigned wanted = choice == CodecChoice::AMR_NB   ? SHAPE_NB_OCTET_ALIGNED
                            : choice == CodecChoice::AMR_WB ? SHAPE_WB_OCTET_ALIGNED
                                                            : OCTET_ALIGNED_SHAPES;
    std::uint64_t payloads = 0;
    if (const unsigned common = shapes_every_payload_fits(*trace, wanted, &payloads); common != 0) {
        if (payloads == 0) {
            trace_set_codec(trace, choice == CodecChoice::AMR_WB ? AMR_WB_CODEC : AMR_NB_CODEC);
            return JL_EXIT_OK;
        }
        if (common == OCTET_ALIGNED_SHAPES) {
            *message = path + ": its payloads fit octet-aligned AMR-NB and AMR-WB alike (they carry no speech "
                              "frame), so its codec cannot be told";
            return JL_EXIT_DATAERR;
        }
        trace_set_codec(trace, codec_of_shape(common));
        return JL_EXIT_OK;
    }
    // A payload fits none: every payload's shapes, all of them counted, say
    // what the trace is and which packet is to blame.
    ShapesInCommon in_common;
    in_common.common = wanted;
    std::uint64_t fits[PAYLOAD_SHAPE_COUNT] = {};
    payloads = 0;
    const TracePacket* off = nullptr;  // the first packet that fits no wanted shape the ones before it fit
    std::size_t off_place = 0;
    unsigned off_shapes = 0, before_off = wanted;
    for (std::size_t i = 0; i < trace->packets.size(); ++i) {
        const TracePacket& p = trace->packets[i];
        if (p.payload_length == 0) continue;
        ++payloads;
        const std::uint8_t* payload = trace->payload_bytes.data() + p.payload_offset;
        const unsigned shapes =
            payload_shapes(payload, p.payload_length) | octet_aligned_with_reserved_types(payload, p.payload_length);
        for (int k = 0; k < PAYLOAD_SHAPE_COUNT; ++k) fits[k] += (shapes >> k) & 1u;
        if (off != nullptr) continue;
        const unsigned before = in_common.common;
        if (!in_common.add_shapes(shapes)) {
            off = &p;
            off_place = i + 1;
            off_shapes = shapes;
            before_off = before;
        }
    }
    const std::string hint = !extract_hint ? std::string() : "; `jitterlab extract " + path + " -o OUT.rtpdump` writes its stream as an octet-aligned "
                             "trace (`jitterlab streams " + path + "` lists what it holds)";
    // A trace of another format: more of its payloads read as that than as a wanted one.
    int most = -1;
    for (int k = 0; k < PAYLOAD_SHAPE_COUNT; ++k)
        if (((OCTET_ALIGNED_SHAPES >> k) & 1u) == 0 && (most < 0 || fits[k] > fits[most])) most = k;
    const std::uint64_t best_wanted = std::max((wanted & SHAPE_NB_OCTET_ALIGNED) != 0 ? fits[0] : 0,
                                               (wanted & SHAPE_WB_OCTET_ALIGNED) != 0 ? fits[2] : 0);
    if (fits[most] > best_wanted) {
        *message = path + ": its payloads read as " + shape_name(1u << most) + " (" + std::to_string(fits[most]) +
                   " of " + std::to_string(payloads) + " packets; " + std::to_string(fits[0]) +
                   " as octet-aligned AMR-NB, " + std::to_string(fits[2]) +
                   " as octet-aligned AMR-WB, the formats a replay reads)" + hint;
        return JL_EXIT_DATAERR;
    }
    const std::string packet = "packet " + std::to_string(off_place) + " (RTP sequence " +
                               std::to_string(off->sequence) + ")";
    const unsigned other_codec = OCTET_ALIGNED_SHAPES & ~before_off & off_shapes;
    const unsigned shown = other_codec != 0 ? other_codec : off_shapes;
    const std::string reads = shown != 0 ? "; it reads as " + shape_name(shown) : "; it fits no AMR format";
    if (choice != CodecChoice::AUTO) {
        // A whole trace of the other codec needs that codec, not a rewrite.
        const bool other_is_wide = choice == CodecChoice::AMR_NB;
        const std::string whole_other =
            fits[other_is_wide ? 2 : 0] == payloads
                ? std::string(", as every packet does: `--codec ") + (other_is_wide ? "amr-wb" : "amr-nb") +
                      "` (or `auto`) replays it"
                : hint;
        *message = path + ": " + packet + " is not " + shape_name(wanted) + ", the codec asked for" + reads + whole_other;
    } else if (before_off == OCTET_ALIGNED_SHAPES) {
        *message = path + ": " + packet + " fits neither octet-aligned AMR-NB nor AMR-WB" + reads + hint;
    } else {
        *message = path + ": " + packet + " is not " + shape_name(before_off) + " as the packets before it are" +
                   reads + (other_codec != 0 ? ": the codec changes within the trace" : "") + hint;
    }
    return JL_EXIT_DATAERR;
}

int load_replay_trace(const std::string& path, Trace* trace, std::string* message, CodecChoice choice) {
    InputFile input;
    if (auto error = open_input(path, &input)) {
        *message = *error;
        return JL_EXIT_NOINPUT;
    }
    return load_replay_trace(path, &input, trace, message, choice);
}

int load_replay_trace(const std::string& path, InputFile* input, Trace* trace, std::string* message,
                      CodecChoice choice) {
    std::string error;
    if (!trace_read(input->file, trace, &error)) {
        *message = path + ": " + error;
        return JL_EXIT_DATAERR;
    }
    return settle_trace_codec(path, trace, choice, message);
}
