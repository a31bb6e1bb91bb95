/*
 * Scans a capture to build the table of its streams, lets a chooser pick from that table, and
 * hands the packets of the picked streams to a callback. FileAgain decides how those packets are
 * gathered: in batches through reopened files, or during the first scan itself. Either way a
 * stream's packet count is checked against the listing before the stream is given away. The
 * functions that fill a vector are a thin layer over for_each_capture_stream.
 */
#include "capture/capture_streams.h"

#include <unistd.h>

#include <limits>
#include <map>
#include <unordered_set>

#include "files/input_file.h"

namespace {

// The packets of the streams kept, each stream in memory of its own.
struct StreamPackets {
    std::map<StreamKey, CaptureContents> by_key;

    // The first packet's flow becomes the stream's single entry in flows, and the packet's flow
    // index is rewritten to 0 to refer to it.
    void keep(const CapturedRtp& packet, const std::uint8_t* payload, const Flow& flow, CaptureContents* contents) {
        if (contents->flows.empty()) contents->flows.push_back(flow);
        CapturedRtp p = packet;
        p.flow = 0;
        contents->keep(p, payload);
    }
};

// The endpoints are part of the key, so one SSRC seen on two flows makes two streams.
StreamKey key_of(const CapturedRtp& p, const Flow& flow) { return StreamKey{p.ssrc, flow.source, flow.destination}; }

}  // namespace

std::optional<ReadError> list_capture(const std::string& path, CaptureListing* listing) {
    InputFile input;
    if (auto error = open_capture(path, &input)) return error;
    StreamTableBuilder table;
    auto error = scan_capture(path, &input, &listing->facts,
                              [&table](const CapturedRtp& p, const std::uint8_t* payload, const Flow& flow) {
                                  table.add(p, payload, flow);
                              });
    // A failed scan leaves listing->streams as it was, though listing->facts may have been written
    // to already.
    if (error) return error;
    listing->streams = table.finish();
    return std::nullopt;
}

std::optional<ReadError> read_capture_streams(const std::string& path, const StreamKeyFilter& may_choose,
                                              const StreamChooser& choose, CaptureListing* listing,
                                              std::vector<CaptureContents>* chosen) {
    InputFile input;
    if (auto error = open_capture(path, &input)) return error;
    return read_capture_streams(path, &input, may_choose, choose, listing, chosen);
}

std::uint64_t stream_packet_memory(const StreamSummary& stream) {
    // These are the same two amounts that a batch reserves for the stream before its pass.
    return stream.packets * sizeof(CapturedRtp) + stream.payload_bytes;
}

namespace {

// A descriptor of a regular file kept open for passes after the first, each
// through a FILE of its own (a pass's reader takes its FILE over); every
// descriptor of it shares one offset, which each pass rewinds.
class FileAgain {
public:
    explicit FileAgain(const InputFile& input) {
        // A pipe could be duplicated too, but not rewound, so it gets no descriptor. A failed dup
        // also leaves fd_ at -1, and the caller then collects in the first pass.
        if (input.regular && input.file != nullptr) fd_ = dup(fileno(input.file));
        size_ = input.size;
    }
    ~FileAgain() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    FileAgain(const FileAgain&) = delete;
    FileAgain& operator=(const FileAgain&) = delete;
    bool usable() const { return fd_ >= 0; }
    // Opens the next pass from the file's start; false when it cannot.
    bool open(InputFile* pass) const {
        // The pass gets a duplicate because closing its FILE closes the descriptor under it; fd_
        // has to outlive that for the next pass.
        const int copy = dup(fd_);
        pass->file = copy >= 0 ? fdopen(copy, "rb") : nullptr;
        if (pass->file == nullptr) {
            // fdopen takes the descriptor over only when it succeeds.
            if (copy >= 0) close(copy);
            return false;
        }
        pass->regular = true;
        pass->size = size_;
        // The shared offset is wherever the previous pass stopped, so without this the next one
        // would start there.
        std::rewind(pass->file);
        return true;
    }

private:
    int fd_ = -1;
    long long size_ = -1;
};

// What a pass found must be what the listing counted; the packets get the listing's facts.
std::optional<ReadError> settle_stream_packets(const std::string& path, const CaptureListing& listing,
                                               const StreamSummary& stream, CaptureContents* c) {
    if (c->packets.size() != stream.packets)
        return ReadError{ReadFailure::BAD_DATA, path + ": the file changed while it was read"};
    // The stream's own flows are set aside around the assignment of the facts, since its packets'
    // flow index 0 refers to them.
    std::vector<Flow> flows = std::move(c->flows);
    static_cast<CaptureFacts&>(*c) = listing.facts;
    c->flows = std::move(flows);
    return std::nullopt;
}

}  // namespace

std::optional<ReadError> for_each_capture_stream(const std::string& path, InputFile* opened,
                                                 const StreamKeyFilter& may_choose, const StreamChooser& choose,
                                                 std::uint64_t memory_budget, CaptureListing* listing,
                                                 const ChosenStreamTaker& take) {
    InputFile& input = *opened;
    // Made before the first scan, whose reader takes over the FILE that is duplicated here.
    const FileAgain again(input);
    const bool one_pass = !again.usable();
    StreamTableBuilder table(StreamAnalysis{false, may_choose});
    StreamPackets kept;
    auto error = scan_capture(path, &input, &listing->facts,
                              [&](const CapturedRtp& p, const std::uint8_t* payload, const Flow& flow) {
                                  table.add(p, payload, flow);
                                  if (!one_pass) return;
                                  const StreamKey key = key_of(p, flow);
                                  auto it = kept.by_key.find(key);
                                  if (it == kept.by_key.end()) {
                                      // A rejected key gets no entry, so may_choose is asked again
                                      // at its next packet. It must keep giving the same answer: a
                                      // stream accepted late would lack its first packets and fail
                                      // the count check.
                                      if (!may_choose(key)) return;
                                      it = kept.by_key.try_emplace(key).first;
                                  }
                                  kept.keep(p, payload, flow, &it->second);
                              });
    if (error) return error;
    listing->streams = table.finish();
    // The indices returned point into listing->streams, so the table has to be finished first.
    // They are used without a range check.
    const std::vector<std::size_t> wanted = choose(*listing);
    if (wanted.empty()) return std::nullopt;

    if (one_pass) {
        std::vector<CaptureContents> streams(wanted.size());
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            // A stream may be chosen once: a second mention would find its contents already moved
            // out, and the empty slot would fail the count check.
            auto it = kept.by_key.find(listing->streams[wanted[k]].key);
            if (it != kept.by_key.end()) streams[k] = std::move(it->second);
        }
        // Frees the streams that were kept but not chosen before any packets are handed on.
        kept.by_key.clear();
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            // All streams are checked before the first is taken, so a mismatch here means that
            // take was not called at all.
            if (auto bad = settle_stream_packets(path, *listing, listing->streams[wanted[k]], &streams[k])) return bad;
        }
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            take(k, streams[k]);
            // Frees the packets even when take left them in place.
            streams[k] = CaptureContents{};
        }
        return std::nullopt;
    }
    for (std::size_t first = 0; first < wanted.size();) {
        // The next streams whose packets fit the budget together, at least one.
        std::size_t end = first;
        std::uint64_t held = 0;
        // The do loop admits the first stream whatever its size. With a budget of 100 and streams
        // of 60, 30 and 50, the first batch holds 90, since 50 more would make 140, and the second
        // holds 50. A stream of 150 gets a pass to itself.
        do held += stream_packet_memory(listing->streams[wanted[end++]]);
        while (end < wanted.size() && held + stream_packet_memory(listing->streams[wanted[end]]) <= memory_budget);
        std::vector<CaptureContents> batch(end - first);
        std::map<StreamKey, std::size_t> slot_of;
        std::unordered_set<std::uint32_t> ssrcs;  // most packets are passed over by their SSRC alone
        for (std::size_t k = first; k < end; ++k) {
            const StreamSummary& s = listing->streams[wanted[k]];
            slot_of.emplace(s.key, k - first);
            ssrcs.insert(s.key.ssrc);
            // Reserving the listed sizes keeps the vectors from growing by steps past what the
            // budget counted.
            batch[k - first].packets.reserve(s.packets);
            batch[k - first].payload_bytes.reserve(s.payload_bytes);
        }
        InputFile pass;
        if (!again.open(&pass)) return ReadError{ReadFailure::CANNOT_OPEN, path + ": cannot read the file again"};
        StreamPackets collected;
        // Filled by the scan and then dropped; the streams are given the listing's facts instead.
        CaptureFacts facts;
        error = scan_capture(
            path, &pass, &facts,
            [&](const CapturedRtp& p, const std::uint8_t* payload, const Flow& flow) {
                if (ssrcs.count(p.ssrc) == 0) return;
                auto it = slot_of.find(key_of(p, flow));
                if (it != slot_of.end()) collected.keep(p, payload, flow, &batch[it->second]);
            },
            listing->facts.frames);
        if (error) return error;
        // The whole batch is checked before any of it is taken; streams of earlier batches have
        // been handed over by then.
        for (std::size_t k = first; k < end; ++k) {
            if (auto bad = settle_stream_packets(path, *listing, listing->streams[wanted[k]], &batch[k - first]))
                return bad;
        }
        for (std::size_t k = first; k < end; ++k) {
            take(k, batch[k - first]);
            batch[k - first] = CaptureContents{};
        }
        first = end;
    }
    return std::nullopt;
}

std::optional<ReadError> read_capture_streams(const std::string& path, InputFile* input,
                                              const StreamKeyFilter& may_choose, const StreamChooser& choose,
                                              CaptureListing* listing, std::vector<CaptureContents>* chosen) {
    chosen->clear();
    // With an unlimited budget all the chosen streams fall into one batch, which is checked before
    // the first take. An error therefore leaves chosen empty.
    return for_each_capture_stream(path, input, may_choose, choose, std::numeric_limits<std::uint64_t>::max(), listing,
                                   [&](std::size_t k, CaptureContents& packets) {
                                       if (chosen->size() <= k) chosen->resize(k + 1);
                                       (*chosen)[k] = std::move(packets);
                                   });
}
