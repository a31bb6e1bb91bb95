// A captured frame down to its UDP datagram and its RTP payload, on a frame
// in a buffer of exactly its size, for every link type the capture reader
// takes. Whatever it finds lies within the captured bytes; a plain Ethernet,
// IPv4 and UDP frame gives exactly the datagram its headers describe; an RTP
// payload starts past the CSRC list and the extension and ends before the
// padding.
//
// Input: byte 0 chooses the link type, the rest is the frame.
#include <pcap/dlt.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/amr_formats.h"
#include "capture/datagram.h"
#include "capture/rtp_packet.h"
#include "check.h"
#include "input/amr_payload.h"

namespace {

constexpr int LINK_TYPES[] = {DLT_EN10MB, DLT_RAW, DLT_IPV4, DLT_IPV6, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_NULL, DLT_LOOP};

unsigned be16(const std::uint8_t* p) { return unsigned{p[0]} << 8 | p[1]; }

void ignore_frame(void*, std::uint32_t, const FrameRecord* record, int octet_count) {
    FUZZ_CHECK(octet_count == AMR_NB_FRAMES.octets[record->bytes[0] >> 3 & 15]);
}

// Ethernet II, IPv4 without fragments, UDP on ports other than GTP-U's, every
// length consistent: the UDP payload's offset and length, else false.
bool plain_udp(const std::uint8_t* f, std::size_t n, std::size_t* offset, std::size_t* length) {
    if (n < 14 + 20 + 8 || be16(f + 12) != 0x0800 || f[14] >> 4 != 4) return false;
    const std::size_t ihl = std::size_t{f[14] & 15u} * 4;
    const std::size_t total = be16(f + 16);
    if (ihl < 20 || total < ihl + 8 || 14 + total > n || (be16(f + 20) & 0x3FFF) != 0 || f[23] != 17) return false;
    const std::uint8_t* udp = f + 14 + ihl;
    if (be16(udp + 4) != total - ihl || be16(udp) == GTP_U_PORT || be16(udp + 2) == GTP_U_PORT) return false;
    *offset = 14 + ihl + 8;
    *length = total - ihl - 8;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 2048) return 0;
    const int link_type = LINK_TYPES[data[0] % (sizeof LINK_TYPES / sizeof LINK_TYPES[0])];
    FUZZ_CHECK(link_type_supported(link_type));
    const std::size_t caplen = size - 1;
    std::uint8_t* frame = new std::uint8_t[caplen == 0 ? 1 : caplen];
    if (caplen != 0) std::memcpy(frame, data + 1, caplen);

    UdpDatagram datagram;
    const DatagramResult result = decode_datagram(link_type, frame, caplen, &datagram);
    std::size_t offset = 0, length = 0;
    if (link_type == DLT_EN10MB && plain_udp(frame, caplen, &offset, &length)) {
        FUZZ_CHECK(result == DatagramResult::UDP);
        FUZZ_CHECK(datagram.payload == frame + offset && datagram.length == length && !datagram.cut);
        FUZZ_CHECK(!datagram.tunnelled);
        FUZZ_CHECK(datagram.source.family == 4 && std::memcmp(datagram.source.address.data(), frame + 26, 4) == 0);
        FUZZ_CHECK(datagram.source.port == be16(frame + 14 + (frame[14] & 15) * 4));
        FUZZ_CHECK(datagram.destination.port == be16(frame + 14 + (frame[14] & 15) * 4 + 2));
    }
    if (result == DatagramResult::UDP) {
        FUZZ_CHECK(datagram.payload >= frame && datagram.payload + datagram.length <= frame + caplen);
        // The datagram again in a buffer of exactly its size.
        std::uint8_t* udp = new std::uint8_t[datagram.length == 0 ? 1 : datagram.length];
        if (datagram.length != 0) std::memcpy(udp, datagram.payload, datagram.length);
        RtpPacketView view;
        if (classify_rtp(udp, datagram.length, datagram.cut, &view) == RtpKind::RTP) {
            std::size_t header = 12 + 4 * std::size_t{udp[0] & 15u};
            if (udp[0] & 0x10) header += 4 + 4 * std::size_t{be16(udp + header + 2)};
            FUZZ_CHECK(view.payload == udp + header);
            FUZZ_CHECK(header + view.payload_length + view.padding_bytes == datagram.length);
            FUZZ_CHECK(view.padding_bytes == 0 || (!datagram.cut && view.padding_bytes == udp[datagram.length - 1]));
            if (payload_shapes(view.payload, view.payload_length) & SHAPE_NB_OCTET_ALIGNED) {
                amr_split_payload(view.payload, static_cast<int>(view.payload_length), view.timestamp, ignore_frame,
                                  nullptr);
            }
        }
        delete[] udp;
    }
    delete[] frame;
    return 0;
}
