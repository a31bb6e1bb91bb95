"""Small classic-pcap reader and writer and the packet builders that the
fixture scripts of this folder share (plain struct, standard library only).

Only what the fixture scripts need: classic pcap files (microsecond
timestamps, either byte order), Ethernet/IPv4/IPv6/UDP frames taken apart and
put together again with correct lengths and checksums.
"""
import struct

LINKTYPE_ETHERNET = 1


class Record:
    def __init__(self, sec, usec, data, orig_len=None):
        self.sec, self.usec, self.data = sec, usec, bytes(data)
        self.orig_len = len(self.data) if orig_len is None else orig_len


def read_pcap(path):
    """Returns (linktype, snaplen, [Record])."""
    with open(path, "rb") as f:
        blob = f.read()
    magic = blob[:4]
    if magic == b"\xd4\xc3\xb2\xa1":
        end = "<"
    elif magic == b"\xa1\xb2\xc3\xd4":
        end = ">"
    else:
        raise ValueError(f"{path}: not a classic microsecond pcap file")
    _, _, _, _, snaplen, linktype = struct.unpack(end + "HHiIII", blob[4:24])
    records, pos = [], 24
    while pos + 16 <= len(blob):
        sec, usec, incl, orig = struct.unpack(end + "IIII", blob[pos:pos + 16])
        pos += 16
        records.append(Record(sec, usec, blob[pos:pos + incl], orig))
        pos += incl
    return linktype, snaplen, records


def write_pcap(path, records, linktype=LINKTYPE_ETHERNET, snaplen=262144):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, snaplen, linktype))
        for r in records:
            f.write(struct.pack("<IIII", r.sec, r.usec, len(r.data), r.orig_len))
            f.write(r.data)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


class Udp:
    """One UDP datagram with the addresses of the IP packet that carried it."""

    def __init__(self, version, src, dst, sport, dport, payload, ttl=64):
        self.version, self.src, self.dst = version, src, dst  # addresses as bytes
        self.sport, self.dport, self.payload, self.ttl = sport, dport, bytes(payload), ttl


def parse_ethernet_udp(frame):
    """Ethernet II frame holding IPv4 or IPv6 and UDP -> Udp, else None."""
    if len(frame) < 14:
        return None
    ethertype = struct.unpack("!H", frame[12:14])[0]
    return parse_ip_udp(frame[14:], ethertype)


def parse_ip_udp(packet, ethertype=None):
    if ethertype is None:
        ethertype = 0x0800 if packet[0] >> 4 == 4 else 0x86DD
    if ethertype == 0x0800:
        ihl = (packet[0] & 15) * 4
        if packet[9] != 17:
            return None
        total = struct.unpack("!H", packet[2:4])[0]
        udp = packet[ihl:total]
        src, dst, ttl, version = packet[12:16], packet[16:20], packet[8], 4
    elif ethertype == 0x86DD:
        if packet[6] != 17:
            return None
        length = struct.unpack("!H", packet[4:6])[0]
        udp = packet[40:40 + length]
        src, dst, ttl, version = packet[8:24], packet[24:40], packet[7], 6
    else:
        return None
    sport, dport, ulen = struct.unpack("!HHH", udp[:6])
    return Udp(version, src, dst, sport, dport, udp[8:ulen], ttl)


def udp_header(u, ip_proto_src, ip_proto_dst):
    length = 8 + len(u.payload)
    if len(ip_proto_src) == 4:
        pseudo = ip_proto_src + ip_proto_dst + struct.pack("!BBH", 0, 17, length)
    else:
        pseudo = ip_proto_src + ip_proto_dst + struct.pack("!IxxxB", length, 17)
    head = struct.pack("!HHHH", u.sport, u.dport, length, 0)
    csum = checksum(pseudo + head + u.payload) or 0xFFFF
    return struct.pack("!HHHH", u.sport, u.dport, length, csum)


def ipv4_packet(src, dst, proto, body, ttl=64, ident=0):
    head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(body), ident & 0xFFFF, 0x4000,
                       ttl, proto, 0, src, dst)
    head = head[:10] + struct.pack("!H", checksum(head)) + head[12:]
    return head + body


def ip_udp_packet(u, ident=0, ipv6_ext=b"", ipv6_ext_first=None):
    """The IP packet of a Udp. For IPv6, ipv6_ext holds extension headers
    placed before UDP; ipv6_ext_first is the next-header value of the first."""
    if u.version == 4:
        return ipv4_packet(u.src, u.dst, 17, udp_header(u, u.src, u.dst) + u.payload, u.ttl, ident)
    body = ipv6_ext + udp_header(u, u.src, u.dst) + u.payload
    nxt = ipv6_ext_first if ipv6_ext else 17
    return struct.pack("!IHBB16s16s", 0x60000000, len(body), nxt, u.ttl, u.src, u.dst) + body


def ethernet_frame(ip, ethertype=None, tags=(), dst=b"\0" * 6, src=b"\0" * 6):
    """Ethernet II frame; tags is a list of (tpid, vlan_id) from the outside in."""
    if ethertype is None:
        ethertype = 0x0800 if ip[0] >> 4 == 4 else 0x86DD
    out = dst + src
    for tpid, vid in tags:
        out += struct.pack("!HH", tpid, vid & 0x0FFF)
    return out + struct.pack("!H", ethertype) + ip
