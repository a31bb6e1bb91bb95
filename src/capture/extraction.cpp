/*
 * Selects streams by their key and payload type, and builds an RTP-dump file in memory from one
 * stream, with its AMR payloads written octet-aligned. extract_stream settles the format and codec
 * family first, since splitting payloads depends on both. A first loop over the packets then fills
 * flat lists of frames and pieces, and a second writes them out. Between the two, sequence numbers
 * are shifted to make room for split packets, which needs the piece counts of them all. A refusal
 * can come after part of the result has been filled in, so the result counts only when none is
 * returned.
 */
#include "capture/extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "capture/amr_formats.h"
#include "capture/timestamp_run.h"
#include "input/amr_payload.h"
#include "input/rtp_header.h"
#include "input/rtpdump_reader.h"
#include "input/rtpdump_stream_note.h"
#include "input/rtpdump_writer.h"

namespace {

// The room left for CMR, ToC and speech; append_record writes the fixed RTP header and nothing
// more before them.
constexpr std::size_t MAX_PAYLOAD = RTPDUMP_PACKET_BYTES - RTP_FIXED_HEADER_BYTES;

// The record is the frame's ToC byte followed by its speech; octets counts the speech without the
// ToC byte.
struct Frame {
    std::uint8_t record[AMR_FRAME_RECORD_BYTES];
    int octets;
};

// One packet to write: its frames and the pieces they are cut into, as
// ranges of the flat lists that hold every packet's.
struct Outgoing {
    // Points into the contents being extracted, so their packet list must stay in place until the
    // file is written.
    const CapturedRtp* packet;
    std::uint32_t timestamp;  // as written out
    std::size_t first_frame, frame_count;
    std::size_t first_piece, piece_count;  // piece k starts at frame piece_starts[first_piece + k]
    std::int64_t extended_sequence;
};


// For a guess of one format, whether it is bandwidth-efficient; nothing for
// the guesses that name no single format.
std::optional<bool> guess_is_bandwidth_efficient(PayloadGuess guess) {
    switch (guess) {
        case PayloadGuess::AMR_NB_OCTET_ALIGNED:
        case PayloadGuess::AMR_WB_OCTET_ALIGNED: return false;
        case PayloadGuess::AMR_NB_BANDWIDTH_EFFICIENT:
        case PayloadGuess::AMR_WB_BANDWIDTH_EFFICIENT: return true;
        default: return std::nullopt;
    }
}

// The payload format and the AMR family the stream is read in.
std::optional<ExtractRefusal> choose_format(const StreamSummary& s, PayloadChoice choice, bool* bandwidth_efficient,
                                            const AmrFrameFacts** family) {
    const std::string pt = " (payload type " + std::to_string(s.payload_type) + ")";
    *family = &family_of_guess(s.guess);
    // These two are refused before the caller's choice is looked at, so naming a format does not
    // get past them.
    switch (s.guess) {
        case PayloadGuess::AMR_NB_INTERLEAVED:
            return ExtractRefusal{"the stream uses AMR interleaving" + pt + ", which jitterplay does not read"};
        case PayloadGuess::AMR_NB_FRAME_CRC:
            return ExtractRefusal{"the stream carries AMR frame CRCs" + pt + ", which jitterplay does not read"};
        default: break;
    }
    if (choice != PayloadChoice::AUTO) {
        *bandwidth_efficient = choice == PayloadChoice::BANDWIDTH_EFFICIENT;
        // Every payload fits the other format alone: the few that happen to fit
        // this one too would be misread, and the rest left out.
        if (const std::optional<bool> guessed = guess_is_bandwidth_efficient(s.guess);
            guessed && *guessed != *bandwidth_efficient)
            return ExtractRefusal{std::string("every payload") + pt + " reads as " + payload_guess_name(s.guess) +
                                  " and only some as " + (*bandwidth_efficient ? "bandwidth-efficient" : "octet-aligned") +
                                  ": leave --payload at auto"};
        // The family whose shape of that format every payload fits; narrow band when both or neither do.
        const unsigned nb = *bandwidth_efficient ? SHAPE_NB_BANDWIDTH_EFFICIENT : SHAPE_NB_OCTET_ALIGNED;
        // The narrow-band family is kept unless wide band alone fits: with both bits set, or
        // neither, the family from the guess stands.
        const unsigned wb = *bandwidth_efficient ? SHAPE_WB_BANDWIDTH_EFFICIENT : SHAPE_WB_OCTET_ALIGNED;
        if ((s.shapes & wb) != 0 && (s.shapes & nb) == 0) *family = &AMR_WB_FRAMES;
        return std::nullopt;
    }
    // A guess of a single format settles the layout, and the family was set from the same guess
    // above.
    if (const std::optional<bool> guessed = guess_is_bandwidth_efficient(s.guess)) {
        *bandwidth_efficient = *guessed;
        return std::nullopt;
    }
    if (s.guess == PayloadGuess::AMBIGUOUS)
        return ExtractRefusal{"the payloads" + pt +
                              " fit more than one AMR format; say which with --payload octet-aligned or "
                              "--payload bandwidth-efficient"};
    // Comes before the plainer message below, which would hide that earlier packets did fit a
    // format.
    if (s.first_packet_off_shape != 0 && s.packets_in_shape_before != 0)
        return ExtractRefusal{"packet " + std::to_string(s.first_packet_off_shape) +
                              " fits none of the AMR formats the packets before it fit (the payloads" + pt +
                              " change codec or format within the stream)"};
    if (s.first_packet_off_shape != 0)
        return ExtractRefusal{"packet " + std::to_string(s.first_packet_off_shape) + " (payload type " +
                              std::to_string(s.payload_type) + ") is AMR-NB or AMR-WB in no format the replay can be given"};
    return ExtractRefusal{"the payloads" + pt + " are not AMR-NB or AMR-WB in any format the replay can be given"};
}

// Cuts a packet's frames into pieces whose payload (CMR, ToC, speech) fits MAX_PAYLOAD.
void plan_pieces(const std::vector<Frame>& frames, Outgoing* out, std::vector<std::size_t>* piece_starts) {
    out->first_piece = piece_starts->size();
    piece_starts->push_back(out->first_frame);
    // The CMR byte opens each piece, so a new piece starts at 1 again.
    std::size_t bytes = 1;
    for (std::size_t i = out->first_frame; i < out->first_frame + out->frame_count; ++i) {
        const std::size_t frame_bytes = 1 + std::size_t(frames[i].octets);
        // With a limit of 100, say, and frames of 31 octets, each takes 32 with its ToC byte:
        // three make 97 and a fourth would make 129, so it opens a new piece. The second condition
        // keeps a frame too large by itself from leaving an empty piece before it.
        if (bytes + frame_bytes > MAX_PAYLOAD && i != piece_starts->back()) {
            piece_starts->push_back(i);
            bytes = 1;
        }
        bytes += frame_bytes;
    }
    out->piece_count = piece_starts->size() - out->first_piece;
}

void append_record(std::vector<std::uint8_t>& file, std::uint32_t offset_ms, const CapturedRtp& p,
                   bool marker, std::uint16_t sequence, std::uint32_t timestamp, const Frame* frames,
                   std::size_t count, std::uint8_t cmr) {
    // The record header comes before the packet and holds its length, so the payload is measured
    // first. The 16-bit length relies on plan_pieces having kept the payload small enough.
    std::size_t payload = 1;
    for (std::size_t i = 0; i < count; ++i) payload += 1 + std::size_t(frames[i].octets);
    const std::size_t length = RTP_FIXED_HEADER_BYTES + payload;
    rtpdump_append_record_header(&file, static_cast<std::uint16_t>(length), offset_ms);
    file.push_back(0x80);  // version 2; no padding, extension or CSRCs
    // The marker shares its byte with the payload type and takes the top bit.
    file.push_back(static_cast<std::uint8_t>((marker ? 0x80 : 0) | p.payload_type));
    put_be16(&file, sequence);
    put_be32(&file, timestamp);
    put_be32(&file, p.ssrc);
    file.push_back(cmr);
    // The top bit of a ToC entry says that another follows: of three frames, the first two get it.
    // All entries come before any speech.
    for (std::size_t i = 0; i < count; ++i)
        file.push_back(static_cast<std::uint8_t>(frames[i].record[0] | (i + 1 < count ? 0x80 : 0)));
    for (std::size_t i = 0; i < count; ++i)
        file.insert(file.end(), frames[i].record + 1, frames[i].record + 1 + frames[i].octets);
}

}  // namespace

bool stream_key_matches(const StreamKey& k, const StreamSelection& sel) {
    // A criterion that is not set lets every key through.
    if (sel.ssrc && k.ssrc != *sel.ssrc) return false;
    // Address and port may match either end, and independently: the address can match the source
    // while the port matches the destination.
    if (sel.address && !same_address(k.source, *sel.address) && !same_address(k.destination, *sel.address))
        return false;
    if (sel.port && k.source.port != *sel.port && k.destination.port != *sel.port) return false;
    if (sel.source && k.source != *sel.source) return false;
    if (sel.destination && k.destination != *sel.destination) return false;
    return true;
}

std::vector<std::size_t> select_streams(const std::vector<StreamSummary>& streams, const StreamSelection& selection) {
    std::vector<std::size_t> chosen;
    // The payload type is not part of the key, so it is tested here on the summary. Indices come
    // out in the order of the list.
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (stream_key_matches(streams[i].key, selection) &&
            (!selection.payload_type || streams[i].payload_type == *selection.payload_type))
            chosen.push_back(i);
    return chosen;
}

std::string rtpdump_title_address(const Endpoint& endpoint, bool* stand_in) {
    *stand_in = false;
    static constexpr std::uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (endpoint.family == 6 && std::memcmp(endpoint.address.data(), MAPPED, 12) == 0) {
        Endpoint v4;
        v4.family = 4;
        std::memcpy(v4.address.data(), endpoint.address.data() + 12, 4);
        return endpoint_address_text(v4);
    }
    std::string text = endpoint_address_text(endpoint);
    if (endpoint.family == 0) text = "0.0.0.0";
    // A text too long for the title is replaced by "::", and the flag tells the caller that this
    // is not the real address.
    if (text.size() < RTPDUMP_ADDRESS_BYTES) return text;
    *stand_in = true;
    return "::";
}

std::optional<ExtractRefusal> extract_stream(const CaptureContents& contents, const StreamSummary& stream,
                                             const ExtractOptions& options, ExtractResult* result) {
    *result = ExtractResult{};
    // One cut packet is enough to refuse the whole stream, even if its other packets are complete.
    if (stream.cut != 0)
        return ExtractRefusal{"packet " + std::to_string(stream.first_cut_packet) +
                              " is cut short by the capture's snapshot length (capture with -s 0)"};
    bool bandwidth_efficient = false;
    const AmrFrameFacts* family = nullptr;
    if (auto refusal = choose_format(stream, options.payload, &bandwidth_efficient, &family)) return refusal;
    result->bandwidth_efficient = bandwidth_efficient;
    result->family = family;

    // The frames of every packet, in capture order.
    std::vector<Outgoing> outgoing;
    outgoing.reserve(stream.packets);
    std::vector<Frame> frames;
    frames.reserve(stream.packets);
    std::vector<std::size_t> piece_starts;
    piece_starts.reserve(stream.packets);
    std::vector<std::uint8_t> payload;
    std::int64_t highest = 0;
    // The SIDs read in the format chosen, which the guess may not have settled.
    if (options.sid_mode_order == SidModeOrder::AUTO) {
        result->sids = count_sid_modes(contents, stream, bandwidth_efficient, *family);
        result->sid_reading = sid_mode_reading(result->sids);
    }
    // In automatic mode the bits are turned round only on a clear LSB-first reading; any other
    // reading leaves the SIDs as they are.
    const bool reverse_sids = options.sid_mode_order == SidModeOrder::LSB_FIRST ||
                              (options.sid_mode_order == SidModeOrder::AUTO && result->sid_reading == SidModeReading::LSB_FIRST);
    result->timestamps_rebased = options.timestamps == TimestampChoice::REBASE;
    TimestampRunBuilder run_builder(stream_clock_rate(stream));
    if (result->timestamps_rebased)
        for (std::size_t index : main_payload_packets(contents, stream)) {
            const CapturedRtp& p = contents.packets[index];
            run_builder.add(p.time_us, p.timestamp, p.packet_number);
        }
    const TimestampRun run = run_builder.finish();
    if (result->timestamps_rebased) {
        // Rebased timestamps stay below 2^31, where no reader takes them for a wrap.
        if (run.run_highest - run.run_lowest >= std::int64_t{1} << 31) {
            // At a clock rate of 8000, 2^31 ticks are about 268435 seconds, which is reported as
            // 74 hours.
            const std::int64_t hours = (run.run_highest - run.run_lowest) / run.clock_rate / 3600;
            return ExtractRefusal{"the stream's RTP timestamps run " + std::to_string(hours) +
                                  " hours by the capture's clock, more than 2^31 ticks: they cannot be rebased "
                                  "without a wrap (extract a shorter part of the capture)"};
        }
    }
    std::optional<std::int64_t> start_us;  // the stream's first packet's capture time
    for (const CapturedRtp& p : contents.packets) {
        if (!of_stream(contents, p, stream.key)) continue;
        // Set before any packet is left out, so offsets count from the stream's first packet even
        // when that one is not written.
        if (!start_us) start_us = p.time_us;
        if (p.payload_type != stream.payload_type) {
            ++result->other_payload_types;
            continue;
        }
        std::uint32_t timestamp = p.timestamp;
        if (result->timestamps_rebased) {
            const TimestampPlace place = timestamp_place(run, p.time_us, p.timestamp);
            // Outliers are dropped before the subtraction below, as they do not belong to the
            // range that run_lowest starts.
            if (timestamp_outlier(run, place)) {
                // The count before the increment is 0 for the first one alone, so that packet's
                // number is the one remembered.
                if (result->outliers_left_out++ == 0) result->first_outlier_left_out = p.packet_number;
                continue;
            }
            // The run's lowest timestamp becomes REBASED_FIRST_TIMESTAMP, and one 160 ticks above
            // it comes out 160 higher.
            timestamp = static_cast<std::uint32_t>(place.unwrapped - run.run_lowest) + REBASED_FIRST_TIMESTAMP;
        }
        // The guess has seen every whole packet fit octet-aligned; others are checked here.
        const bool known_fit = !bandwidth_efficient && p.payload_length != 0 &&
                               ((stream.guess == PayloadGuess::AMR_NB_OCTET_ALIGNED && family == &AMR_NB_FRAMES) ||
                                (stream.guess == PayloadGuess::AMR_WB_OCTET_ALIGNED && family == &AMR_WB_FRAMES));
        // A payload known to fit is already in the layout to be written and is split where it
        // lies.
        const std::uint8_t* oa = contents.payload(p);
        std::size_t oa_length = p.payload_length;
        if (!known_fit) {
            if (!octet_aligned_payload(contents, p, bandwidth_efficient, &payload, *family)) {
                if (result->unfit_payloads++ == 0) result->first_unfit_packet = p.packet_number;
                continue;
            }
            // The buffer is reused for the next packet, so the frames have to be copied out of it
            // within this turn of the loop.
            oa = payload.data();
            oa_length = payload.size();
        }
        // Added after the last check that can skip a packet, so outgoing holds just those to be
        // written.
        Outgoing& out = outgoing.emplace_back();
        out.packet = &p;
        out.timestamp = timestamp;
        // The signed 16-bit difference unwraps the sequence number. With highest at 65534,
        // sequence 2 differs by 4 and becomes 65538, while a late 65533 differs by -1 and stays
        // 65533.
        const std::int64_t extended =
            outgoing.size() == 1 ? p.sequence
                                 : highest + static_cast<std::int16_t>(static_cast<std::uint16_t>(p.sequence - highest));
        out.extended_sequence = extended;
        // A late packet does not pull the reference back.
        if (outgoing.size() == 1 || extended > highest) highest = extended;
        out.first_frame = frames.size();
        // The splitter hands over frames through a plain callback, so the frame list travels as
        // its user pointer. The timestamp the callback gets is ignored; the writing loop works out
        // each piece's own.
        amr_split_payload(
            oa, static_cast<int>(oa_length), p.timestamp,
            [](void* user, std::uint32_t, const FrameRecord* record, int octets) {
                Frame& f = static_cast<std::vector<Frame>*>(user)->emplace_back();
                // One byte more than octets, for the ToC byte in front.
                std::memcpy(f.record, record->bytes, std::size_t(octets) + 1);
                f.octets = octets;
            },
            &frames, *family);
        out.frame_count = frames.size() - out.first_frame;
        if (reverse_sids) {
            for (std::size_t i = out.first_frame; i < frames.size(); ++i) {
                // Speech frames have no mode field to turn round, so they are passed over.
                if (amr_frame_type(frames[i].record[0]) != family->sid_type) continue;
                reverse_sid_mode_bits(frames[i].record + 1, sid_mode_field(*family));
                ++result->sids_rewritten;
            }
        }
        // Runs after all the packet's frames are in the list, as it reads their sizes by index.
        plan_pieces(frames, &out, &piece_starts);
        if (out.piece_count > 1) ++result->packets_split;
        // Counts packets that lose CSRCs, an extension or padding, none of which append_record
        // writes.
        if (p.csrc_count != 0 || p.extension || p.padding) ++result->headers_trimmed;
    }
    if (outgoing.empty())
        return ExtractRefusal{std::string("the stream has no packet that can be written as ") + family->name};

    // A split packet takes up as many sequence numbers as it has pieces: the
    // packets above it move up by that much, so gaps, order and duplicates stay.
    std::map<std::int64_t, std::int64_t> shift;  // sequence -> numbers taken by the pieces of the packets below it
    if (result->packets_split != 0) {
        std::map<std::int64_t, std::int64_t> extra_pieces;
        for (const Outgoing& out : outgoing) {
            std::int64_t& extra = extra_pieces[out.extended_sequence];
            // Duplicates share a sequence number and may be cut differently, so the largest need
            // is reserved for both.
            extra = std::max(extra, static_cast<std::int64_t>(out.piece_count) - 1);
        }
        std::int64_t running = 0;
        for (const auto& [sequence, extra] : extra_pieces) {
            // Recorded before this packet's own extras are added, so it moves by those below it
            // alone. If 10, 11 and 12 have 1, 3 and 1 pieces, their shifts are 0, 0 and 2, and
            // they are written as 10, 11 to 13, and 14.
            shift[sequence] = running;
            running += extra;
        }
    }

    // Title and file header: the destination as rtptools records it, the first packet's capture time.
    const CapturedRtp& first = *outgoing.front().packet;

    std::uint32_t header_address = 0;
    // An RTP-dump input passes its title and header fields on, so extracting from an extracted
    // file keeps them.
    if (contents.is_rtpdump) {
        result->title_address = contents.rtpdump.title_address;
        result->title_port = contents.rtpdump.title_port;
        header_address = static_cast<std::uint32_t>(contents.rtpdump.header_address);
    } else {
        const Endpoint& destination = contents.flow(first).destination;
        result->title_address = rtpdump_title_address(destination, &result->address_stand_in);
        result->title_port = destination.port;
        if (destination.family == 4)
            header_address = std::uint32_t{destination.address[0]} << 24 | std::uint32_t{destination.address[1]} << 16 |
                             std::uint32_t{destination.address[2]} << 8 | destination.address[3];
    }
    const std::uint16_t header_port = contents.is_rtpdump ? contents.rtpdump.header_port : result->title_port;
    std::vector<std::uint8_t>& file = result->file;
    // An estimate that saves reallocations; the file may grow past it.
    file.reserve(64 + stream.packets * 48);
    rtpdump_append_title(&file, result->title_address, result->title_port);
    RtpDumpFileHeader header{};
    // The same instant the record offsets count from: 5250000 microseconds are split into 5
    // seconds and 250000 microseconds.
    header.start_seconds = static_cast<std::int32_t>(*start_us / 1000000);
    header.start_microseconds = static_cast<std::int32_t>(*start_us % 1000000);
    header.source_address = static_cast<std::int32_t>(header_address);
    header.source_port = header_port;
    rtpdump_append_file_header(&file, header);

    std::uint32_t last_offset_ms = 0;
    for (const Outgoing& out : outgoing) {
        const CapturedRtp& p = *out.packet;
        // Nearest millisecond: no offset is more than 0.5 ms from its capture
        // time, and the rounding keeps the capture order.
        const std::int64_t since_start = std::max<std::int64_t>(0, p.time_us - *start_us);
        // Adding 500 rounds to nearest: 1499 microseconds become 1 ms and 1500 become 2.
        const auto offset_ms = static_cast<std::uint32_t>((since_start + 500) / 1000);
        // Capture times may step back, so the largest offset is kept for the closing note.
        last_offset_ms = std::max(last_offset_ms, offset_ms);
        // The first loop gave every sequence number in outgoing an entry if anything was split, so
        // this lookup finds one.
        const std::int64_t base = out.extended_sequence + (shift.empty() ? 0 : shift[out.extended_sequence]);
        // Both payload formats start with the CMR in the top four bits; the mask drops what
        // follows, which in bandwidth-efficient payloads is the start of the first ToC entry.
        const std::uint8_t cmr = contents.payload(p)[0] & 0xF0;
        for (std::size_t k = 0; k < out.piece_count; ++k) {
            const std::size_t from = piece_starts[out.first_piece + k];
            const std::size_t to =
                k + 1 < out.piece_count ? piece_starts[out.first_piece + k + 1] : out.first_frame + out.frame_count;
            // Only the first piece carries the marker. Its timestamp is the packet's, and a later
            // piece adds the samples of the frames before it: starting at frame 3 with 160 samples
            // a frame, 480. The cast wraps the sequence number back to 16 bits.
            append_record(file, offset_ms, p, p.marker && k == 0, static_cast<std::uint16_t>(base + std::int64_t(k)),
                          out.timestamp + family->frame_samples * static_cast<std::uint32_t>(from - out.first_frame),
                          frames.data() + from, to - from, cmr);
            ++result->packets_written;
        }
    }
    // An RTP-dump file that came from a capture keeps that capture's account of the stream.
    const StreamNote* earlier = contents.is_rtpdump && contents.rtpdump.note && contents.rtpdump.note->ssrc == stream.key.ssrc
                                    ? &*contents.rtpdump.note
                                    : nullptr;
    // A value in the earlier note wins, and an absent or empty one falls back to what this
    // extraction knows.
    const auto noted = [earlier](const char* name, const std::string& otherwise) {
        const std::string value = earlier != nullptr ? stream_note_value(*earlier, name) : "";
        return value.empty() ? otherwise : value;
    };
    StreamNote note;
    note.ssrc = stream.key.ssrc;
    // The format entry states a conversion made here; otherwise the earlier note's wording is
    // kept, so a file converted once still says so. Payload type and codec come from this
    // extraction.
    note.items = {{"capture", noted("capture", options.capture_name)},
                  {"source", noted("source", endpoint_text(contents.flow(first).source))},
                  {"destination", noted("destination", endpoint_text(contents.flow(first).destination))},
                  {"payload type", std::to_string(stream.payload_type)},
                  {"payload format", result->bandwidth_efficient ? "bandwidth-efficient, written as octet-aligned"
                                                                 : noted("payload format", "octet-aligned")},
                  {"codec", family->name}};
    // Written last with the largest offset, so the note does not come before any packet in time.
    rtpdump_append_stream_note(&file, note, last_offset_ms);
    return std::nullopt;
}
