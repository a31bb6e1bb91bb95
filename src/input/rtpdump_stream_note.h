// A note on the stream an RTP-dump file holds (the capture it came from, its
// ends, its payload), carried after the last packet as one RTCP
// source-description (SDES) packet in a record of packet length 0, the way
// rtpdump records RTCP. jitterplay's reader takes that record as the end of
// the packets, so it reads exactly what it reads without the note;
// rtptools-compatible readers take it as an RTCP packet. Each item of the note
// is an SDES PRIV item whose prefix is STREAM_NOTE_PREFIX and the item's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char STREAM_NOTE_PREFIX[] = "jitterlab:";

struct StreamNoteItem {
    std::string name;   // "capture", "source", "destination", "payload type", "payload format", "codec"
    std::string value;
};

struct StreamNote {
    std::uint32_t ssrc = 0;
    std::vector<StreamNoteItem> items;
};

// The value of the item called name, or "" when the note has none.
std::string stream_note_value(const StreamNote& note, const std::string& name);

// Appends the note's record at offset_ms (that of the last packet). An item
// longer than an SDES item holds (255 octets, prefix and name included) has
// its value cut.
void rtpdump_append_stream_note(std::vector<std::uint8_t>* out, const StreamNote& note, std::uint32_t offset_ms);

// The note in one RTCP compound packet of size bytes: true when it holds an
// SDES chunk with items of the note's prefix. Reads nothing outside bytes.
bool stream_note_from_rtcp(const std::uint8_t* bytes, std::size_t size, StreamNote* note);

// The note of the RTP-dump file at path, from the first RTCP record that holds
// one: false when the file cannot be read as an RTP-dump file or has none.
bool rtpdump_read_stream_note(const char* path, StreamNote* note);
// The same from a file open at its start (left open).
bool rtpdump_read_stream_note(std::FILE* file, StreamNote* note);
