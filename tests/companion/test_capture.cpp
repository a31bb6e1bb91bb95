// The capture wing below the command line: link layers down to UDP, RTP and
// RTCP told apart, AMR payload shapes, bandwidth-efficient to octet-aligned.
// The decoder's header comes before libpcap's, whose <netdb.h> defines NO_DATA.
#include "rtpdump_fixture.h"

#include <gtest/gtest.h>
#include <pcap/dlt.h>

#include <cstring>

#include "capture/amr_formats.h"
#include "capture/capture_file.h"
#include "capture/extraction.h"
#include "capture/datagram.h"
#include "capture/endpoint.h"
#include "capture/reassembly.h"
#include "capture/rtp_packet.h"
#include "companion/capture_builder.h"
#include "program_run.h"
#include "capture/stream_table.h"

using namespace capture_builder;

namespace {

// These four are built from one another, innermost first, and initialised in the order they are
// written, so each must stay below the one it wraps. The tests compare decoded payloads with RTP
// byte for byte.
const Bytes RTP = rtp_packet({}, octet_aligned(15, {random_frame(7, 1)}));
const Bytes UDP4 = udp(40000, 5004, RTP);
const Bytes IP4 = ipv4(0xC0000201, 0xC0000202, UDP4);
const Bytes IP6 = ipv6(v6(0x2001, 1), v6(0x2001, 2), UDP4);

// The 16-octet Linux cooked header: packet type, ARPHRD type, address length 6, the address padded
// to 8 octets, then the protocol. The protocol is fixed to 0x0800, so ip has to be an IPv4 packet.
Bytes sll(const Bytes& ip) {
    Bytes out = {0, 0, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0};
    put16(out, 0x0800);
    return cat(out, ip);
}
// Version 2 of the cooked header starts with the protocol, here fixed to IPv6. The remaining
// fields stay zero up to the header's 20 octets.
Bytes sll2(const Bytes& ip) {
    Bytes out;
    put16(out, 0x86DD);
    out.resize(20, 0);
    return cat(out, ip);
}
// The loopback header is just an address family of four octets, here in little-endian order. The
// value for IPv6 differs between systems, so the caller passes it: 2 is IPv4, 30 is IPv6 on macOS.
Bytes null_le(const Bytes& ip, std::uint8_t family) { return cat({family, 0, 0, 0}, ip); }
// The same header in network byte order, with the family fixed to IPv4.
Bytes loop(const Bytes& ip) { return cat({0, 0, 0, 2}, ip); }

// family and tunnelled are what the decoder has to report. For a tunnel, family is that of the
// inner packet: the GTP-U case over IPv6 expects 4.
struct LinkCase {
    const char* name;
    int link_type;
    Bytes frame;
    int family;
    bool tunnelled;
};

TEST(Datagram, EveryLinkLayerAndEncapsulationLeadsToTheSameUdpPayload) {
    // The last extension header is a fragment header with offset 0 and no more-fragments bit. Such
    // a packet is already whole, so it has to come out as UDP and not as FRAGMENT.
    const Bytes v6_options = ipv6(v6(0x2001, 1), v6(0x2001, 2), UDP4, {{0, {1, 4, 0, 0, 0, 0}}, {60, {1, 2, 0, 0}}, {44, {0, 0, 0, 0, 0, 1}}});
    const Bytes tunnel = ipv4(0x0A000001, 0x0A000002, udp(2152, 2152, gtp_u(IP4)));
    const Bytes tunnel_ext = ipv6(v6(0xFD00, 1), v6(0xFD00, 2), udp(2152, 2152, gtp_u(IP4, true)));
    const LinkCase cases[] = {
        {"Ethernet", DLT_EN10MB, ethernet(IP4), 4, false},
        {"802.1Q", DLT_EN10MB, ethernet(IP4, {0x8100}), 4, false},
        {"QinQ", DLT_EN10MB, ethernet(IP4, {0x88A8, 0x8100}), 4, false},
        {"Ethernet IPv6", DLT_EN10MB, ethernet(IP6), 6, false},
        {"IPv6 hop-by-hop, destination options, atomic fragment", DLT_EN10MB, ethernet(v6_options), 6, false},
        {"Linux cooked", DLT_LINUX_SLL, sll(IP4), 4, false},
        {"Linux cooked v2", DLT_LINUX_SLL2, sll2(IP6), 6, false},
        {"raw IPv4", DLT_RAW, IP4, 4, false},
        {"raw IPv6", DLT_IPV6, IP6, 6, false},
        {"BSD loopback IPv4", DLT_NULL, null_le(IP4, 2), 4, false},
        {"BSD loopback IPv6 (macOS)", DLT_NULL, null_le(IP6, 30), 6, false},
        {"OpenBSD loopback", DLT_LOOP, loop(IP4), 4, false},
        {"Ethernet frame padded past the IP packet", DLT_EN10MB, cat(ethernet(IP4), Bytes(20, 0xAA)), 4, false},
        {"GTP-U", DLT_EN10MB, ethernet(tunnel), 4, true},
        {"GTP-U over IPv6 with an extension header", DLT_RAW, tunnel_ext, 4, true},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = c.frame;  // exact size, so that the sanitizer sees any read past it
        UdpDatagram d;
        ASSERT_EQ(decode_datagram(c.link_type, frame.data(), frame.size(), &d), DatagramResult::UDP);
        // The length has to come from the packet's own headers: in the padded case 20 octets of
        // 0xAA follow the IP packet and must not show up in the payload.
        EXPECT_EQ(Bytes(d.payload, d.payload + d.length), RTP);
        EXPECT_FALSE(d.cut);
        EXPECT_EQ(d.tunnelled, c.tunnelled);
        EXPECT_EQ(d.source.family, c.family);
        EXPECT_EQ(d.source.port, 40000);
        EXPECT_EQ(d.destination.port, 5004);
        EXPECT_EQ(endpoint_address_text(d.destination), c.family == 4 ? "192.0.2.2" : "2001::2");
    }
}

TEST(Datagram, EveryCutOfAFrameIsReadWithinItsBytes) {
    const Bytes frames[] = {ethernet(ipv4(1, 2, udp(2152, 2152, gtp_u(IP4, true)))), ethernet(IP6, {0x8100}),
                            sll2(IP6)};
    // The link type of each frame above, by index; a new frame needs its type here and a higher
    // bound in the loop.
    const int types[] = {DLT_EN10MB, DLT_EN10MB, DLT_LINUX_SLL2};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t n = 0; n < frames[i].size(); ++n) {
            const Bytes cut(frames[i].begin(), frames[i].begin() + static_cast<long>(n));
            UdpDatagram d;
            const DatagramResult r = decode_datagram(types[i], cut.data(), cut.size(), &d);
            // A cut that spares the headers still gives a datagram, but it has to be marked as cut
            // and its payload has to end within the bytes there are.
            if (r == DatagramResult::UDP) {
                EXPECT_TRUE(d.cut) << "frame " << i << " cut to " << n;
                EXPECT_LE(d.payload + d.length, cut.data() + cut.size());
            } else {
                // A cut inside the headers is MALFORMED, not NOT_UDP or FRAGMENT: too few bytes
                // must not pass for another kind of packet.
                EXPECT_EQ(r, DatagramResult::MALFORMED) << "frame " << i << " cut to " << n;
            }
        }
    }
}

// The IPv4 flags and offset share one field: 0x2000 is more-fragments, 0x0010 is offset 16, or 128
// bytes in units of 8. The TCP case sets 0x4000, don't-fragment, which must not count as a
// fragment. A UDP length of 4 is below the 8 octets of the UDP header itself.
TEST(Datagram, FragmentsAndOtherProtocolsAreSortedOut) {
    struct Case {
        const char* name;
        Bytes frame;
        DatagramResult expected;
    } cases[] = {
        {"IPv4 first fragment", ethernet(ipv4(1, 2, UDP4, 0x2000)), DatagramResult::FRAGMENT},
        {"IPv4 later fragment", ethernet(ipv4(1, 2, UDP4, 0x0010)), DatagramResult::FRAGMENT},
        {"IPv6 fragment", ethernet(ipv6(v6(1, 1), v6(1, 2), UDP4, {{44, {0, 1, 0, 0, 0, 7}}})), DatagramResult::FRAGMENT},
        {"TCP", ethernet(ipv4(1, 2, UDP4, 0x4000, 6)), DatagramResult::NOT_UDP},
        {"ARP", cat({2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x08, 0x06}, Bytes(28, 0)), DatagramResult::NOT_UDP},
        {"GTP-U echo request", ethernet(ipv4(1, 2, udp(2152, 2152, {0x32, 0x01, 0, 4, 0, 0, 0, 0, 0, 1, 0, 0}))),
         DatagramResult::NOT_UDP},
        {"UDP length below its header", ethernet(ipv4(1, 2, {0, 1, 0, 2, 0, 4, 0, 0})), DatagramResult::MALFORMED},
    };
    for (const Case& c : cases) {
        UdpDatagram d;
        EXPECT_EQ(decode_datagram(DLT_EN10MB, c.frame.data(), c.frame.size(), &d), c.expected) << c.name;
    }
}

// The IPv4 or IPv6 fragments of one UDP datagram, 8-byte aligned pieces of `piece` bytes.
std::vector<Bytes> fragments_of(const Bytes& datagram, std::size_t piece, bool over_ipv6) {
    std::vector<Bytes> out;
    // piece has to be a multiple of 8 and not zero: offsets are sent in units of 8 bytes, and a
    // zero step would never end the loop. Only the last piece may be shorter.
    for (std::size_t at = 0; at < datagram.size(); at += piece) {
        const Bytes part(datagram.begin() + static_cast<long>(at),
                         datagram.begin() + static_cast<long>(std::min(datagram.size(), at + piece)));
        const bool more = at + piece < datagram.size();
        if (over_ipv6) {
            Bytes header;
            // IPv6 keeps the offset in the upper 13 bits, so a byte offset divisible by 8 is
            // already in place and leaves the low bit free for more-fragments. At 552 with more to
            // come the field is 0x0229.
            put16(header, static_cast<unsigned>(at) | (more ? 1 : 0));
            // All pieces carry one identification, by which they are recognised as parts of the
            // same datagram.
            put32(header, 0xABCD0001);
            Bytes ip = ipv6(v6(0x2001, 1), v6(0x2001, 2), part, {{44, header}});
            out.push_back(ethernet(ip));
        } else {
            // IPv4 keeps the offset in the low 13 bits, in units of 8 bytes: 552 becomes 69, and
            // with more-fragments the field is 0x2045.
            out.push_back(ethernet(ipv4(0xC0000201, 0xC0000202, part, static_cast<unsigned>(at / 8) | (more ? 0x2000 : 0))));
        }
    }
    return out;
}

TEST(Reassembly, FragmentsInAnyOrderWithDuplicatesMakeTheDatagramAgain) {
    std::vector<AmrFrame> frames;
    for (int i = 0; i < 35; ++i) frames.push_back(random_frame(7, static_cast<std::uint32_t>(i)));
    // 35 frames of 31 octets with their ToC octets and the CMR make 1121 octets, and the RTP and
    // UDP headers bring that to 1141. Pieces of 552 thus give two full fragments and a short
    // third.
    const Bytes big_rtp = rtp_packet({}, octet_aligned(15, frames));
    const Bytes datagram = udp(40000, 5004, big_rtp);
    for (const bool v6 : {false, true}) {
        std::vector<Bytes> pieces = fragments_of(datagram, 552, v6);
        ASSERT_EQ(pieces.size(), 3u);
        const std::vector<Bytes> arrival = {pieces[2], pieces[0], pieces[0], pieces[1]};  // last first, one twice
        FragmentReassembler reassembler;
        std::optional<FragmentReassembler::Whole> whole;
        for (std::size_t i = 0; i < arrival.size(); ++i) {
            UdpDatagram d;
            ASSERT_EQ(decode_datagram(DLT_EN10MB, arrival[i].data(), arrival[i].size(), &d), DatagramResult::FRAGMENT);
            // Only the fourth arrival fills the last gap. The repeated first fragment at index 2
            // must not be counted as the missing middle one.
            whole = reassembler.add(d.fragment);
            EXPECT_EQ(whole.has_value(), i == 3) << "fragment " << i << (v6 ? " IPv6" : " IPv4");
        }
        ASSERT_TRUE(whole);
        UdpDatagram d;
        ASSERT_EQ(decode_reassembled(whole->first, whole->payload.data(), whole->payload.size(), &d), DatagramResult::UDP);
        EXPECT_EQ(Bytes(d.payload, d.payload + d.length), big_rtp);
        EXPECT_EQ(d.destination.port, 5004);
        EXPECT_EQ(d.source.family, v6 ? 6 : 4);
        // Nothing may stay behind once the datagram is whole, the duplicate included.
        EXPECT_EQ(reassembler.pending_fragments(), 0u);
    }
    // A hole leaves the packet waiting.
    const std::vector<Bytes> pieces = fragments_of(datagram, 552, false);
    FragmentReassembler reassembler;
    // First and last without the middle: the last fragment gives away the total length, but that
    // alone must not complete the datagram. Both stay pending.
    for (std::size_t i : {0u, 2u}) {
        UdpDatagram d;
        decode_datagram(DLT_EN10MB, pieces[i].data(), pieces[i].size(), &d);
        EXPECT_FALSE(reassembler.add(d.fragment).has_value());
    }
    EXPECT_EQ(reassembler.pending_fragments(), 2u);
}

TEST(RtpPacket, RtcpAndOtherUdpAreToldFromRtpAndThePayloadIsFoundPastHeaderAdditions) {
    Rtp with_all;
    with_all.csrcs = 2;
    with_all.extension_words = 1;
    with_all.padding = 3;
    const Bytes payload = octet_aligned(15, {random_frame(8, 2)});
    const Bytes full = rtp_packet(with_all, payload);
    RtpPacketView view;
    ASSERT_EQ(classify_rtp(full.data(), full.size(), false, &view), RtpKind::RTP);
    EXPECT_EQ(Bytes(view.payload, view.payload + view.payload_length), payload);
    EXPECT_EQ(view.csrc_count, 2);
    EXPECT_TRUE(view.extension);
    EXPECT_EQ(view.padding_bytes, 3u);

    Bytes bad_padding = full;
    // The last octet of a padded RTP packet counts the padding, itself included; 200 is more than
    // the whole packet holds.
    bad_padding.back() = 200;
    // RTCP shares RTP's version bits, so the second octet has to decide: 200 and 201 are the
    // sender and receiver reports, which read as RTP would be the marker bit with payload types 72
    // and 73.
    const Bytes sender_report = {0x80, 200, 0, 6, 1, 2, 3, 4, 0, 0, 0, 0};
    const Bytes receiver_report = {0x81, 201, 0, 7, 1, 2, 3, 4};
    const std::string sip = "INVITE sip:bob@example.com SIP/2.0\r\n";
    const Bytes sip_bytes(sip.begin(), sip.end());
    Rtp too_many_csrcs;
    too_many_csrcs.csrcs = 15;
    const Bytes all_csrcs = rtp_packet(too_many_csrcs, {});
    // Fifteen CSRCs need 12 + 60 = 72 octets of header, so 40 octets end inside the list.
    const Bytes short_for_csrcs(all_csrcs.begin(), all_csrcs.begin() + 40);
    struct Case {
        const char* name;
        Bytes data;
        RtpKind expected;
    } cases[] = {
        {"RTCP sender report", sender_report, RtpKind::RTCP},
        {"RTCP receiver report", receiver_report, RtpKind::RTCP},
        {"SIP", sip_bytes, RtpKind::NOT_RTP},
        {"padding longer than the payload", bad_padding, RtpKind::NOT_RTP},
        {"CSRC list past the end", short_for_csrcs, RtpKind::NOT_RTP},
        {"11 bytes", Bytes(RTP.begin(), RTP.begin() + 11), RtpKind::NOT_RTP},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_rtp(c.data.data(), c.data.size(), false, &view), c.expected) << c.name;
}

// Frames of every AMR-NB frame type, several per packet.
std::vector<std::vector<AmrFrame>> packets_of_every_frame_type() {
    std::vector<std::vector<AmrFrame>> packets;
    for (int ft = 0; ft <= 8; ++ft) packets.push_back({random_frame(ft, 10u + static_cast<unsigned>(ft))});
    packets.push_back({random_frame(15, 0)});
    packets.push_back({random_frame(7, 3), random_frame(15, 0), random_frame(8, 4, 0), random_frame(0, 5)});
    std::vector<AmrFrame> many;
    // The frame types take turns, so in the bandwidth-efficient form, which packs frames without
    // octet alignment, the frames start at varying bit positions.
    for (int i = 0; i < 35; ++i) many.push_back(random_frame(i % 9, 100u + static_cast<unsigned>(i), i % 2));
    packets.push_back(many);
    return packets;
}

TEST(AmrFormats, BandwidthEfficientBecomesTheOctetAlignedPayloadOfTheSameFrames) {
    int cmr = 0;
    for (const std::vector<AmrFrame>& frames : packets_of_every_frame_type()) {
        // The mode request runs through 1 to 7, then 0, and on, so the twelve packets cover all
        // eight values.
        cmr = (cmr + 1) % 8;
        const Bytes be = bandwidth_efficient(cmr, frames);
        const Bytes oa = octet_aligned(cmr, frames);
        std::vector<std::uint8_t> converted;
        ASSERT_TRUE(bandwidth_efficient_to_octet_aligned(be.data(), be.size(), &converted)) << frames.size() << " frames";
        EXPECT_EQ(converted, oa) << "first FT " << frames[0].ft << ", " << frames.size() << " frames";
        EXPECT_NE(payload_shapes(be.data(), be.size()) & SHAPE_NB_BANDWIDTH_EFFICIENT, 0u);
        EXPECT_NE(payload_shapes(oa.data(), oa.size()) & SHAPE_NB_OCTET_ALIGNED, 0u);
    }
    // 4 bits of CMR, 6 of ToC and 244 of speech make 254 bits in 32 octets. Only two bits are
    // padding, so losing even one octet loses speech.
    const Bytes be = bandwidth_efficient(15, {random_frame(7, 1)});
    std::vector<std::uint8_t> out;
    for (std::size_t n = 0; n < be.size(); ++n) {  // cut short: refused, nothing read past the end
        const Bytes cut(be.begin(), be.begin() + static_cast<long>(n));
        EXPECT_FALSE(bandwidth_efficient_to_octet_aligned(cut.data(), cut.size(), &out)) << n;
    }
}

TEST(AmrFormats, ShapesTellTheFormatsApart) {
    const AmrFrame speech = random_frame(7, 9);
    Bytes interleaved = octet_aligned(15, {speech});
    interleaved.insert(interleaved.begin() + 1, 0x10);  // ILL 1, ILP 0
    Bytes with_crc = octet_aligned(15, {speech});
    // Frame CRCs follow the table of contents, so the octet goes in after the CMR and the single
    // ToC octet.
    with_crc.insert(with_crc.begin() + 2, 0x5A);
    Bytes wb = {0xF0, 0x44};  // CMR 15, FT 8 (23.85 kbit/s), 477 bits in 60 octets
    wb.resize(62, 0x33);
    wb.back() = 0x30;  // 477 bits leave 3 padding bits
    Bytes bad_reserved = octet_aligned(15, {speech});
    // The low four bits of an octet-aligned CMR octet are reserved; a single one set has to rule
    // the shape out.
    bad_reserved[0] |= 0x01;
    struct Case {
        const char* name;
        Bytes payload;
        unsigned must_have;
        unsigned must_not_have;
    } cases[] = {
        {"octet-aligned 12.2", octet_aligned(15, {speech}), SHAPE_NB_OCTET_ALIGNED, SHAPE_NB_BANDWIDTH_EFFICIENT},
        {"bandwidth-efficient 12.2", bandwidth_efficient(15, {speech}), SHAPE_NB_BANDWIDTH_EFFICIENT, SHAPE_NB_OCTET_ALIGNED},
        {"interleaved", interleaved, SHAPE_NB_INTERLEAVED, SHAPE_NB_OCTET_ALIGNED},
        {"frame CRC", with_crc, SHAPE_NB_FRAME_CRC, SHAPE_NB_OCTET_ALIGNED},
        {"AMR-WB octet-aligned", wb, SHAPE_WB_OCTET_ALIGNED, SHAPE_NB_OCTET_ALIGNED},
        {"CMR reserved bits set", bad_reserved, 0, SHAPE_NB_OCTET_ALIGNED},
    };
    for (const Case& c : cases) {
        const unsigned shapes = payload_shapes(c.payload.data(), c.payload.size());
        // Shapes are bits and a payload may fit several, so each case names only those that must
        // and must not be set. With must_have 0 this first check holds for any result.
        EXPECT_EQ(shapes & c.must_have, c.must_have) << c.name;
        EXPECT_EQ(shapes & c.must_not_have, 0u) << c.name;
    }
}

TEST(AmrFormats, SidModeIndicationReadsBitThreeOfTheFifthOctetFirst) {
    std::uint8_t sid[5] = {0, 0, 0, 0, 0x10 | 0x0C};  // STI, mode bits 110
    EXPECT_EQ(sid_mode_indication(sid), 6);
    // Only the three mode bits turn round: 110 becomes 011, so the low part of the octet goes from
    // 0x0C to 0x06.
    reverse_sid_mode_bits(sid);
    EXPECT_EQ(sid_mode_indication(sid), 3);
    EXPECT_EQ(sid[4], 0x10 | 0x06);  // STI and the other bits untouched
    EXPECT_EQ(reverse_mode_bits(1), 4);
    EXPECT_EQ(reverse_mode_bits(5), 5);
}

// Wideband's SID: STI after the same 35 bits, then 4 mode bits, the last of the five octets.
TEST(AmrFormats, WidebandSidModeIndicationIsTheLastFourBits) {
    std::uint8_t sid[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xE0 | 0x10 | 0x03};  // comfort noise bits, STI, mode 0011
    EXPECT_EQ(sid_mode_indication(sid, AMR_WB_SID_MODE), 3);
    EXPECT_EQ(sid_mode_indication(sid, AMR_NB_SID_MODE), 1);  // narrow band's three bits from the same octet
    // The wideband field is four bits wide: 0011 becomes 1100, which is 12.
    reverse_sid_mode_bits(sid, AMR_WB_SID_MODE);
    EXPECT_EQ(sid_mode_indication(sid, AMR_WB_SID_MODE), 12);
    EXPECT_EQ(sid[4], 0xE0 | 0x10 | 0x0C);
    EXPECT_EQ(sid[0], 0xFF);
    // Reversing twice has to give back each of the 16 modes.
    for (int mode = 0; mode < 16; ++mode)
        EXPECT_EQ(reverse_mode_bits(reverse_mode_bits(mode, AMR_WB_SID_MODE), AMR_WB_SID_MODE), mode);
    EXPECT_EQ(reverse_mode_bits(8, AMR_WB_SID_MODE), 1);
    EXPECT_EQ(reverse_mode_bits(6, AMR_WB_SID_MODE), 6);  // 0110 reads the same either way
}

TEST(Endpoint, AddressesAndPortsParse) {
    EXPECT_EQ(endpoint_text(*parse_endpoint("192.0.2.1:5004")), "192.0.2.1:5004");
    EXPECT_EQ(endpoint_text(*parse_endpoint("[2001:db8::1]:5004")), "[2001:db8::1]:5004");
    EXPECT_EQ(endpoint_address_text(*parse_address("[2001:db8::1]")), "2001:db8::1");
    // An IPv6 address without brackets is refused because its last group could be the port. The
    // others lack a port, exceed 65535, leave it empty, use a host name or have a letter after the
    // digits.
    for (const char* bad : {"2001:db8::1:5004", "192.0.2.1", "192.0.2.1:65536", "192.0.2.1:", "host:5004", "1.2.3.4:5x"})
        EXPECT_FALSE(parse_endpoint(bad).has_value()) << bad;
}

}  // namespace

namespace {

// Every stream of a file listed and extracted in every way, for the
// sanitizers to watch: whatever the bytes, nothing is read out of bounds.
// Returns the streams listed.
std::size_t list_and_extract_everything(const std::string& path) {
    CaptureContents contents;
    // read_capture returns something true on failure; a file too damaged to open counts as one
    // without streams.
    if (read_capture(path, &contents)) return 0;
    const std::vector<StreamSummary> streams = list_streams(contents);
    for (const StreamSummary& s : streams) {
        for (PayloadChoice choice : {PayloadChoice::AUTO, PayloadChoice::OCTET_ALIGNED, PayloadChoice::BANDWIDTH_EFFICIENT}) {
            ExtractOptions options;
            options.payload = choice;
            options.sid_mode_order = SidModeOrder::LSB_FIRST;
            ExtractResult result;
            // A false result is success here. A refused extraction is fine for damaged input, but
            // one that succeeds has to yield more than 16 bytes.
            if (!extract_stream(contents, s, options, &result)) {
                EXPECT_GT(result.file.size(), 16u);
            }
        }
    }
    return streams.size();
}

TEST(CorruptInput, DamagedCapturesAndRtpDumpFilesAreReadWithinTheirBytes) {
    const std::string dir = program_run::make_work_dir("jl_corrupt");
    const char* fixtures[] = {"ffmpeg_amrnb_dtx_be_gtpu.pcap", "ffmpeg_amrnb_large.pcap", "gst_amrnb_extras.rtpdump",
                              "two_calls.pcapng", "ffmpeg_amrnb_fragments.pcap"};
    // The generator below starts from a fixed seed and wraps modulo 2^32, so each run damages the
    // files in the same way and a failure can be repeated.
    std::uint32_t seed = 2026;
    int listed = 0;
    for (const char* name : fixtures) {
        const std::string original = program_run::read_file(JP_SOURCE_DIR "/tests/data/captures/" + std::string(name));
        // The arithmetic below relies on this: the size less 40 must not be zero, and up to 99
        // bytes are cut from the end.
        ASSERT_GT(original.size(), 200u) << name;
        for (int round = 0; round < 30; ++round) {
            std::string damaged = original;
            for (int i = 0; i < 4; ++i) {  // bytes past the file header changed at random
                seed = seed * 1103515245u + 12345u;
                // Positions run from 40 to the last byte. In a classic pcap file that spares the
                // 24-octet file header and the first 16-octet record header, so the reader gets
                // past the start.
                const std::size_t at = 40 + (seed >> 4) % (damaged.size() - 40);
                damaged[at] = static_cast<char>(seed >> 24);
            }
            if (round % 3 == 2) damaged.erase(damaged.size() - (seed >> 8) % 100);  // and cut short
            const std::string path = dir + "/" + name;
            fixture::write_file(path, Bytes(damaged.begin(), damaged.end()));
            // Adds one for a file with any streams, not the number of streams, so listed is at
            // most 5 × 30 = 150.
            listed += list_and_extract_everything(path) != 0;
        }
    }
    // Guards the test's own worth: if nearly all damaged files were refused at once, the
    // extraction code would hardly run.
    EXPECT_GT(listed, 50) << "most damaged files still hold streams to look at";
    program_run::remove_work_dir(dir);
}

}  // namespace
