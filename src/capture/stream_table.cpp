#include "capture/stream_table.h"

#include <algorithm>
#include <unordered_map>

#include "capture/amr_formats.h"
#include "capture/timestamp_run.h"
#include "input/amr_payload.h"
#include "input/rtpdump_reader.h"

const char* payload_guess_name(PayloadGuess guess) {
    switch (guess) {
        case PayloadGuess::AMR_NB_OCTET_ALIGNED: return "amr-nb-octet-aligned";
        case PayloadGuess::AMR_NB_BANDWIDTH_EFFICIENT: return "amr-nb-bandwidth-efficient";
        case PayloadGuess::AMR_WB_OCTET_ALIGNED: return "amr-wb-octet-aligned";
        case PayloadGuess::AMR_WB_BANDWIDTH_EFFICIENT: return "amr-wb-bandwidth-efficient";
        case PayloadGuess::AMR_NB_INTERLEAVED: return "amr-nb-interleaved";
        case PayloadGuess::AMR_NB_FRAME_CRC: return "amr-nb-frame-crc";
        case PayloadGuess::AMBIGUOUS: return "ambiguous";
        case PayloadGuess::OTHER: return "other";
    }
    return "other";
}

const AmrFrameFacts& family_of_guess(PayloadGuess guess) {
    const bool wide_band = guess == PayloadGuess::AMR_WB_OCTET_ALIGNED || guess == PayloadGuess::AMR_WB_BANDWIDTH_EFFICIENT;
    return wide_band ? AMR_WB_FRAMES : AMR_NB_FRAMES;
}

bool octet_aligned_payload(const CaptureContents& contents, const CapturedRtp& packet, bool bandwidth_efficient,
                           std::vector<std::uint8_t>* out, const AmrFrameFacts& family) {
    const std::uint8_t* payload = contents.payload(packet);
    if (bandwidth_efficient) return bandwidth_efficient_to_octet_aligned(payload, packet.payload_length, out, family);
    const unsigned shape = &family == &AMR_WB_FRAMES ? SHAPE_WB_OCTET_ALIGNED : SHAPE_NB_OCTET_ALIGNED;
    if (payload_shapes(payload, packet.payload_length, shape) == 0) return false;
    out->assign(payload, payload + packet.payload_length);
    return true;
}

namespace {

// Sequence numbers with the 16-bit wrap undone: each one is placed nearest
// to the highest seen so far. The numbers seen are bits from `base` on.
struct SequenceTracker {
    bool started = false;
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::int64_t base = 0;
    std::uint64_t distinct = 0;
    std::vector<std::uint64_t> seen;

    // Marks extended as seen; false when it was seen already.
    bool mark(std::int64_t extended) {
        if (extended < base) {  // below the lowest so far: make room in front, twice what is needed
            const std::int64_t words = 2 * ((base - extended + 63) / 64);
            seen.insert(seen.begin(), static_cast<std::size_t>(words), 0);
            base -= words * 64;
        }
        const auto bit = static_cast<std::size_t>(extended - base);
        if (bit / 64 >= seen.size()) seen.resize(std::max(bit / 64 + 1, 2 * seen.size()), 0);
        std::uint64_t& word = seen[bit / 64];
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if ((word & mask) != 0) return false;
        word |= mask;
        ++distinct;
        return true;
    }

    void add(std::uint16_t sequence, StreamSummary* s) {
        std::int64_t extended = sequence;
        if (!started) {
            started = true;
            lowest = highest = extended;
            base = extended;
        } else {
            const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - highest));
            extended = highest + delta;
        }
        if (!mark(extended)) {
            ++s->duplicated;
            return;
        }
        if (extended < highest) ++s->reordered;
        highest = std::max(highest, extended);
        lowest = std::min(lowest, extended);
    }

    void finish(StreamSummary* s) const {
        s->expected = static_cast<std::uint64_t>(highest - lowest + 1);
        s->lost = s->expected - distinct;
    }
};

constexpr PayloadGuess GUESS_OF_SHAPE[PAYLOAD_SHAPE_COUNT] = {
    PayloadGuess::AMR_NB_OCTET_ALIGNED, PayloadGuess::AMR_NB_BANDWIDTH_EFFICIENT,
    PayloadGuess::AMR_WB_OCTET_ALIGNED, PayloadGuess::AMR_WB_BANDWIDTH_EFFICIENT,
    PayloadGuess::AMR_NB_INTERLEAVED,   PayloadGuess::AMR_NB_FRAME_CRC,
};

// The format that every non-empty, whole packet of the main payload type fits.
void guess_payload(const CaptureContents& contents, StreamSummary* s) {
    ShapesInCommon shapes;
    for (std::size_t index : s->packets) {
        const CapturedRtp& p = contents.packets[index];
        if (p.payload_type != s->payload_type || p.cut || p.payload_length == 0) continue;
        if (!shapes.add(contents.payload(p), p.payload_length)) {
            s->first_packet_off_shape = p.packet_number;
            s->packets_in_shape_before = shapes.payloads;
            break;
        }
    }
    s->shapes = shapes.payloads == 0 ? 0 : shapes.common;
    if (s->shapes == 0) {
        s->guess = PayloadGuess::OTHER;
    } else if ((s->shapes & (s->shapes - 1)) != 0) {
        s->guess = PayloadGuess::AMBIGUOUS;
    } else {
        s->guess = GUESS_OF_SHAPE[__builtin_ctz(s->shapes)];
    }
}

}  // namespace

SidModeReading sid_mode_reading(const SidModeCounts& c) {
    const std::uint64_t as_written_only = c.agree_as_written - c.agree_both_ways;
    if (c.agree_reversed_only == 0) return SidModeReading::AS_WRITTEN;
    if (as_written_only != 0) return SidModeReading::MIXED;
    // Bits that agree neither way as often as reversed say nothing about the order.
    return c.agree_reversed_only > c.agree_neither ? SidModeReading::LSB_FIRST : SidModeReading::AS_WRITTEN;
}

std::uint32_t stream_clock_rate(const StreamSummary& stream) { return family_of_guess(stream.guess).clock_rate; }

std::vector<std::size_t> main_payload_packets(const CaptureContents& contents, const StreamSummary& stream) {
    std::vector<std::size_t> main;
    main.reserve(stream.packets.size());
    for (std::size_t index : stream.packets)
        if (contents.packets[index].payload_type == stream.payload_type) main.push_back(index);
    return main;
}

SidModeCounts count_sid_modes(const CaptureContents& contents, const StreamSummary& stream, bool bandwidth_efficient,
                              const AmrFrameFacts& family) {
    SidModeCounts counts;
    struct Walk {
        SidModeCounts* counts;
        const AmrFrameFacts* family;
        int speech_mode = -1;
    } walk{&counts, &family};
    std::vector<std::uint8_t> payload;
    for (std::size_t index : stream.packets) {
        const CapturedRtp& p = contents.packets[index];
        if (p.payload_type != stream.payload_type || p.cut) continue;
        if (!octet_aligned_payload(contents, p, bandwidth_efficient, &payload, family)) continue;
        amr_split_payload(
            payload.data(), static_cast<int>(payload.size()), p.timestamp,
            [](void* user, std::uint32_t, const FrameRecord* record, int) {
                Walk& w = *static_cast<Walk*>(user);
                const int ft = amr_frame_type(record->bytes[0]);
                if (ft <= w.family->last_speech_type) w.speech_mode = ft;
                if (ft != w.family->sid_type) return;
                ++w.counts->sids;
                const SidModeField field = sid_mode_field(*w.family);
                const int mode = sid_mode_indication(record->bytes + 1, field);
                const int reversed = reverse_mode_bits(mode, field);
                if (w.speech_mode < 0) {
                    ++w.counts->without_speech_before;
                } else if (mode == w.speech_mode) {
                    ++w.counts->agree_as_written;
                    w.counts->agree_both_ways += reversed == mode;
                } else if (reversed == w.speech_mode) {
                    ++w.counts->agree_reversed_only;
                } else {
                    ++w.counts->agree_neither;
                }
            },
            &walk, *walk.family);
    }
    return counts;
}

void analyse_payloads(const CaptureContents& contents, StreamSummary* stream, bool count_sids) {
    guess_payload(contents, stream);
    const bool bandwidth_efficient = stream->guess == PayloadGuess::AMR_NB_BANDWIDTH_EFFICIENT ||
                                     stream->guess == PayloadGuess::AMR_WB_BANDWIDTH_EFFICIENT;
    const bool octet_aligned = stream->guess == PayloadGuess::AMR_NB_OCTET_ALIGNED ||
                               stream->guess == PayloadGuess::AMR_WB_OCTET_ALIGNED;
    if (count_sids && (bandwidth_efficient || octet_aligned))
        stream->sid = count_sid_modes(contents, *stream, bandwidth_efficient, family_of_guess(stream->guess));
    const TimestampRun run = timestamp_run(contents, main_payload_packets(contents, *stream), stream_clock_rate(*stream));
    TimestampFacts& t = stream->timestamps;
    t.clock_rate = run.clock_rate;
    t.wraps = run.wraps;
    t.first_wrap_packet = run.first_wrap_packet;
    t.outliers = run.outliers;
    t.first_outlier_packet = run.first_outlier_packet;
    t.first_outlier_ms = run.first_outlier_ms;
}

std::vector<StreamSummary> list_streams(const CaptureContents& contents, bool analyse) {
    std::vector<StreamSummary> streams;
    std::unordered_map<std::uint64_t, std::size_t> index_of;  // SSRC and flow -> stream
    std::vector<SequenceTracker> sequences;
    for (std::size_t i = 0; i < contents.packets.size(); ++i) {
        const CapturedRtp& p = contents.packets[i];
        auto [it, fresh] = index_of.try_emplace(std::uint64_t{p.ssrc} << 32 | p.flow, streams.size());
        if (fresh) {
            const Flow& flow = contents.flow(p);
            streams.emplace_back().key = StreamKey{p.ssrc, flow.source, flow.destination};
            streams.back().first_us = streams.back().last_us = p.time_us;
            sequences.emplace_back();
        }
        StreamSummary& s = streams[it->second];
        s.packets.push_back(i);
        ++s.payload_types[p.payload_type];
        s.first_us = std::min(s.first_us, p.time_us);
        s.last_us = std::max(s.last_us, p.time_us);
        sequences[it->second].add(p.sequence, &s);
        s.with_csrc += p.csrc_count != 0;
        s.with_extension += p.extension;
        s.with_padding += p.padding;
        s.over_528_bytes += p.packet_length > RTPDUMP_PACKET_BYTES;
        s.cut += p.cut;
        s.tunnelled += p.tunnelled;
        s.read_by_jitterplay += p.read_by_jitterplay;
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        StreamSummary& s = streams[i];
        sequences[i].finish(&s);
        std::uint64_t most = 0;
        for (const auto& [type, count] : s.payload_types) {
            if (count > most) {
                most = count;
                s.payload_type = static_cast<std::uint8_t>(type);
            }
        }
        if (analyse) analyse_payloads(contents, &s);
    }
    return streams;
}
