"""RTP timestamps of one stream re-written, everything else kept (capture
times, sequence numbers, payloads; IP and UDP lengths and checksums made
right again).

    retime.py wrap IN.pcap OUT.pcap PORT
        every timestamp of the RTP packets to PORT moved by one constant so
        that the stream's middle packet (in capture order) lands on 2^32:
        the stream's timestamps cross the 32-bit wrap half way through.
    retime.py outlier IN.pcap OUT.pcap PORT INDEX SECONDS
        the timestamp of the stream's INDEX-th RTP packet (0-based, capture
        order) set SECONDS (at 8000 Hz) before the first packet's.
"""
import struct
import sys

import pcaplib


def rtp_records(records, port):
    """(record, Udp) of every Ethernet/IP/UDP frame to port carrying RTP version 2."""
    found = []
    for r in records:
        u = pcaplib.parse_ethernet_udp(r.data)
        if u is not None and u.dport == port and len(u.payload) >= 12 and u.payload[0] >> 6 == 2 \
                and not 200 <= u.payload[1] <= 204:
            found.append((r, u))
    return found


def set_timestamp(r, u, timestamp):
    u.payload = u.payload[:4] + struct.pack("!I", timestamp & 0xFFFFFFFF) + u.payload[8:]
    ident = struct.unpack("!H", r.data[18:20])[0] if u.version == 4 else 0
    r.data = r.data[:14] + pcaplib.ip_udp_packet(u, ident)
    r.orig_len = len(r.data)


def timestamp_of(u):
    return struct.unpack("!I", u.payload[4:8])[0]


def main():
    mode, src, dst, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    linktype, snaplen, records = pcaplib.read_pcap(src)
    assert linktype == pcaplib.LINKTYPE_ETHERNET
    stream = rtp_records(records, port)
    if mode == "wrap":
        middle = timestamp_of(stream[len(stream) // 2][1])
        shift = (1 << 32) - middle
        for r, u in stream:
            set_timestamp(r, u, timestamp_of(u) + shift)
        print(f"{dst}: {len(stream)} timestamps moved by {shift}; packet {len(stream) // 2} lands on 2^32")
    elif mode == "outlier":
        index, seconds = int(sys.argv[5]), float(sys.argv[6])
        r, u = stream[index]
        set_timestamp(r, u, timestamp_of(stream[0][1]) - round(seconds * 8000))
        print(f"{dst}: RTP packet {index} timestamped {seconds} s before the first")
    else:
        sys.exit(f"unknown mode {mode}")
    pcaplib.write_pcap(dst, records, linktype, snaplen)


if __name__ == "__main__":
    main()
