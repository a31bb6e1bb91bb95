// A capture's streams listed in one pass, and the packets of the streams
// chosen from the list collected. From a regular file they are collected in
// further passes over the same open file, up to the frames the first pass
// read (a capture still being written is read as it was), as many streams a
// pass as a memory budget holds; from a pipe, which cannot be read twice, in
// the first pass, keeping every packet of the streams the key filter accepts
// until the list is known.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "capture/stream_table.h"

struct CaptureListing {
    CaptureFacts facts;
    std::vector<StreamSummary> streams;
};

// Lists the streams of path ("-": standard input) in one pass.
std::optional<ReadError> list_capture(const std::string& path, CaptureListing* listing);

// The indices into listing.streams of the streams wanted.
using StreamChooser = std::function<std::vector<std::size_t>(const CaptureListing& listing)>;

// The bytes a stream's packets take held in CaptureContents.
std::uint64_t stream_packet_memory(const StreamSummary& stream);

// Takes the packets of the k-th stream chosen (it may move them away).
using ChosenStreamTaker = std::function<void(std::size_t k, CaptureContents& packets)>;

// Lists the input open at path, asks choose for the streams wanted, and
// gives each one's packets (with the listing's facts; its flows: the
// stream's own) to take, in the order chosen, one stream's held at a time
// beyond what a pass collects. From a regular file each pass collects the
// next chosen streams whose packets fit memory_budget bytes together (at
// least one stream), so the packets held never exceed the budget or the
// largest stream; a pipe holds the packets of every stream may_choose
// accepts (see read_capture_streams). A file changed between the passes
// fails the pass that finds it (after the streams of the passes before).
std::optional<ReadError> for_each_capture_stream(const std::string& path, InputFile* input,
                                                 const StreamKeyFilter& may_choose, const StreamChooser& choose,
                                                 std::uint64_t memory_budget, CaptureListing* listing,
                                                 const ChosenStreamTaker& take);

// Lists path, asks choose for the streams wanted, and gives their packets:
// (*chosen)[i] holds the i-th chosen stream's packets with the listing's
// facts (its flows: the stream's own). choose picks only streams that
// may_choose accepts (a pipe keeps their packets; the listing works out
// their timestamps and figures, and no SID counts).
std::optional<ReadError> read_capture_streams(const std::string& path, const StreamKeyFilter& may_choose,
                                              const StreamChooser& choose, CaptureListing* listing,
                                              std::vector<CaptureContents>* chosen);
// The same from the input open at path (read from its start).
std::optional<ReadError> read_capture_streams(const std::string& path, InputFile* input,
                                              const StreamKeyFilter& may_choose, const StreamChooser& choose,
                                              CaptureListing* listing, std::vector<CaptureContents>* chosen);
