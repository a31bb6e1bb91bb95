"""Writes RTP-dump files as rtptools' rtpdump records them (-F dump), from the
RTP and RTCP packets of a classic pcap file, with the variations users' own
recordings have.

File layout (all integers big-endian): the title line "#!rtpplay1.0 ADDR/PORT\\n",
a 16-byte header (start seconds, start microseconds, IPv4 address, port, 2 bytes
of padding), then per packet an 8-byte record header (record length = packet
bytes + 8, packet length, milliseconds since the start) and the packet bytes.
A record of an RTCP packet has packet length 0 and the RTCP bytes after it, as
rtpdump writes it. The address and port are those rtpdump listened on, that is
the destination of the recorded stream; the start is the capture time of the
first packet; offsets are whole milliseconds since then, rounded down.

Usage: python3 make_rtpdump.py VARIANT IN.pcap RTP_PORT OUT.rtpdump [OTHER.pcap OTHER_PORT]
  plain    every RTP packet to RTP_PORT, nothing else
  rtcp     RTP to RTP_PORT and RTCP to RTP_PORT+1, in capture order
  extras   plain, but every 10th packet gets a one-byte-header extension (RFC 8285,
           an audio level element), every 7th a list of two CSRCs and every 13th
           4 octets of padding (starting with the packets numbered 5, 3 and 6)
  mixed    plain, interleaved in time with the RTP packets of OTHER.pcap to
           OTHER_PORT (a second SSRC), with the packets numbered 50-59 replaced by
           telephone events (PT 101, digit 5, the last three with the end bit) and
           the packets numbered 110-114 by comfort noise (PT 13, noise level 60),
           both keeping the audio packets' SSRC and sequence numbers
Standard library only (pcaplib.py beside it).
"""
import socket
import struct
import sys

import pcaplib


def udp_packets(path, ports):
    linktype, _, records = pcaplib.read_pcap(path)
    assert linktype == pcaplib.LINKTYPE_ETHERNET
    out = []
    for r in records:
        u = pcaplib.parse_ethernet_udp(r.data)
        if u is not None and u.dport in ports:
            out.append([r.sec * 1000000 + r.usec, u])
    return out


def with_extras(rtp, n):
    first, second, head, payload = rtp[0], rtp[1], rtp[:12], rtp[12:]
    csrcs, extension, padding = b"", b"", b""
    if n % 7 == 3:
        csrcs = struct.pack("!II", 0xC0000001, 0xC0000002)
        first = (first & 0xF0) | 2
    if n % 10 == 5:
        # one-byte header: profile 0xBEDE, one word; element ID 1, length 1 octet (audio level 40), padding
        extension = struct.pack("!HH", 0xBEDE, 1) + bytes([0x10, 0x80 | 40, 0, 0])
        first |= 0x10
    if n % 13 == 6:
        padding = b"\0\0\0\x04"
        first |= 0x20
    return bytes([first, second]) + head[2:12] + csrcs + extension + payload + padding


def telephone_event(rtp, k, timestamp):
    end = k >= 7
    duration = 160 * (k + 1)
    body = bytes([5, (0x80 if end else 0) | 10]) + struct.pack("!H", duration)
    marker = 0x80 if k == 0 else 0
    return bytes([0x80, marker | 101]) + rtp[2:4] + struct.pack("!I", timestamp) + rtp[8:12] + body


def comfort_noise(rtp):
    return bytes([0x80, 13]) + rtp[2:12] + bytes([60])


def main():
    variant, src, port, dst = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    ports = {port, port + 1} if variant == "rtcp" else {port}
    packets = udp_packets(src, ports)
    if variant == "extras":
        for n, p in enumerate(packets):
            p[1].payload = with_extras(p[1].payload, n)
    elif variant == "mixed":
        event_start = struct.unpack("!I", packets[50][1].payload[4:8])[0]
        for k, n in enumerate(range(50, 60)):
            packets[n][1].payload = telephone_event(packets[n][1].payload, k, event_start)
        for n in range(110, 115):
            packets[n][1].payload = comfort_noise(packets[n][1].payload)
        other = udp_packets(sys.argv[5], {int(sys.argv[6])})
        shift = packets[0][0] - other[0][0] + 7000  # the second source starts 7 ms later
        for p in other:
            p[0] += shift
            p[1].dport = port
        packets = sorted(packets + other, key=lambda p: p[0])
    start = packets[0][0]
    address = packets[0][1].dst
    out = bytearray(f"#!rtpplay1.0 {socket.inet_ntoa(address)}/{port}\n".encode())
    out += struct.pack("!II4sHH", start // 1000000, start % 1000000, address, port, 0)
    for t, u in packets:
        offset = (t - start) // 1000
        length = 0 if u.dport == port + 1 and variant == "rtcp" else len(u.payload)
        out += struct.pack("!HHI", len(u.payload) + 8, length, offset) + u.payload
    with open(dst, "wb") as f:
        f.write(out)
    print(f"{dst}: {len(packets)} records")


if __name__ == "__main__":
    main()
