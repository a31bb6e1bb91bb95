#include "input/rtpdump_stream_note.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "input/rtpdump_reader.h"
#include "input/rtpdump_writer.h"

namespace {

constexpr std::uint8_t kRtcpSdes = 202;
constexpr std::uint8_t kSdesEnd = 0;
constexpr std::uint8_t kSdesPriv = 8;
constexpr std::size_t kItemTextMax = 255;
constexpr std::size_t kPrefixLength = sizeof STREAM_NOTE_PREFIX - 1;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The items of one SDES chunk from at on (after its SSRC), up to its end item;
// the offset past the chunk's padding, or 0 when the chunk runs past end.
std::size_t read_chunk(const std::uint8_t* bytes, std::size_t at, std::size_t end, StreamNote* note) {
    while (at < end) {
        const std::uint8_t type = bytes[at];
        if (type == kSdesEnd) return (at + 4) & ~std::size_t{3};  // the end item, then padding to a word
        if (at + 2 > end || at + 2 + bytes[at + 1] > end) return 0;
        const std::uint8_t length = bytes[at + 1];
        const std::uint8_t* text = bytes + at + 2;
        if (type == kSdesPriv && length >= 1 && 1u + text[0] <= length) {
            const std::string prefix(reinterpret_cast<const char*>(text + 1), text[0]);
            if (prefix.compare(0, kPrefixLength, STREAM_NOTE_PREFIX) == 0) {
                note->items.push_back({prefix.substr(kPrefixLength),
                                       std::string(reinterpret_cast<const char*>(text + 1 + text[0]), length - 1u - text[0])});
            }
        }
        at += 2u + length;
    }
    return 0;
}

// The bytes of a file read ahead in blocks: [at, end) of bytes not walked yet.
struct RecordWindow {
    std::FILE* file;
    std::vector<std::uint8_t> bytes;
    std::size_t at;
    std::size_t end;

    // Whether count bytes from at on are in the window, reading more (after
    // moving what is left to the front) when they are not yet.
    bool holds(std::size_t count) {
        if (end - at >= count) return true;
        std::memmove(bytes.data(), bytes.data() + at, end - at);
        end -= at;
        at = 0;
        while (end < count) {
            const std::size_t got = std::fread(bytes.data() + end, 1, bytes.size() - end, file);
            if (got == 0) return false;
            end += got;
        }
        return true;
    }
};

}  // namespace

std::string stream_note_value(const StreamNote& note, const std::string& name) {
    for (const StreamNoteItem& item : note.items) {
        if (item.name == name) return item.value;
    }
    return "";
}

void rtpdump_append_stream_note(std::vector<std::uint8_t>* out, const StreamNote& note, std::uint32_t offset_ms) {
    std::vector<std::uint8_t> sdes;
    put_be32(&sdes, 0);  // header, filled in below
    put_be32(&sdes, note.ssrc);
    for (const StreamNoteItem& item : note.items) {
        const std::string prefix = STREAM_NOTE_PREFIX + item.name.substr(0, kItemTextMax - 1 - kPrefixLength);
        const std::string value = item.value.substr(0, kItemTextMax - 1 - prefix.size());
        sdes.push_back(kSdesPriv);
        sdes.push_back(static_cast<std::uint8_t>(1 + prefix.size() + value.size()));
        sdes.push_back(static_cast<std::uint8_t>(prefix.size()));
        sdes.insert(sdes.end(), prefix.begin(), prefix.end());
        sdes.insert(sdes.end(), value.begin(), value.end());
    }
    sdes.push_back(kSdesEnd);
    while (sdes.size() % 4 != 0) sdes.push_back(0);
    // Version 2, one chunk, SDES, length in 32-bit words less one.
    const std::uint32_t header = 2u << 30 | 1u << 24 | std::uint32_t{kRtcpSdes} << 16 |
                                 static_cast<std::uint32_t>(sdes.size() / 4 - 1);
    for (int i = 0; i < 4; ++i) sdes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(header >> (24 - 8 * i));
    put_be16(out, static_cast<std::uint32_t>(sdes.size()) + 8);  // the record's length, header included
    put_be16(out, 0);                                             // packet length 0: RTCP
    put_be32(out, offset_ms);
    out->insert(out->end(), sdes.begin(), sdes.end());
}

bool stream_note_from_rtcp(const std::uint8_t* bytes, std::size_t size, StreamNote* note) {
    for (std::size_t at = 0; at + 4 <= size;) {
        const std::size_t length = (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]) * 4 + 4;
        if (bytes[at] >> 6 != 2 || at + length > size) return false;
        if (bytes[at + 1] == kRtcpSdes) {
            const std::size_t end = at + length;
            std::size_t chunk = at + 4;
            for (int c = 0; c < (bytes[at] & 0x1F) && chunk + 4 <= end; ++c) {
                StreamNote found;
                found.ssrc = be32(bytes + chunk);
                chunk = read_chunk(bytes, chunk + 4, end, &found);
                if (chunk == 0) return false;  // a chunk that runs past its packet: nothing of it is trusted
                if (!found.items.empty()) {
                    *note = found;
                    return true;
                }
            }
        }
        at += length;
    }
    return false;
}

bool rtpdump_read_stream_note(const char* path, StreamNote* note) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    return file && rtpdump_read_stream_note(file.get(), note);
}

bool rtpdump_read_stream_note(std::FILE* from, StreamNote* note) {
    char address[RTPDUMP_ADDRESS_BYTES];
    std::uint16_t port = 0;
    RtpDumpFileHeader header;
    if (rtpdump_read_title(address, &port, from) != 0 || rtpdump_read_file_header(&header, from) != 0) return false;
    // The note follows the last packet: the records are walked in large
    // blocks read ahead, each packet skipped in memory (a seek per packet
    // would cost a system call each).
    RecordWindow window{from, std::vector<std::uint8_t>(1 << 20), 0, 0};
    while (window.holds(8)) {
        const std::uint8_t* record = window.bytes.data() + window.at;
        const std::size_t record_length = std::size_t{record[0]} << 8 | record[1];
        const std::size_t packet_length = std::size_t{record[2]} << 8 | record[3];
        window.at += 8;
        if (packet_length != 0) {
            // A file that ends within the packet has no record after it.
            if (!window.holds(packet_length)) return false;
            window.at += packet_length;
            continue;
        }
        if (record_length < 8 || !window.holds(record_length - 8)) return false;
        if (stream_note_from_rtcp(window.bytes.data() + window.at, record_length - 8, note)) return true;
        window.at += record_length - 8;
    }
    return false;
}
