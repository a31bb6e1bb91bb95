"""Re-packs the octet-aligned AMR-NB (or AMR-WB) payloads of one RTP port in a classic
pcap file into the bandwidth-efficient payload format (RFC 4867 section 4.3),
keeping every other byte, every other packet and every capture time as it was.
IP and UDP lengths and checksums are recomputed.

Bandwidth-efficient layout: 4-bit CMR, then 6-bit table-of-contents entries
(F, FT, Q), then the speech bits of every frame one after another, then zero
bits up to the next octet. The octet-aligned one puts the CMR in the high
nibble of the first octet, one octet per ToC entry and pads every frame to
whole octets.

Usage: python3 repack_be.py IN.pcap OUT.pcap RTP_PORT [wb]   (wb: AMR-WB frame sizes)
Standard library only (pcaplib.py beside it).
"""
import struct
import sys

import pcaplib

NB_BITS = [95, 103, 118, 134, 148, 159, 204, 244, 39, None, None, None, None, None, 0, 0]
WB_BITS = [132, 177, 253, 285, 317, 365, 397, 461, 477, 40, None, None, None, None, 0, 0]


class BitWriter:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, width):
        self.value = (self.value << width) | (value & ((1 << width) - 1))
        self.count += width

    def octets(self):
        pad = -self.count % 8
        return (self.value << pad).to_bytes((self.count + pad) // 8, "big")


def octet_aligned_to_bandwidth_efficient(payload, bits):
    cmr, pos, toc = payload[0] >> 4, 1, []
    while True:
        b = payload[pos]
        pos += 1
        toc.append((b >> 7, (b >> 3) & 15, (b >> 2) & 1))
        if not b >> 7:
            break
    out = BitWriter()
    out.put(cmr, 4)
    for f, ft, q in toc:
        out.put(f, 1)
        out.put(ft, 4)
        out.put(q, 1)
    for _, ft, _ in toc:
        n = bits[ft]
        size = (n + 7) // 8
        frame = int.from_bytes(payload[pos:pos + size], "big") if size else 0
        out.put(frame >> (size * 8 - n), n)
        pos += size
    if pos != len(payload):
        raise ValueError(f"payload of {len(payload)} octets, frames end at {pos}")
    return out.octets()


def rtp_header_length(packet):
    length = 12 + 4 * (packet[0] & 15)
    if packet[0] & 0x10:
        length += 4 + 4 * struct.unpack("!H", packet[length + 2:length + 4])[0]
    return length


def main():
    src, dst, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    bits = WB_BITS if sys.argv[4:] == ["wb"] else NB_BITS
    linktype, snaplen, records = pcaplib.read_pcap(src)
    assert linktype == pcaplib.LINKTYPE_ETHERNET
    changed = 0
    for r in records:
        u = pcaplib.parse_ethernet_udp(r.data)
        if u is None or u.dport != port:
            continue
        head = rtp_header_length(u.payload)
        padding = u.payload[-1] if u.payload[0] & 0x20 else 0
        body = u.payload[head:len(u.payload) - padding]
        u.payload = u.payload[:head] + octet_aligned_to_bandwidth_efficient(body, bits) + \
            (u.payload[len(u.payload) - padding:] if padding else b"")
        ident = struct.unpack("!H", r.data[18:20])[0] if u.version == 4 else 0
        r.data = r.data[:14] + pcaplib.ip_udp_packet(u, ident)
        r.orig_len = len(r.data)
        changed += 1
    pcaplib.write_pcap(dst, records, linktype, snaplen)
    print(f"{dst}: {changed} payloads re-packed")


if __name__ == "__main__":
    main()
