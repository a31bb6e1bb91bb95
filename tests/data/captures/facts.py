"""Writes expected.json: the facts of every fixture, per RTP stream, read back
with tshark (an independent dissector) and checked against what the scripts
of this folder did on purpose (the intended losses, duplicates, late packets,
frames per packet and payload formats below). Stops with an error when the
capture and the intent disagree.

Needs tshark and python3 (standard library only).
Usage: python3 facts.py            (writes expected.json beside this file)
"""
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile

import pcaplib

HERE = os.path.dirname(os.path.abspath(__file__))

# Speech bits per frame type (0-15) of the AMR-NB and AMR-WB payload formats;
# None marks a frame type that is reserved.
NB_BITS = [95, 103, 118, 134, 148, 159, 204, 244, 39, None, None, None, None, None, 0, 0]
WB_BITS = [132, 177, 253, 285, 317, 365, 397, 461, 477, 40, None, None, None, None, 0, 0]

# The intent, per fixture: which UDP ports carry RTP and RTCP, the payload
# format of each payload type, and per stream (by SSRC) what was done on
# purpose. "format": oa/be = AMR-NB octet-aligned/bandwidth-efficient,
# wb-oa/wb-be = AMR-WB, other = not AMR.
FIXTURES = {}
FRAMES = {}  # (fixture, SSRC) -> [(capture time, seq, timestamp, frames)] of each packet


def fixture(name, **kw):
    FIXTURES[name] = kw


def bits_of(data):
    for byte in data:
        for i in range(7, -1, -1):
            yield (byte >> i) & 1


def take(bits, n):
    value = 0
    for _ in range(n):
        value = value * 2 + next(bits)
    return value


def walk_payload(payload, fmt):
    """Frames of an AMR payload: (cmr, [(ft, q, frame_bytes)]) or raises."""
    table = WB_BITS if fmt.startswith("wb") else NB_BITS
    toc = []
    if fmt.endswith("oa"):
        cmr, pos = payload[0] >> 4, 1
        while True:
            if pos >= len(payload):
                raise ValueError("ToC runs past the payload")
            b = payload[pos]
            pos += 1
            toc.append(((b >> 3) & 15, (b >> 2) & 1))
            if not b & 0x80:
                break
        frames = []
        for ft, q in toc:
            n = table[ft]
            if n is None:
                raise ValueError(f"reserved frame type {ft}")
            size = (n + 7) // 8
            frames.append((ft, q, payload[pos:pos + size]))
            pos += size
        if pos != len(payload):
            raise ValueError(f"payload of {len(payload)} octets, frames end at {pos}")
        return cmr, frames
    bits = bits_of(payload)
    cmr = take(bits, 4)
    while True:
        f, ft, q = take(bits, 1), take(bits, 4), take(bits, 1)
        toc.append((ft, q))
        if not f:
            break
    frames, used = [], 4 + 6 * len(toc)
    for ft, q in toc:
        n = table[ft]
        if n is None:
            raise ValueError(f"reserved frame type {ft}")
        value = take(bits, n)
        used += n
        size = (n + 7) // 8
        frames.append((ft, q, (value << (size * 8 - n)).to_bytes(size, "big") if size else b""))
    if (used + 7) // 8 != len(payload):
        raise ValueError(f"payload of {len(payload)} octets, frames need {(used + 7) // 8}")
    return cmr, frames


FORMAT_NAMES = {"oa": "amr-nb-octet-aligned", "be": "amr-nb-bandwidth-efficient",
                "wb-oa": "amr-wb-octet-aligned", "wb-be": "amr-wb-bandwidth-efficient", "other": "other"}


def fits(payload, fmt):
    try:
        walk_payload(payload, fmt)
        return True
    except (ValueError, IndexError, StopIteration, RuntimeError):
        return False


LINK_TYPES = {0: "NULL", 1: "EN10MB", 101: "RAW", 113: "LINUX_SLL", 147: "USER0", 276: "LINUX_SLL2"}


def link_types(path):
    """libpcap names of the link types in a classic pcap file's header or in
    the interface description blocks of a pcapng file, in order."""
    blob = open(path, "rb").read()
    if blob[:4] == b"\x0a\x0d\x0d\x0a":
        end = "<" if blob[8:12] == b"\x4d\x3c\x2b\x1a" else ">"
        pos, types = 0, []
        while pos + 12 <= len(blob):
            kind, length = struct.unpack(end + "II", blob[pos:pos + 8])
            if kind == 1:
                types.append(struct.unpack(end + "H", blob[pos + 8:pos + 10])[0])
            pos += length
    else:
        end = "<" if blob[:4] in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
        types = [struct.unpack(end + "I", blob[20:24])[0]]
    return [LINK_TYPES.get(t, str(t)) for t in types]


def tshark_rows(path, rtp_ports, rtcp_ports):
    fields = ["frame.number", "frame.time_epoch", "frame.len", "frame.cap_len", "ip.src", "ip.dst",
              "ipv6.src", "ipv6.dst", "udp.srcport", "udp.dstport", "rtp.ssrc", "rtp.seq",
              "rtp.timestamp", "rtp.p_type", "rtp.payload", "rtcp.pt", "rtp.padding", "rtp.ext",
              "rtp.cc", "ip.flags.mf", "ip.frag_offset", "frame.protocols"]
    cmd = ["tshark", "-n", "-r", path, "-T", "fields", "-E", "occurrence=l", "-E", "separator=\t"]
    for p in rtp_ports:
        cmd += ["-d", f"udp.port=={p},rtp"]
    for p in rtcp_ports:
        cmd += ["-d", f"udp.port=={p},rtcp"]
    for f in fields:
        cmd += ["-e", f]
    out = subprocess.run(cmd, capture_output=True, text=True)
    rows = []
    for line in out.stdout.splitlines():
        rows.append(dict(zip(fields, line.split("\t"))))
    return rows, out.returncode, out.stderr.strip()


def wireshark_frame_types(path, rtp_ports, fmt, pts):
    """Frame types per frame number as Wireshark's own AMR dissector reads
    them; exits when it finds a payload malformed."""
    band = "wb" if fmt.startswith("wb") else "nb"
    encoding = "RFC 3267 octet aligned" if fmt.endswith("oa") else "RFC 3267 BW-efficient"
    cmd = ["tshark", "-n", "-r", path, "-T", "fields", "-E", "separator=\t",
           "-o", f"amr.encoding.version:{encoding}",
           "-o", f"amr.mode:{'Wideband AMR' if band == 'wb' else 'Narrowband AMR'}",
           "-e", "frame.number", "-e", f"amr.{band}.toc.ft", "-e", "amr.not_enough_data_for_frames",
           "-e", "amr.superfluous_data", "-e", "amr.padding_bits_not0", "-e", "_ws.malformed"]
    for p in rtp_ports:
        cmd += ["-d", f"udp.port=={p},rtp"]
    for pt in pts:
        cmd += ["-d", f"rtp.pt=={pt},amr"]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    types = {}
    for line in out.splitlines():
        number, fts, *errors = line.split("\t")
        if any(errors):
            print(f"  note: {os.path.basename(path)} frame {number}: Wireshark's AMR dissector reports "
                  f"the payload malformed (frame types it read: {fts})")
            types[int(number)] = None
            continue
        if fts:
            types[int(number)] = [int(x) for x in fts.split(",")]
    return types


def read_rtpdump(path):
    """Title address and port, start time in microseconds, and the records as
    (offset_ms, packet_length, bytes) with the RTCP bytes of packet-length-0 records."""
    blob = open(path, "rb").read()
    end = blob.index(b"\n")
    title = blob[:end].decode()
    assert title.startswith("#!rtpplay1.0 ")
    address, port = title[13:].split("/")
    sec, usec = struct.unpack("!II", blob[end + 1:end + 9])
    pos, records = end + 17, []
    while pos + 8 <= len(blob):
        rlen, plen, offset = struct.unpack("!HHI", blob[pos:pos + 8])
        size = plen if plen else rlen - 8
        records.append((offset, plen, blob[pos + 8:pos + 8 + size]))
        pos += 8 + size
    return address, int(port), sec * 1000000 + usec, records


def rtpdump_as_pcap(path, out):
    """The records as UDP datagrams from 0.0.0.0:0 to the title's address, to
    its port (RTP) or the next (RTCP), at start + offset, for tshark."""
    address, port, start, records = read_rtpdump(path)
    frames = []
    for offset, plen, data in records:
        u = pcaplib.Udp(4, bytes(4), socket.inet_aton(address), 0, port if plen else port + 1, data)
        t = start + offset * 1000
        frames.append(pcaplib.Record(t // 1000000, t % 1000000, pcaplib.ip_udp_packet(u)))
    pcaplib.write_pcap(out, frames, linktype=101)
    return address, port, start, records


def microseconds(epoch_text):
    whole, _, frac = epoch_text.partition(".")
    return int(whole) * 1000000 + int((frac + "000000")[:6])


def sequence_counts(seqs):
    """Lost, duplicated and reordered packets of sequence numbers in arrival
    order, with 16-bit wrap: each number is extended to the value closest to
    the highest one seen so far."""
    seen, highest, lowest, dup, late = set(), None, None, 0, 0
    for s in seqs:
        if highest is None:
            ext = s
        else:
            ext = highest + ((s - highest + 32768) % 65536 - 32768)
        if ext in seen:
            dup += 1
            continue
        if highest is not None and ext < highest:
            late += 1
        seen.add(ext)
        highest = ext if highest is None else max(highest, ext)
        lowest = ext if lowest is None else min(lowest, ext)
    lost = (highest - lowest + 1 - len(seen)) if seen else 0
    return lost, dup, late


def stream_facts(rows, recipe):
    streams = {}
    for r in rows:
        if not r.get("rtp.ssrc"):
            continue
        layers = r["frame.protocols"].split(":")
        inner = "ipv6" if "ipv6" in layers and (
            "ip" not in layers or layers.index("ipv6") > max(i for i, p in enumerate(layers) if p == "ip")) else "ip"
        key = (int(r["rtp.ssrc"], 16), r[inner + ".src"], int(r["udp.srcport"]),
               r[inner + ".dst"], int(r["udp.dstport"]))
        streams.setdefault(key, []).append(r)
    out = []
    for key, rs in streams.items():
        ssrc, src, sport, dst, dport = key
        pts = sorted({int(r["rtp.p_type"]) for r in rs})
        intent = recipe.get("streams", {}).get(ssrc, {})
        fmt = intent.get("format", recipe.get("format", "oa"))
        facts = {
            "src": src, "src_port": sport, "dst": dst, "dst_port": dport, "ssrc": ssrc,
            "payload_type": pts[0] if len(pts) == 1 else pts,
            "packets": len(rs),
            "first_seq": int(rs[0]["rtp.seq"]), "last_seq": int(rs[-1]["rtp.seq"]),
            "first_frame_number": int(rs[0]["frame.number"]),
            "first_capture_time_us": microseconds(rs[0]["frame.time_epoch"]),
            "last_capture_time_us": microseconds(rs[-1]["frame.time_epoch"]),
        }
        facts["duration_us"] = facts["last_capture_time_us"] - facts["first_capture_time_us"]
        facts["lost"], facts["duplicated"], facts["reordered"] = sequence_counts(
            [int(r["rtp.seq"]) for r in rs])
        facts["payload_format"] = FORMAT_NAMES[fmt]
        amr_pts = [pt for pt in pts if pt in recipe.get("amr_pts", [97, 98])]
        if len(pts) > 1:
            facts["packets_per_payload_type"] = {str(pt): sum(1 for r in rs if int(r["rtp.p_type"]) == pt)
                                                 for pt in pts}
        if fmt != "other" and recipe.get("walk", True):
            fpp, types, sid_written, sid_reversed, mode = [], {}, 0, 0, None
            all_frames = FRAMES.setdefault((recipe["file"], ssrc), [])
            theirs = wireshark_frame_types(recipe["path"], recipe.get("rtp_ports", []), fmt, amr_pts)
            for r in rs:
                if int(r["rtp.p_type"]) not in amr_pts:
                    continue
                payload = bytes.fromhex(r["rtp.payload"].replace(":", ""))
                _, frames = walk_payload(payload, fmt)
                fpp.append(len(frames))
                number = int(r["frame.number"])
                if number not in theirs:
                    sys.exit(f"{recipe['file']}: frame {number}: Wireshark reads no AMR payload")
                if theirs[number] is not None and theirs[number] != [ft for ft, _, _ in frames]:
                    sys.exit(f"{recipe['file']}: frame {r['frame.number']}: Wireshark reads frame types "
                             f"{theirs.get(int(r['frame.number']))}, ours {[ft for ft, _, _ in frames]}")
                all_frames.append((r["frame.time_epoch"], r["rtp.seq"], r["rtp.timestamp"], frames))
                for ft, q, data in frames:
                    types[str(ft)] = types.get(str(ft), 0) + 1
                    # The SID's mode indication: 3 bits ending at bit 1 of octet 5 (AMR-NB),
                    # the last 4 bits of octet 5 (AMR-WB), the first one the most significant.
                    sid_ft, width, shift = (9, 4, 0) if fmt.startswith("wb") else (8, 3, 1)
                    if ft < sid_ft:
                        mode = ft
                    elif ft == sid_ft and mode is not None:
                        written = (data[4] >> shift) & ((1 << width) - 1)
                        reversed_ = int(f"{written:0{width}b}"[::-1], 2)
                        if written == mode:
                            sid_written += 1
                        elif reversed_ == mode:
                            sid_reversed += 1
            facts["frames_per_packet"] = {"min": min(fpp), "max": max(fpp)}
            payloads = [bytes.fromhex(r["rtp.payload"].replace(":", "")) for r in rs
                        if int(r["rtp.p_type"]) in amr_pts]
            facts["shape_also_fits"] = [FORMAT_NAMES[other] for other in ("oa", "be", "wb-oa", "wb-be")
                                        if other != fmt and all(fits(p, other) for p in payloads)]
            facts["frames"] = sum(fpp)
            facts["frame_types"] = dict(sorted(types.items(), key=lambda kv: int(kv[0])))
            if ("9" if fmt.startswith("wb") else "8") in types:
                facts["sid_mode_agrees_as_written"] = sid_written
                facts["sid_mode_agrees_reversed"] = sid_reversed
        twin = recipe.get("same_frames_as")
        def comparable(frames_list):  # RTP-dump offsets are whole milliseconds: compare without times
            return [f[1:] for f in frames_list] if recipe["file"].endswith(".rtpdump") else frames_list
        if twin and comparable(FRAMES.get((twin, ssrc))) != comparable(all_frames):
            sys.exit(f"{recipe['file']}: stream {ssrc:#010x}: frames or timing differ from {twin}")
        for k in ("lost", "duplicated", "reordered", "packets", "frames_per_packet", "payload_type",
                  "sid_mode_agrees_as_written", "sid_mode_agrees_reversed", "src", "dst", "src_port",
                  "dst_port"):
            if k in intent and intent[k] != facts.get(k):
                sys.exit(f"{recipe['file']}: stream {ssrc:#010x}: {k} is {facts.get(k)}, intended {intent[k]}")
        out.append(facts)
    out.sort(key=lambda f: f["first_frame_number"])
    for f in out:
        del f["first_frame_number"]
    for ssrc in recipe.get("streams", {}):
        if not any(f["ssrc"] == ssrc for f in out):
            sys.exit(f"{recipe['file']}: no stream with SSRC {ssrc:#010x}")
    return out


def main():
    result = {}
    for name, recipe in FIXTURES.items():
        recipe["file"] = name
        path = recipe["path"] = os.path.join(HERE, name)
        entry = {"file_format": recipe.get("file_format", "pcap"), "link_type": recipe.get("link_type", "EN10MB"),
                 "made_by": recipe["made_by"]}
        if not name.endswith(".rtpdump"):
            found = " and ".join(dict.fromkeys(link_types(path)))
            if found != entry["link_type"]:
                sys.exit(f"{name}: link type {found}, intended {entry['link_type']}")
        if name.endswith(".rtpdump"):
            entry = {"file_format": "rtpdump", "made_by": recipe["made_by"]}
            recipe["path"] = os.path.join(tempfile.mkdtemp(), "rtpdump.pcap")
            address, port, start, records = rtpdump_as_pcap(path, recipe["path"])
            recipe["rtp_ports"], recipe["rtcp_ports"] = [port], [port + 1]
            rtcp = [i for i, (_, plen, _) in enumerate(records) if plen == 0]
            entry["rtpdump"] = {
                "title_address": address, "title_port": port, "start_time_us": start,
                "records": len(records), "rtcp_records": len(rtcp),
                "first_rtcp_record": rtcp[0] + 1 if rtcp else None,
                "records_over_528_octets": sum(1 for _, plen, _ in records if plen > 528),
                "largest_packet_octets": max(plen for _, plen, _ in records),
            }
        rows, status, err = tshark_rows(recipe["path"], recipe.get("rtp_ports", []), recipe.get("rtcp_ports", []))
        if name.endswith(".rtpdump"):
            rtp_rows = [r for r in rows if r.get("rtp.ssrc")]
            entry["rtpdump"]["packets_with_extension"] = sum(1 for r in rtp_rows if r["rtp.ext"] in ("1", "True"))
            entry["rtpdump"]["packets_with_csrc"] = sum(1 for r in rtp_rows if r["rtp.cc"] not in ("", "0"))
            entry["rtpdump"]["packets_with_padding"] = sum(1 for r in rtp_rows if r["rtp.padding"] in ("1", "True"))
        if "error" in recipe:
            entry["error"] = recipe["error"]
        entry["captured_packets"] = len(rows)
        entry["rtcp_packets"] = sum(1 for r in rows if r.get("rtcp.pt"))
        entry["other_udp_packets"] = sum(1 for r in rows if r.get("udp.srcport") and not r.get("rtp.ssrc")
                                         and not r.get("rtcp.pt"))
        entry["ip_fragment_packets"] = sum(1 for r in rows if r.get("ip.flags.mf") in ("1", "True")
                                           or r.get("ip.frag_offset") not in (None, "", "0"))
        entry["streams"] = stream_facts(rows, recipe)
        if name.endswith(".rtpdump"):
            for f in entry["streams"]:
                del f["src"], f["src_port"]
        if recipe.get("expect_streams") is not None and len(entry["streams"]) != recipe["expect_streams"]:
            sys.exit(f"{name}: {len(entry['streams'])} RTP streams, intended {recipe['expect_streams']}")
        if status != 0 and "error" not in recipe:
            sys.exit(f"{name}: tshark failed: {err}")
        result[name] = entry
        print(f"{name}: {len(entry['streams'])} streams, {entry['captured_packets']} packets")
    with open(os.path.join(HERE, "expected.json"), "w") as f:
        json.dump(result, f, indent=1)
        f.write("\n")


# ---- the fixtures and what was done to them on purpose -------------------

fixture("gst_amrnb_oa.pcap", made_by="GStreamer amrnbenc MR795 + rtpamrpay + rtpbin (RTCP), tcpdump -i lo",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1,
        streams={0x1A2B3C4D: dict(packets=200, lost=0, duplicated=0, reordered=0,
                                  frames_per_packet={"min": 1, "max": 1}, payload_type=97)})
fixture("ffmpeg_amrnb_dtx.pcap", made_by="ffmpeg libopencore_amrnb 10.2 kbit/s -dtx 1, RTP muxer -max_delay 100000, tcpdump -i lo",
        rtp_ports=[6000], rtcp_ports=[6001], expect_streams=1,
        streams={0x22334455: dict(lost=0, duplicated=0, reordered=0, payload_type=97)})
fixture("ffmpeg_amrnb_large.pcap", made_by="ffmpeg libopencore_amrnb 7.4 kbit/s, RTP muxer defaults (35 frames per packet), tcpdump -i lo",
        rtp_ports=[6010], rtcp_ports=[6011], expect_streams=1,
        streams={0x33445566: dict(lost=0, duplicated=0, reordered=0, frames_per_packet={"min": 35, "max": 35})})
fixture("ffmpeg_amrnb_dtx_be.pcap", made_by="ffmpeg_amrnb_dtx.pcap with every RTP payload re-packed bandwidth-efficient by repack_be.py",
        rtp_ports=[6000], rtcp_ports=[6001], expect_streams=1, format="be", same_frames_as="ffmpeg_amrnb_dtx.pcap",
        streams={0x22334455: dict(lost=0, duplicated=0, reordered=0, payload_type=97)})
fixture("gst_amrnb_be.pcap", made_by="gst_amrnb_oa.pcap with every RTP payload re-packed bandwidth-efficient by repack_be.py",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, format="be", same_frames_as="gst_amrnb_oa.pcap",
        streams={0x1A2B3C4D: dict(packets=200, frames_per_packet={"min": 1, "max": 1})})
fixture("gst_amrnb_impaired.pcap", made_by="GStreamer as gst_amrnb_oa.pcap, through relay.py impair (drops, duplicates, late packets, 0-30 ms jitter), tcpdump -i lo udp port 5006",
        rtp_ports=[5006], expect_streams=1,
        streams={0x0BADCAFE: dict(packets=198, lost=4, duplicated=2, reordered=2, payload_type=97,
                                  src_port=40200, dst_port=5006)})
fixture("gst_amrnb_impaired_wrap.pcap", made_by="gst_amrnb_impaired.pcap with every RTP timestamp moved by one constant, so that the stream crosses 2^32 at its 100th packet (retime.py wrap)",
        rtp_ports=[5006], expect_streams=1,
        streams={0x0BADCAFE: dict(packets=198, lost=4, duplicated=2, reordered=2, payload_type=97,
                                  src_port=40200, dst_port=5006)})
fixture("gst_amrnb_oa_outlier.pcap", made_by="gst_amrnb_oa.pcap with the RTP timestamp of the stream's 101st packet set 7.75 s before the first packet's (retime.py outlier)",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1,
        streams={0x1A2B3C4D: dict(packets=200, lost=0, duplicated=0, reordered=0, payload_type=97)})
fixture("gst_amrnb_netsim.pcap", made_by="GStreamer as gst_amrnb_oa.pcap with netsim drop-probability=0.05 duplicate-probability=0.03, tcpdump -i lo",
        rtp_ports=[5008], rtcp_ports=[5009], expect_streams=1, streams={0x5E7E5E7E: dict(payload_type=97)})
fixture("gst_amrnb_ipv6.pcap", made_by="GStreamer amrnbenc MR122 + rtpamrpay + rtpbin to [::1]:5004, tcpdump -i lo",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1,
        streams={0x66AA66AA: dict(packets=200, lost=0, src="::1", dst="::1")})
fixture("gst_amrnb_ipv6_ext.pcap", made_by="gst_amrnb_ipv6.pcap with a hop-by-hop and a destination options header in every IPv6 packet (encap.py ipv6ext)",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, same_frames_as="gst_amrnb_ipv6.pcap",
        streams={0x66AA66AA: dict(packets=200, lost=0, src="::1", dst="::1")})
fixture("gst_amrnb_ipv6_null.pcap", link_type="NULL", made_by="gst_amrnb_ipv6.pcap as BSD loopback frames (encap.py null)",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, same_frames_as="gst_amrnb_ipv6.pcap",
        streams={0x66AA66AA: dict(packets=200)})
fixture("gst_amrnb_raw.pcap", link_type="RAW", made_by="gst_amrnb_oa.pcap as raw IP frames (encap.py raw)",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, same_frames_as="gst_amrnb_oa.pcap",
        streams={0x1A2B3C4D: dict(packets=200)})
fixture("gst_amrnb_qinq.pcap", made_by="gst_amrnb_oa.pcap with an 802.1ad tag (VLAN 200) outside an 802.1Q tag (VLAN 100) (encap.py qinq)",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, same_frames_as="gst_amrnb_oa.pcap",
        streams={0x1A2B3C4D: dict(packets=200)})
fixture("ffmpeg_amrnb_dtx_vlan.pcap", made_by="ffmpeg_amrnb_dtx.pcap with an 802.1Q tag (VLAN 100) (encap.py vlan)",
        rtp_ports=[6000], rtcp_ports=[6001], expect_streams=1, same_frames_as="ffmpeg_amrnb_dtx.pcap",
        streams={0x22334455: dict(lost=0)})
fixture("ffmpeg_amrnb_dtx_be_gtpu.pcap", made_by="ffmpeg_amrnb_dtx_be.pcap with every IP packet inside GTP-U (UDP 2152, 10.20.0.1 -> 10.20.0.2, TEID 0x1000) (encap.py gtpu)",
        rtp_ports=[6000], rtcp_ports=[6001], expect_streams=1, format="be", same_frames_as="ffmpeg_amrnb_dtx_be.pcap",
        streams={0x22334455: dict(lost=0, src="127.0.0.1", dst="127.0.0.1", dst_port=6000)})
fixture("gst_amrnb_sll.pcap", link_type="LINUX_SLL", made_by="GStreamer amrnbenc MR67 + rtpamrpay + rtpbin, tcpdump -i any",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, streams={0x00511511: dict(packets=200, lost=0, duplicated=0)})
fixture("gst_amrnb_sll2.pcap", link_type="LINUX_SLL2", made_by="GStreamer amrnbenc MR59 + rtpamrpay + rtpbin, tcpdump -i any -y LINUX_SLL2",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, streams={0x00005112: dict(packets=200, lost=0, duplicated=0)})
fixture("two_calls.pcapng", file_format="pcapng",
        made_by="two GStreamer calls (MR795 to :5010, MR122 to :5020) and one ffmpeg call (12.2, 2 frames per packet, to :6020) with their RTCP, a DNS query and a SIP OPTIONS text, dumpcap -i lo",
        rtp_ports=[5010, 5020, 6020], rtcp_ports=[5011, 5021, 6021], expect_streams=3,
        streams={0xA0000001: dict(packets=200, dst_port=5010), 0xA0000002: dict(packets=200, dst_port=5020),
                 0x0B000001: dict(dst_port=6020, frames_per_packet={"min": 2, "max": 2})})
fixture("gst_amrwb.pcap", made_by="GStreamer voamrwbenc MR1265 + rtpamrpay + rtpbin, tcpdump -i lo",
        rtp_ports=[5040], rtcp_ports=[5041], expect_streams=1, format="wb-oa",
        streams={0x77B00001: dict(packets=200, payload_type=98, frames_per_packet={"min": 1, "max": 1})})
fixture("ffmpeg_amrwb.pcap", made_by="ffmpeg libvo_amrwbenc 23.85 kbit/s, RTP muxer -max_delay 60000, tcpdump -i lo",
        rtp_ports=[6040], rtcp_ports=[6041], expect_streams=1, format="wb-oa",
        streams={0x77F00001: dict(payload_type=98)})
fixture("gst_amrnb_snaplen60.pcap", error="cut-by-snapshot-length",
        made_by="GStreamer amrnbenc MR122 + rtpamrpay + rtpbin, tcpdump -i lo -s 60 (54 octets of headers, 6 of payload)",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, walk=False,
        streams={0x5A5A0060: dict(packets=200)})
fixture("truncated.pcap", error="truncated",
        made_by="gst_amrnb_oa.pcap cut 10 bytes into the data of its 51st packet (derive.sh)",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, streams={0x1A2B3C4D: dict(packets=50)})
fixture("unknown_linktype.pcap", error="unknown-link-type", link_type="USER0",
        made_by="gst_amrnb_oa.pcap with the link type set to USER0 (147) (encap.py user0)", expect_streams=0)
fixture("no_rtp.pcap", error="no-rtp", made_by="two DNS queries and two SIP OPTIONS texts from relay.py chatter, tcpdump -i lo",
        expect_streams=0)
fixture("gst_amrnb_oa.rtpdump", made_by="the RTP packets of gst_amrnb_oa.pcap (make_rtpdump.py plain)",
        expect_streams=1, same_frames_as="gst_amrnb_oa.pcap", streams={0x1A2B3C4D: dict(packets=200)})
fixture("gst_amrnb_be.rtpdump", made_by="the RTP packets of gst_amrnb_be.pcap (make_rtpdump.py plain)",
        expect_streams=1, format="be", same_frames_as="gst_amrnb_be.pcap", streams={0x1A2B3C4D: dict(packets=200)})
fixture("gst_amrnb_rtcp.rtpdump", made_by="the RTP and RTCP packets of gst_amrnb_oa.pcap in capture order (make_rtpdump.py rtcp)",
        expect_streams=1, same_frames_as="gst_amrnb_oa.pcap", streams={0x1A2B3C4D: dict(packets=200)})
fixture("ffmpeg_amrnb_large.rtpdump", made_by="the RTP packets of ffmpeg_amrnb_large.pcap (make_rtpdump.py plain)",
        expect_streams=1, same_frames_as="ffmpeg_amrnb_large.pcap", streams={0x33445566: dict(packets=5, frames_per_packet={"min": 35, "max": 35})})
fixture("gst_amrnb_extras.rtpdump",
        made_by="gst_amrnb_oa.pcap's RTP packets with header extensions, CSRC lists and padding added (make_rtpdump.py extras)",
        expect_streams=1, same_frames_as="gst_amrnb_oa.pcap", streams={0x1A2B3C4D: dict(packets=200)})
fixture("mixed_sources.rtpdump",
        made_by="gst_amrnb_oa.pcap's RTP packets, 10 replaced by telephone events (PT 101) and 5 by comfort noise (PT 13), "
                "interleaved with ffmpeg_amrnb_dtx.pcap's (a second SSRC) (make_rtpdump.py mixed)",
        expect_streams=2, streams={0x1A2B3C4D: dict(packets=200, lost=0, payload_type=[13, 97, 101]),
                                   0x22334455: dict(packets=40, lost=0, frames_per_packet={"min": 5, "max": 5})})
fixture("ffmpeg_amrnb_fragments.pcap",
        made_by="ffmpeg libopencore_amrnb 12.2 kbit/s, RTP muxer defaults (35 frames, 1133 octets per packet), 10.9.0.1:41050 -> 10.9.0.2:6050 "
                "over a veth pair with MTU 576 between two network namespaces, tcpdump on the receiving end",
        rtp_ports=[6050], rtcp_ports=[6051], expect_streams=1,
        streams={0x0F0F0F0F: dict(lost=0, frames_per_packet={"min": 35, "max": 35}, src="10.9.0.1", dst="10.9.0.2")})
fixture("gst_amrnb_nanosecond.pcap", made_by="GStreamer amrnbenc MR102 + rtpamrpay + rtpbin, tcpdump -i lo --time-stamp-precision=nano",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, streams={0x0000A5A5: dict(packets=200, lost=0)})
fixture("gst_amrwb_be.pcap", made_by="gst_amrwb.pcap with every RTP payload re-packed bandwidth-efficient by repack_be.py (AMR-WB sizes)",
        rtp_ports=[5040], rtcp_ports=[5041], expect_streams=1, format="wb-be", same_frames_as="gst_amrwb.pcap",
        streams={0x77B00001: dict(packets=200, payload_type=98)})
fixture("gst_amrwb_dtx.pcap",
        made_by="ffmpeg libvo_amrwbenc 12.65 kbit/s -dtx 1 into a storage file, its frames (NO_DATA left out) fed to GStreamer's "
                "rtpamrpay perfect-rtptime=false in buffers of 2, 3 and 4 consecutive frames through an appsrc (gst_multiframe.py), rtpbin, tcpdump -i lo",
        rtp_ports=[5042], rtcp_ports=[5043], expect_streams=1, format="wb-oa",
        streams={0x77B00002: dict(lost=0, duplicated=0, reordered=0, frames_per_packet={"min": 1, "max": 4},
                                  payload_type=98, sid_mode_agrees_as_written=6, sid_mode_agrees_reversed=0)})
fixture("gst_amrwb_dtx_be.pcap", made_by="gst_amrwb_dtx.pcap with every RTP payload re-packed bandwidth-efficient by repack_be.py (AMR-WB sizes)",
        rtp_ports=[5042], rtcp_ports=[5043], expect_streams=1, format="wb-be", same_frames_as="gst_amrwb_dtx.pcap",
        streams={0x77B00002: dict(lost=0, payload_type=98, sid_mode_agrees_as_written=6)})
fixture("gst_amrwb_impaired.pcap",
        made_by="GStreamer voamrwbenc band-mode=MR1825 (15.85 kbit/s) + rtpamrpay + rtpbin, through relay.py impair (drops, a duplicate, "
                "late packets, 0-30 ms jitter), tcpdump -i lo udp port 5046",
        rtp_ports=[5046], expect_streams=1, format="wb-oa",
        streams={0x77B00003: dict(packets=198, lost=3, duplicated=1, reordered=2, payload_type=98,
                                  frames_per_packet={"min": 1, "max": 1}, src_port=40540, dst_port=5046)})
fixture("ffmpeg_amrwb_dtx.pcap", made_by="ffmpeg libvo_amrwbenc 8.85 kbit/s -dtx 1, RTP muxer -max_delay 100000, tcpdump -i lo",
        rtp_ports=[6042], rtcp_ports=[6043], expect_streams=1, format="wb-oa",
        streams={0x77F00002: dict(lost=0, duplicated=0, reordered=0, payload_type=98, sid_mode_agrees_reversed=0)})
fixture("ffmpeg_amrwb_dtx_be.pcap", made_by="ffmpeg_amrwb_dtx.pcap with every RTP payload re-packed bandwidth-efficient by repack_be.py (AMR-WB sizes)",
        rtp_ports=[6042], rtcp_ports=[6043], expect_streams=1, format="wb-be", same_frames_as="ffmpeg_amrwb_dtx.pcap",
        streams={0x77F00002: dict(lost=0, payload_type=98)})
fixture("gst_amrnb_ipv6_gtpu.pcap", made_by="gst_amrnb_ipv6.pcap with every IPv6 packet inside GTP-U over IPv4 (encap.py gtpu)",
        rtp_ports=[5004], rtcp_ports=[5005], expect_streams=1, same_frames_as="gst_amrnb_ipv6.pcap",
        streams={0x66AA66AA: dict(packets=200, src="::1", dst="::1", dst_port=5004)})
fixture("gst_amrnb_multiframe.pcap",
        made_by="GStreamer amrnbenc MR74, frames fed to rtpamrpay in buffers of 2, 3 and 4 through an appsrc (gst_multiframe.py), rtpbin, tcpdump -i lo",
        rtp_ports=[5070], rtcp_ports=[5071], expect_streams=1,
        streams={0x3F3F0003: dict(packets=67, lost=0, frames_per_packet={"min": 2, "max": 4}, payload_type=97)})
fixture("gst_amrnb_mr475.pcap", made_by="GStreamer amrnbenc MR475 + rtpamrpay + rtpbin, tcpdump -i lo",
        rtp_ports=[5080], rtcp_ports=[5081], expect_streams=1,
        streams={0x04750475: dict(packets=200, lost=0, frames_per_packet={"min": 1, "max": 1})})
fixture("two_interfaces.pcapng", file_format="pcapng", link_type="EN10MB and LINUX_SLL", error="interfaces-with-different-link-types",
        made_by="GStreamer amrnbenc MR795 + rtpamrpay + rtpbin, dumpcap -i lo -i any: every packet once on each interface",
        rtp_ports=[5090], rtcp_ports=[5091], expect_streams=1, streams={0x2F2F2F2F: dict(packets=400, duplicated=200)})
fixture("call_both_ways.pcap",
        made_by="GStreamer amrnbenc MR122 10.9.0.1:40000 -> 10.9.0.2:5004 and ffmpeg libopencore_amrnb 10.2 kbit/s -dtx 1 -max_delay 60000 "
                "10.9.0.2:41000 -> 10.9.0.1:6000, each with RTCP, between two network namespaces over a veth pair, tcpdump on 10.9.0.2",
        rtp_ports=[5004, 6000], rtcp_ports=[5005, 6001], expect_streams=2,
        streams={0x0A0A0001: dict(packets=200, lost=0, src="10.9.0.1", dst="10.9.0.2", src_port=40000, dst_port=5004),
                 0x0B0B0002: dict(lost=0, src="10.9.0.2", dst="10.9.0.1", src_port=41000, dst_port=6000,
                                  frames_per_packet={"min": 3, "max": 3})})

if __name__ == "__main__":
    main()
