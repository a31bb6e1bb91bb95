"""Re-writes the frames of a classic pcap file of Ethernet frames into another
link layer or encapsulation, keeping every capture time and every IP packet.

Usage: python3 encap.py MODE IN.pcap OUT.pcap
  vlan     one 802.1Q tag (TPID 0x8100, VLAN 100) in every frame
  qinq     an 802.1ad service tag (TPID 0x88a8, VLAN 200) outside an 802.1Q tag (VLAN 100)
  gtpu     every IP packet as the payload of a GTP-U G-PDU (UDP port 2152) between
           10.20.0.1 and 10.20.0.2 (eNodeB and gateway), TEID 0x1000 uplink
  ipv6ext  IPv6 packets get a hop-by-hop options and a destination options header
           before UDP (PadN options only)
  raw      link type RAW (101): the IP packet alone
  null     link type NULL (0, BSD loopback): a 4-byte address family in host order
           (little-endian here), 2 for IPv4, 30 for IPv6 as on macOS
  user0    the Ethernet bytes unchanged but the link type set to USER0 (147), one
           no reader knows
Standard library only (pcaplib.py beside it).
"""
import struct
import sys

import pcaplib


def gtpu(frame, index):
    ip = frame[14:]
    header = struct.pack("!BBHI", 0x30, 0xFF, len(ip), 0x1000)
    outer = pcaplib.Udp(4, bytes([10, 20, 0, 1]), bytes([10, 20, 0, 2]), 2152, 2152, header + ip)
    return frame[:12] + b"\x08\x00" + pcaplib.ip_udp_packet(outer, ident=index)


def ipv6ext(frame, index):
    if struct.unpack("!H", frame[12:14])[0] != 0x86DD:
        return frame
    u = pcaplib.parse_ethernet_udp(frame)
    # Hop-by-hop (next: destination options), then destination options (next: UDP),
    # each 8 octets: next header, length 0, PadN option of 4 octets of padding.
    hop = bytes([60, 0, 1, 4, 0, 0, 0, 0])
    dst = bytes([17, 0, 1, 4, 0, 0, 0, 0])
    return frame[:14] + pcaplib.ip_udp_packet(u, ipv6_ext=hop + dst, ipv6_ext_first=0)


def main():
    mode, src, dst = sys.argv[1:4]
    linktype, snaplen, records = pcaplib.read_pcap(src)
    assert linktype == pcaplib.LINKTYPE_ETHERNET
    out_link = {"raw": 101, "null": 0, "user0": 147}.get(mode, pcaplib.LINKTYPE_ETHERNET)
    for i, r in enumerate(records):
        f = r.data
        if mode == "vlan":
            f = f[:12] + struct.pack("!HH", 0x8100, 100) + f[12:]
        elif mode == "qinq":
            f = f[:12] + struct.pack("!HHHH", 0x88A8, 200, 0x8100, 100) + f[12:]
        elif mode == "gtpu":
            f = gtpu(f, i)
        elif mode == "ipv6ext":
            f = ipv6ext(f, i)
        elif mode == "raw":
            f = f[14:]
        elif mode == "null":
            family = 2 if f[12:14] == b"\x08\x00" else 30
            f = struct.pack("<I", family) + f[14:]
        elif mode != "user0":
            sys.exit(f"unknown mode {mode}")
        r.data, r.orig_len = f, len(f)
    pcaplib.write_pcap(dst, records, out_link, snaplen)


if __name__ == "__main__":
    main()
