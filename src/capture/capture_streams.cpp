#include "capture/capture_streams.h"

#include <unistd.h>

#include <map>
#include <unordered_set>

#include "files/input_file.h"

namespace {

// The packets of the streams kept, each stream in memory of its own.
struct StreamPackets {
    std::map<StreamKey, CaptureContents> by_key;

    void keep(const CapturedRtp& packet, const std::uint8_t* payload, const Flow& flow, CaptureContents* contents) {
        if (contents->flows.empty()) contents->flows.push_back(flow);
        CapturedRtp p = packet;
        p.flow = 0;
        contents->keep(p, payload);
    }
};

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

std::optional<ReadError> read_capture_streams(const std::string& path, InputFile* opened,
                                              const StreamKeyFilter& may_choose, const StreamChooser& choose,
                                              CaptureListing* listing, std::vector<CaptureContents>* chosen) {
    chosen->clear();
    InputFile& input = *opened;
    // A second reading of the same open file, from its start once the first is done.
    InputFile again;
    if (input.regular) {
        const int copy = dup(fileno(input.file));
        again.file = copy >= 0 ? fdopen(copy, "rb") : nullptr;
        if (again.file == nullptr && copy >= 0) close(copy);
        again.regular = again.file != nullptr;
        again.size = input.size;
    }
    const bool one_pass = again.file == nullptr;
    StreamTableBuilder table(StreamAnalysis{false, may_choose});
    StreamPackets kept;
    auto error = scan_capture(path, &input, &listing->facts,
                              [&](const CapturedRtp& p, const std::uint8_t* payload, const Flow& flow) {
                                  table.add(p, payload, flow);
                                  if (!one_pass) return;
                                  const StreamKey key = key_of(p, flow);
                                  auto it = kept.by_key.find(key);
                                  if (it == kept.by_key.end()) {
                                      if (!may_choose(key)) return;
                                      it = kept.by_key.try_emplace(key).first;
                                  }
                                  kept.keep(p, payload, flow, &it->second);
                              });
    if (error) return error;
    listing->streams = table.finish();
    const std::vector<std::size_t> wanted = choose(*listing);
    if (wanted.empty()) return std::nullopt;

    std::map<StreamKey, std::size_t> slot_of;
    std::unordered_set<std::uint32_t> ssrcs;  // most packets are passed over by their SSRC alone
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        slot_of.emplace(listing->streams[wanted[i]].key, i);
        ssrcs.insert(listing->streams[wanted[i]].key.ssrc);
    }
    chosen->resize(wanted.size());
    if (one_pass) {
        for (const auto& [key, slot] : slot_of) {
            auto it = kept.by_key.find(key);
            if (it != kept.by_key.end()) (*chosen)[slot] = std::move(it->second);
        }
        kept.by_key.clear();
    } else {
        StreamPackets second;
        std::rewind(again.file);
        CaptureFacts facts;
        error = scan_capture(
            path, &again, &facts,
            [&](const CapturedRtp& p, const std::uint8_t* payload, const Flow& flow) {
                if (ssrcs.count(p.ssrc) == 0) return;
                auto it = slot_of.find(key_of(p, flow));
                if (it != slot_of.end()) second.keep(p, payload, flow, &(*chosen)[it->second]);
            },
            listing->facts.frames);
        if (error) return error;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        CaptureContents& c = (*chosen)[i];
        const StreamSummary& s = listing->streams[wanted[i]];
        // What the second reading found must be what the first listed.
        if (c.packets.size() != s.packets)
            return ReadError{ReadFailure::BAD_DATA, path + ": the file changed while it was read"};
        std::vector<Flow> flows = std::move(c.flows);
        static_cast<CaptureFacts&>(c) = listing->facts;
        c.flows = std::move(flows);
    }
    return std::nullopt;
}
