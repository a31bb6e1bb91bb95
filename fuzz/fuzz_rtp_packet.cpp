// The fixed RTP header and the AMR payload walk on one packet held in a heap
// buffer of exactly its size, so that any read past its end is caught. The
// parsed fields equal the header's bits, a short packet leaves the header
// untouched, and the frames handed over equal an independent walk.
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.h"
#include "input/amr_payload.h"
#include "input/rtp_header.h"
#include "input/rtpdump_reader.h"
#include "payload_walk.h"

namespace {

// Non-null only while amr_split_payload runs: the fuzz target points it at a local vector just
// before the call and clears it after, so collect needs no context argument.
std::vector<WalkedFrame>* handed_over = nullptr;

// Takes one entry and copies octet_count + 1 bytes, the ToC octet and its speech octets. The
// strict upper bound leaves room for that extra octet, and both checks come before the copy. The
// table index is the frame type in bits 3 to 6: a first octet of 0x3C gives 0x3C >> 3 = 7.
void collect(void*, std::uint32_t timestamp, const FrameRecord* record, int octet_count) {
    FUZZ_CHECK(octet_count >= 0 && octet_count < AMR_FRAME_RECORD_BYTES);
    FUZZ_CHECK(octet_count == AMR_NB_FRAMES.octets[(record->bytes[0] >> 3) & 0x0F]);
    handed_over->push_back({timestamp, std::vector<std::uint8_t>(record->bytes, record->bytes + octet_count + 1)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > RTPDUMP_PACKET_BYTES) return 0;
    const int length = static_cast<int>(size);
    std::uint8_t* packet = new std::uint8_t[size == 0 ? 1 : size];
    // Skipped for an empty input, whose data pointer may be null.
    if (size != 0) std::memcpy(packet, data, size);

    RtpHeader header;
    // A known fill makes any write by the parser visible. The copy below is by memcpy so that
    // padding bytes match too, as the later memcmp compares whole structs.
    std::memset(&header, 0xA5, sizeof header);
    RtpHeader untouched;
    std::memcpy(&untouched, &header, sizeof header);
    const int payload_length = rtp_parse_header(&header, packet, length);
    // A length of exactly the fixed header enters both this block and the next: the payload is
    // empty, yet the fields are filled in.
    if (length <= RTP_FIXED_HEADER_BYTES) {
        FUZZ_CHECK(payload_length == 0);
        if (length < RTP_FIXED_HEADER_BYTES) FUZZ_CHECK(std::memcmp(&header, &untouched, sizeof header) == 0);
    }
    if (length >= RTP_FIXED_HEADER_BYTES) {
        FUZZ_CHECK(payload_length == length - RTP_FIXED_HEADER_BYTES);
        FUZZ_CHECK(header.version == data[0] >> 6);
        FUZZ_CHECK(header.padding == ((data[0] >> 5) & 1));
        FUZZ_CHECK(header.extension == ((data[0] >> 4) & 1));
        FUZZ_CHECK(header.csrc_count == (data[0] & 15));
        FUZZ_CHECK(header.marker == data[1] >> 7);
        FUZZ_CHECK(header.payload_type == (data[1] & 127));
        FUZZ_CHECK(header.sequence_number == (data[2] << 8 | data[3]));
        // Each octet is widened before its shift, since an octet of 0x80 or more shifted left by
        // 24 would not fit a signed int.
        FUZZ_CHECK(header.timestamp == (std::uint32_t{data[4]} << 24 | std::uint32_t{data[5]} << 16 |
                                        std::uint32_t{data[6]} << 8 | data[7]));
        FUZZ_CHECK(header.ssrc == (std::uint32_t{data[8]} << 24 | std::uint32_t{data[9]} << 16 |
                                   std::uint32_t{data[10]} << 8 | data[11]));
        FUZZ_CHECK(header.payload == packet + RTP_FIXED_HEADER_BYTES);

        std::vector<WalkedFrame> frames;
        handed_over = &frames;
        amr_split_payload(header.payload, payload_length, header.timestamp, collect, nullptr);
        handed_over = nullptr;
        // Walks the original input, not the heap copy.
        const std::vector<WalkedFrame> expected = walk_payload(data + RTP_FIXED_HEADER_BYTES, payload_length,
                                                               header.timestamp);
        // Equal sizes are checked first, so that expected[i] stays in range below.
        FUZZ_CHECK(frames.size() == expected.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            FUZZ_CHECK(frames[i].timestamp == expected[i].timestamp);
            FUZZ_CHECK(frames[i].record == expected[i].record);
        }
    }
    delete[] packet;
    return 0;
}
