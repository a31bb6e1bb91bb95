/*
 * Rebuilds the speech as if no frame had been lost. loss_free_records splits every packet, lets
 * collect_frame file the frames by slot number, and lays them out as one record per slot;
 * decode_loss_free then decodes those records in order. The map between the two steps absorbs
 * reordering and duplicates.
 */
#include "report/loss_free.h"

#include <cstring>
#include <map>

#include "decoding/decode_step.h"
#include "report/report_replay.h"

namespace {

struct Collector {
    std::uint32_t first_timestamp;                 // the first packet's
    std::map<std::uint32_t, FrameRecord> by_slot;  // first copy of each slot's frame
};

void collect_frame(void* user, std::uint32_t timestamp, const FrameRecord* record, int octet_count) {
    if (octet_count == 0) return;  // no speech octets: nothing a replay would store
    auto* collector = static_cast<Collector*>(user);
    if (timestamp < collector->first_timestamp) return;  // late in every replay
    const std::uint32_t offset = timestamp - collector->first_timestamp;
    if (offset % AMR_FRAME_TICKS != 0) return;           // never due
    FrameRecord copy{};
    // One byte more than the speech octets is copied; the rest of the record stays zero.
    std::memcpy(copy.bytes, record->bytes, static_cast<std::size_t>(octet_count) + 1);
    collector->by_slot.emplace(offset / AMR_FRAME_TICKS, copy);  // keeps the first copy
}

}  // namespace

bool loss_free_records(const Trace& trace, std::vector<FrameRecord>* records, std::string* error) {
    records->clear();
    if (trace.packets.empty()) return true;
    Collector collector{trace.packets.front().timestamp, {}};
    for (const TracePacket& packet : trace.packets) {
        // Packets are walked in file order, which is what makes the copy kept by emplace the first
        // one in the file.
        amr_split_payload(trace.payload_bytes.data() + packet.payload_offset,
                          static_cast<int>(packet.payload_length), packet.timestamp, collect_frame, &collector);
    }
    if (collector.by_slot.empty()) return true;
    // Highest slot plus one: frames in slots 0 and 3 alone give four records, with 1 and 2 left as
    // no-data.
    const std::size_t count = std::size_t{collector.by_slot.rbegin()->first} + 1;
    // Tested before assign, so that one far-off timestamp cannot ask for a huge vector.
    if (count > REPORT_MAX_SLOTS) {
        *error = "the trace's timestamps span more than " + std::to_string(REPORT_MAX_HOURS) +
                 " hours; a report covers at most that";
        return false;
    }
    FrameRecord no_data{};
    no_data.bytes[0] = AMR_NO_DATA_RECORD;
    records->assign(count, no_data);
    for (const auto& [slot, record] : collector.by_slot) (*records)[slot] = record;
    return true;
}

bool decode_loss_free(const std::vector<FrameRecord>& records, std::vector<std::int16_t>* speech,
                      std::string* error) {
    DecodeContext decoding{};
    if (decode_context_init(&decoding) != 0) {
        *error = "cannot create the speech decoder";
        return false;
    }
    speech->assign(records.size() * AMR_FRAME_SAMPLES, 0);
    // One context is carried through the whole loop, because the decoder's output depends on the
    // frames before. No-data slots are decoded as well and keep their place in the speech.
    for (std::size_t i = 0; i < records.size(); ++i) {
        decode_frame(&decoding, records[i].bytes, speech->data() + i * AMR_FRAME_SAMPLES);
    }
    decode_context_free(&decoding);
    return true;
}
