/*
 * Turns a capture or RTP-dump file into a sequence of visitor calls, one for each RTP packet,
 * while counting what was not RTP. scan_capture looks at the first bytes, picks one of three
 * readers and hands it the open file. The pcap and pcapng readers push frames through a FrameSink,
 * which decodes them to UDP and reassembles fragments; the RTP-dump reader builds its datagrams
 * itself. Both ways meet in take_datagram, where datagrams are classified and flows numbered.
 * read_capture is the same scan with a visitor that stores each packet.
 */
#include "capture/capture_file.h"

#include <pcap/pcap.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "capture/datagram.h"
#include "capture/pcapng_reader.h"
#include "capture/reassembly.h"
#include "capture/rtp_packet.h"
#include "files/input_file.h"
#include "input/rtpdump_reader.h"

namespace {

// Comparisons use sizeof less one, which leaves out the terminating NUL but keeps the trailing
// space.
constexpr char RTPDUMP_MAGIC[] = "#!rtpplay1.0 ";

// The flows seen so far, found by hash.
struct FlowTable {
    // Mixes 16 address bytes, the port and the family of each end in turn. The multiplication
    // between the steps makes order count, so A to B and B to A normally hash apart. The last
    // shift folds the high half into the low bits, where the products have spread least.
    struct Hash {
        std::size_t operator()(const Flow& f) const {
            std::uint64_t h = 0;
            for (const Endpoint* e : {&f.source, &f.destination}) {
                std::uint64_t words[2];
                std::memcpy(words, e->address.data(), sizeof words);
                h = (h ^ words[0]) * 0x9E3779B97F4A7C15ull;
                h = (h ^ words[1] ^ (std::uint64_t{e->port} << 8 | static_cast<std::uint64_t>(e->family))) *
                    0x9E3779B97F4A7C15ull;
            }
            return static_cast<std::size_t>(h ^ h >> 32);
        }
    };
    // Both ends must match in the same role, so the two directions of a call are two flows.
    struct Equal {
        bool operator()(const Flow& a, const Flow& b) const {
            return a.source == b.source && a.destination == b.destination;
        }
    };
    std::unordered_map<Flow, std::uint32_t, Hash, Equal> index;

    // Returns the flow's position in flows, adding it when new. The index is the size before the
    // push_back: with two flows known, the third gets 2. Table and vector must therefore start
    // empty together and grow only here, or the stored positions point at the wrong flows.
    std::uint32_t of(const UdpDatagram& udp, std::vector<Flow>* flows) {
        const Flow flow{udp.source, udp.destination};
        auto [it, fresh] = index.try_emplace(flow, static_cast<std::uint32_t>(flows->size()));
        if (fresh) flows->push_back(flow);
        return it->second;
    }
};

// The reading under way: where its counts go, its flows, its visitor.
struct Reading {
    CaptureFacts* facts;
    const RtpVisitor* visit;
    FlowTable flows;
};

// Copies the header fields and calls the visitor. payload_offset stays 0, as only
// CaptureContents::keep gives it a value. The Flow handed over is a reference into facts->flows,
// which may move when a later flow is added, so a visitor that needs it longer must copy it or
// keep p.flow.
void pass_rtp(Reading* reading, std::uint64_t number, std::int64_t time_us, const UdpDatagram& udp,
              const RtpPacketView& rtp, std::uint32_t packet_length, bool read_by_jitterplay) {
    CapturedRtp p{};
    p.packet_number = number;
    p.time_us = time_us;
    p.flow = reading->flows.of(udp, &reading->facts->flows);
    p.payload_type = rtp.payload_type;
    p.marker = rtp.marker;
    p.sequence = rtp.sequence;
    p.timestamp = rtp.timestamp;
    p.ssrc = rtp.ssrc;
    p.csrc_count = rtp.csrc_count;
    p.extension = rtp.extension;
    p.padding = rtp.padding;
    p.cut = udp.cut;
    p.tunnelled = udp.tunnelled;
    p.read_by_jitterplay = read_by_jitterplay;
    p.packet_length = packet_length;
    p.payload_length = static_cast<std::uint32_t>(rtp.payload_length);
    (*reading->visit)(p, rtp.payload, reading->facts->flows[p.flow]);
}

// Sorts one UDP datagram into RTP (passed on), RTCP or other.
void take_datagram(Reading* reading, std::uint64_t number, std::int64_t time_us, const UdpDatagram& udp,
                   bool read_by_jitterplay = false) {
    RtpPacketView rtp;
    // udp.cut goes along so that the classifier knows when the bytes at hand are only part of the
    // datagram.
    switch (classify_rtp(udp.payload, udp.length, udp.cut, &rtp)) {
        case RtpKind::RTP:
            pass_rtp(reading, number, time_us, udp, rtp, static_cast<std::uint32_t>(udp.length), read_by_jitterplay);
            break;
        case RtpKind::RTCP: ++reading->facts->rtcp; break;
        case RtpKind::NOT_RTP: ++reading->facts->not_rtp; break;
    }
}

std::string packet_text(const std::string& path, std::uint64_t number) {
    return path + ": packet " + std::to_string(number);
}

// Frames of any link type down to their RTP packets, IP fragments put together.
struct FrameSink {
    Reading reading;
    FragmentReassembler fragments;

    // Each frame either yields at most one datagram or raises a counter. A fragment always counts
    // in fragments, and the one that completes its packet also counts in reassembled, and then
    // perhaps in not_udp or malformed, so these counters do not add up to the number of frames.
    void take(int link_type, std::uint64_t number, std::int64_t time_us, const std::uint8_t* frame,
              std::size_t caplen) {
        CaptureFacts* contents = reading.facts;
        UdpDatagram udp;
        switch (decode_datagram(link_type, frame, caplen, &udp)) {
            case DatagramResult::UDP: take_datagram(&reading, number, time_us, udp); break;
            case DatagramResult::NOT_UDP: ++contents->not_udp; break;
            case DatagramResult::FRAGMENT: {
                ++contents->fragments;
                // The packet is taken as captured with its last fragment.
                const std::optional<FragmentReassembler::Whole> whole = fragments.add(udp.fragment);
                // The packet still lacks pieces; those held are counted by finish if the rest
                // never comes.
                if (!whole) break;
                ++contents->reassembled;
                UdpDatagram inner;
                // The reassembled packet is decoded from its IP payload, with no link layer in
                // front. Any result but UDP or MALFORMED is counted as not UDP.
                const DatagramResult r = decode_reassembled(whole->first, whole->payload.data(), whole->payload.size(), &inner);
                if (r == DatagramResult::UDP) take_datagram(&reading, number, time_us, inner);
                else if (r == DatagramResult::MALFORMED) ++contents->malformed;
                else ++contents->not_udp;
                break;
            }
            case DatagramResult::MALFORMED:
                // A frame cut by the snapshot length before its UDP header ends lands here too.
                ++contents->malformed;
                break;
        }
    }

    // To be called once after the last frame. Packets still incomplete because frame_limit ended
    // the reading are counted as well; a reading that ends in an error does not get here and
    // leaves the count at 0.
    void finish() { reading.facts->fragments_left = fragments.pending_fragments(); }
};

// libpcap returns null for a link type it has no name for, which must not reach std::string.
std::string link_type_name(int link_type) {
    const char* name = pcap_datalink_val_to_name(link_type);
    return name != nullptr ? name : "unknown";
}

ReadError unsupported_link_type(const std::string& where, int link_type) {
    return ReadError{ReadFailure::BAD_DATA, where + ": link type " + std::to_string(link_type) + " (" +
                                                link_type_name(link_type) + ") is not supported"};
}

// Reads the capture open in file, which libpcap takes over.
std::optional<ReadError> read_pcap(const std::string& path, std::FILE* file, CaptureFacts* contents,
                                   const RtpVisitor& visit, std::uint64_t frame_limit) {
    char error[PCAP_ERRBUF_SIZE] = "";
    // Microsecond precision is asked for so that tv_usec below holds microseconds even when the
    // file stores nanoseconds. From here on pcap_close, run by the unique_ptr on every return,
    // also closes the file.
    std::unique_ptr<pcap_t, void (*)(pcap_t*)> pcap(
        pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_MICRO, error), pcap_close);
    // libpcap leaves the stream open when it fails to open the capture, so it is closed by hand.
    if (!pcap) {
        std::fclose(file);
        // libpcap says why: a file in no capture format it knows, or one it cannot read.
        return ReadError{ReadFailure::BAD_DATA, path + ": not a capture jitterlab can read (" + error + ")"};
    }
    contents->link_type = pcap_datalink(pcap.get());
    contents->link_type_name = link_type_name(contents->link_type);
    // A pcap file has one link type for all its frames, so one test before the loop is enough.
    if (!link_type_supported(contents->link_type)) return unsupported_link_type(path, contents->link_type);
    pcap_pkthdr* header = nullptr;
    const std::uint8_t* frame = nullptr;
    FrameSink sink{{contents, &visit, {}}, {}};
    while (contents->frames < frame_limit) {
        const int got = pcap_next_ex(pcap.get(), &header, &frame);
        if (got == PCAP_ERROR_BREAK) break;  // end of the file
        // The number is worked out before the result is checked but stored only for a good frame:
        // if reading fails after 41 frames, the message names packet 42 and frames stays 41.
        const std::uint64_t number = contents->frames + 1;
        if (got != 1)
            return ReadError{ReadFailure::BAD_DATA,
                             packet_text(path, number) + ": " + pcap_geterr(pcap.get()) + " (the capture is cut short?)"};
        contents->frames = number;
        const std::int64_t time_us = std::int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec;
        // caplen is the number of bytes actually stored, which a snapshot length can make smaller
        // than the frame's length on the wire; reading by the wire length would run past the
        // buffer.
        sink.take(contents->link_type, number, time_us, frame, header->caplen);
    }
    sink.finish();
    return std::nullopt;
}

// A pcapng file through our block reader, each interface's packets through
// their own link layer.
std::optional<ReadError> read_pcapng(const std::string& path, std::FILE* file, CaptureFacts* contents,
                                     const RtpVisitor& visit, std::uint64_t frame_limit) {
    PcapngReader reader(file);
    FrameSink sink{{contents, &visit, {}}, {}};
    PcapngPacket packet{};
    while (contents->frames < frame_limit) {
        const PcapngNext got = reader.next(&packet);
        if (got == PcapngNext::END) break;
        const std::uint64_t number = contents->frames + 1;
        if (got == PcapngNext::BAD) return ReadError{ReadFailure::BAD_DATA, packet_text(path, number) + ": " + reader.error()};
        // The link type is tested for each packet because interfaces may differ. An unsupported
        // interface ends the reading only when one of its packets turns up, after the earlier
        // packets have already been visited.
        if (!link_type_supported(packet.link_type))
            return unsupported_link_type(packet_text(path, number) + ": interface " + std::to_string(packet.interface),
                                         packet.link_type);
        contents->frames = number;
        sink.take(packet.link_type, number, packet.time_us, packet.data, packet.captured_length);
    }
    sink.finish();
    // The file's link types in order of their interfaces: "EN10MB", "EN10MB and LINUX_SLL".
    const std::vector<int>& types = reader.link_types();
    contents->link_type = types.empty() ? -1 : types.front();
    contents->link_type_name.clear();
    // The separator depends on the position: nothing before the first name, " and " before the
    // last, ", " before those between, so three types read "A, B and C".
    for (std::size_t i = 0; i < types.size(); ++i)
        contents->link_type_name += (i == 0 ? "" : i + 1 == types.size() ? " and " : ", ") + link_type_name(types[i]);
    if (types.empty()) contents->link_type_name = "no interface";
    return std::nullopt;
}

// Reads an RTP-dump file record by record with jitterplay's reader, going on
// past RTCP records (packet length 0) where jitterplay stops.
std::optional<ReadError> read_rtpdump(const std::string& path, std::FILE* file, CaptureFacts* contents,
                                      const RtpVisitor& visit, std::uint64_t frame_limit) {
    // Set before anything can fail, so the caller can tell the kind of file even when an error
    // comes back.
    contents->is_rtpdump = true;
    contents->link_type_name = "RTP-dump";
    RtpDumpReading& reading = contents->rtpdump;
    char address[RTPDUMP_ADDRESS_BYTES];
    if (rtpdump_read_title(address, &reading.title_port, file) != 0)
        return ReadError{ReadFailure::BAD_DATA, path + ": the RTP-dump title line is invalid"};
    reading.title_address = address;
    RtpDumpFileHeader file_header;
    if (rtpdump_read_file_header(&file_header, file) != 0)
        return ReadError{ReadFailure::BAD_DATA, path + ": the RTP-dump file header is cut short"};
    reading.start_seconds = file_header.start_seconds;
    reading.start_microseconds = file_header.start_microseconds;
    reading.header_address = file_header.source_address;
    reading.header_port = file_header.source_port;
    // The seconds pass through an unsigned 32-bit type so that a start time beyond 2^31 - 1,
    // stored as a negative number, still gives a time after 1970.
    const std::int64_t start_us =
        std::int64_t{static_cast<std::uint32_t>(file_header.start_seconds)} * 1000000 + file_header.start_microseconds;

    UdpDatagram udp;  // the title names the one address and port the recording had
    if (std::optional<Endpoint> title = parse_address(reading.title_address)) udp.destination = *title;
    // Set after the address, because assigning the parsed endpoint replaces the port too. A title
    // address that does not parse still leaves a destination with the right port.
    udp.destination.port = reading.title_port;

    // Record lengths are 16-bit fields in this format, so 65535 bytes hold any record. The buffer
    // is reused, which is why a payload is valid only during its visitor call.
    std::vector<std::uint8_t> packet(65535);
    Reading sink{contents, &visit, {}};
    RtpDumpRecordHeader record;
    // The limit is tested first, so no header is read beyond it. When no further header can be
    // read the loop ends without an error.
    while (reading.records < frame_limit && rtpdump_read_record_header(&record, file) == 0) {
        const std::uint64_t number = ++reading.records;
        contents->frames = number;
        // Records with packet length 0 still carry data, whose size is the record length less its
        // 8-byte header: 36 gives 28. A record length of 8 or less gives 0 instead of wrapping
        // round to a huge size.
        const std::size_t bytes = record.packet_length != 0 ? record.packet_length
                                  : record.record_length > 8 ? record.record_length - 8u : 0u;
        // An incomplete record is not counted: if record 10 is cut short, both counters go back to
        // 9. The reading still succeeds, with truncated telling the caller.
        if (std::fread(packet.data(), 1, bytes, file) != bytes) {
            reading.truncated = true;
            --reading.records;
            contents->frames = reading.records;
            break;
        }
        // True only before the first record of packet length 0, as stop_record is set there and
        // never cleared. Later RTP records are still visited, but marked as not read by
        // jitterplay.
        const bool jitterplay_reads = !reading.stop_record.has_value() && record.packet_length != 0;
        if (record.packet_length == 0) {
            ++reading.rtcp_records;
            ++contents->rtcp;
            // The first RTCP record that yields a note provides it; after that no further record
            // is parsed for one.
            if (StreamNote note; !reading.note && stream_note_from_rtcp(packet.data(), bytes, &note)) reading.note = note;
            if (!reading.stop_record) reading.stop_record = number;
            continue;
        }
        if (jitterplay_reads) ++reading.records_read;
        if (record.packet_length > RTPDUMP_PACKET_BYTES && jitterplay_reads) ++reading.over_528_bytes;
        udp.payload = packet.data();
        udp.length = bytes;
        // The offset is widened to 64 bits before it is multiplied: 20 ms adds 20000 us, and an
        // offset above 4294967 ms, some 72 minutes, would overflow 32 bits.
        take_datagram(&sink, number, start_us + std::int64_t{record.offset_ms} * 1000, udp, jitterplay_reads);
    }
    return std::nullopt;
}

}  // namespace

// The offset is the size of payload_bytes before the append, so payloads of 32 and 33 bytes get
// offsets 0 and 32. Offsets stay good when the vector moves, which pointers would not. payload
// must not point into payload_bytes itself.
void CaptureContents::keep(const CapturedRtp& packet, const std::uint8_t* payload) {
    CapturedRtp& p = packets.emplace_back(packet);
    p.payload_offset = payload_bytes.size();
    payload_bytes.insert(payload_bytes.end(), payload, payload + packet.payload_length);
}

std::optional<ReadError> open_capture(const std::string& path, InputFile* input) {
    if (auto error = open_input(path, input)) return ReadError{ReadFailure::CANNOT_OPEN, *error};
    return std::nullopt;
}

std::optional<ReadError> scan_capture(const std::string& path, InputFile* input, CaptureFacts* facts,
                                      const RtpVisitor& visit, std::uint64_t frame_limit) {
    *facts = CaptureFacts{};
    char magic[sizeof RTPDUMP_MAGIC - 1] = {};  // a file shorter than this leaves zeros
    // The bytes are only peeked at, so the reader chosen still starts at the beginning, and pipes
    // work without seeking.
    const bool is_rtpdump = peek_input(input, magic, sizeof magic) == sizeof magic &&
                            std::memcmp(magic, RTPDUMP_MAGIC, sizeof magic) == 0;
    if (is_rtpdump) return read_rtpdump(path, input->file, facts, visit, frame_limit);
    std::uint32_t block_type = 0;
    // The type of a pcapng section header reads the same in either byte order, so no swapping is
    // needed before the comparison.
    std::memcpy(&block_type, magic, sizeof block_type);
    if (block_type == PCAPNG_SECTION_HEADER) return read_pcapng(path, input->file, facts, visit, frame_limit);
    std::FILE* file = input->file;
    // read_pcap closes the stream on every path, so input must let go of it. The other two readers
    // leave it with input.
    input->file = nullptr;
    return read_pcap(path, file, facts, visit, frame_limit);
}

std::optional<ReadError> read_capture(const std::string& path, CaptureContents* contents) {
    *contents = CaptureContents{};
    // Opened once and read as a stream: a pipe or a FIFO is read as a file is.
    InputFile input;
    if (auto error = open_capture(path, &input)) return error;
    // Room for every packet at once: a frame holds at least 54 bytes of headers
    // and RTP, and no payload is longer than the file.
    if (input.size > 0) {
        // Only an estimate to avoid repeated growth: a file of 7000000 bytes reserves 100000
        // packets and 3500000 payload bytes. Input without a positive size skips this, and the
        // vectors grow as needed.
        contents->packets.reserve(static_cast<std::size_t>(input.size) / 70);
        contents->payload_bytes.reserve(static_cast<std::size_t>(input.size) / 2);
    }
    // contents is passed as its CaptureFacts base, so the reset inside scan_capture clears the
    // counts and flows but not the room reserved above. After an error, the packets read before it
    // remain in contents.
    return scan_capture(path, &input, contents, [contents](const CapturedRtp& p, const std::uint8_t* payload, const Flow&) {
        contents->keep(p, payload);
    });
}
