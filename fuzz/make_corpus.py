#!/usr/bin/python3
"""Makes the seed corpora of fuzz/corpus/<target>/ from RTP-dump traces.

    make_corpus.py OUT_DIR CAPTURE_DIR SAMPLE_TRACE MODE_TRACE...

SAMPLE_TRACE is examples/sample.rtpdump; each MODE_TRACE is a trace of one
codec mode (make_corpus.sh makes them with mktrace from the speech fixtures);
the captures of CAPTURE_DIR (tests/data/captures, libpcap files made by
third-party senders) seed the capture readers' targets.
The seeds are committed; run this only to remake them.
"""
import glob
import os
import struct
import sys

FRAME_OCTETS = [12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0]


def read_trace(path):
    """(head bytes: title line and file header, [(offset_ms, packet)])."""
    data = open(path, 'rb').read()
    at = data.index(b'\n') + 1 + 16
    head, records = data[:at], []
    while at + 8 <= len(data):
        _, length, offset = struct.unpack('>HHI', data[at:at + 8])
        if length == 0 or at + 8 + length > len(data):
            break
        records.append((offset, data[at + 8:at + 8 + length]))
        at += 8 + length
    return head, records


def record(offset, packet, length=None):
    length = len(packet) if length is None else length
    return struct.pack('>HHI', length + 8, length, offset) + packet


def frames(packet):
    """Storage-form records of one packet's payload."""
    payload = packet[12:]
    n = 1
    while payload[n] & 0x80:
        n += 1
    data, out = n + 1, []
    for i in range(1, n + 1):
        toc = payload[i] & 0x7F
        octets = FRAME_OCTETS[toc >> 3]
        out.append(bytes([toc]) + payload[data:data + octets])
        data += octets
    return out


def records_within(recs, budget):
    """The first records of recs that fit in budget bytes."""
    out = b''
    for o, p in recs:
        if len(out) + 8 + len(p) > budget:
            break
        out += record(o, p)
    return out


# Link types of a libpcap file in the order of fuzz_capture_datagram.cpp's
# table: Ethernet, raw IP (101 in files), IPv4, IPv6, Linux SLL, SLL2, BSD loopback.
LINK_TYPE_INDEX = {1: 0, 101: 1, 228: 2, 229: 3, 113: 4, 276: 5, 0: 6, 108: 7}


def read_pcap(path):
    """(link type, [captured frame]) of a libpcap file."""
    data = open(path, 'rb').read()
    order = '<' if data[:4] in (b'\xd4\xc3\xb2\xa1', b'\x4d\x3c\xb2\xa1') else '>'
    link_type = struct.unpack(order + 'I', data[20:24])[0]
    at, frames = 24, []
    while at + 16 <= len(data):
        caplen = struct.unpack(order + 'I', data[at + 8:at + 12])[0]
        frames.append(data[at + 16:at + 16 + caplen])
        at += 16 + caplen
    return link_type, frames


def udp_payload(frame):
    """The UDP payload of an Ethernet frame (VLAN tags, IPv4 or IPv6 without extensions), or None."""
    at, ethertype = 14, struct.unpack('>H', frame[12:14])[0]
    while ethertype in (0x8100, 0x88A8):
        ethertype, at = struct.unpack('>H', frame[at + 2:at + 4])[0], at + 4
    if ethertype == 0x0800 and frame[at + 9] == 17:
        at += (frame[at] & 15) * 4
    elif ethertype == 0x86DD and frame[at + 6] == 17:
        at += 40
    else:
        return None
    return frame[at + 8:at + struct.unpack('>H', frame[at + 4:at + 6])[0]]


def bandwidth_efficient(payload):
    """An octet-aligned AMR-NB payload in the bandwidth-efficient form."""
    bits = format(payload[0] >> 4, '04b')
    n = 1
    while payload[n] & 0x80:
        n += 1
    entries = payload[1:n + 1]
    for toc in entries:
        bits += format(toc >> 2, '06b')
    data = n + 1
    for toc in entries:
        ft = toc >> 3 & 15
        count = [95, 103, 118, 134, 148, 159, 204, 244, 39][ft] if ft <= 8 else 0
        octets = payload[data:data + FRAME_OCTETS[ft]]
        bits += ''.join(format(o, '08b') for o in octets)[:count]
        data += FRAME_OCTETS[ft]
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def control(rec, repeat=0, homing=False):
    """One frame of the decoding target's input (see fuzz_decode_step.cpp)."""
    ft, q = rec[0] >> 3 & 15, rec[0] >> 2 & 1
    return bytes([ft << 4 | q << 3 | (4 if homing else 0) | repeat]) + (b'' if homing else rec[1:])


def write(out, target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), 'wb') as f:
        f.write(data)


def main():
    out, capture_dir, sample_path, mode_paths = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    head, sample = read_trace(sample_path)
    modes = [read_trace(p)[1] for p in mode_paths]

    # RTP-dump reader: trace heads and the file layout's corner cases.
    t = 'fuzz_rtpdump_reader'
    write(out, t, 'sample_head', head + b''.join(record(o, p) for o, p in sample[:30]))
    for m, recs in enumerate(modes):
        if m % 3 == 0:
            write(out, t, 'mode%d_head' % m, head + b''.join(record(o, p) for o, p in recs[:12]))
    o, p = sample[0]
    write(out, t, 'title_only', b'#!rtpplay1.0 10.1.2.3/5004\n')
    write(out, t, 'title_cr_long_address', b'#!rtpplay1.0 255.255.255.255/70000\r\n' + head[-16:])
    write(out, t, 'header_cut', head[:-6])
    write(out, t, 'zero_length_midway', head + record(o, p) + record(o, b'') + record(o + 20, p))
    write(out, t, 'oversized_packet', head + record(o, p + bytes(600)) + record(o + 20, p))
    write(out, t, 'record_length_off', head + struct.pack('>HHI', 3, len(p), o) + p + record(o + 20, p))
    write(out, t, 'cut_record_header', head + record(o, p) + record(o + 20, p)[:5])
    write(out, t, 'cut_packet', head + record(o, p) + record(o + 20, p)[:20])

    # RTP header and payload walk: one packet each.
    t = 'fuzz_rtp_packet'
    for m, recs in enumerate(modes):
        write(out, t, 'mode%d' % m, recs[5][1])
        sid = [p for _, p in recs if any(f[0] >> 3 == 8 for f in frames(p))]
        if sid and m in (0, 7):
            write(out, t, 'mode%d_sid' % m, sid[0])
    rtp = p[:12]
    write(out, t, 'short', p[:11])
    write(out, t, 'header_only', rtp)
    write(out, t, 'no_data_then_speech', rtp + bytes([0xF0, 0xFC, 0x3C]) + p[14:45])
    write(out, t, 'toc_without_end', rtp + bytes([0xF0, 0xBC, 0xBC]))
    write(out, t, 'speech_cut', rtp + bytes([0xF0, 0xBC, 0x3C]) + bytes(40))
    write(out, t, 'csrc', bytes([0x82]) + rtp[1:] + bytes(8) + p[12:])
    write(out, t, 'other_types', rtp + bytes([0xF0, 0xCC, 0xD4, 0x44]) + bytes(5))

    # Decoding step: byte 0 the reset point, then frames.
    t = 'fuzz_decode_step'
    for m, recs in enumerate(modes):
        seq = [f for _, p in recs[:40] for f in frames(p)][:40]
        write(out, t, 'mode%d' % m, bytes([len(seq) // 2]) + b''.join(control(f) for f in seq))
        sid = [f for _, p in recs for f in frames(p) if f[0] >> 3 == 8]
        if sid:
            write(out, t, 'mode%d_sid_pause' % m,
                  bytes([30]) + b''.join(control(f) for f in seq[:6]) + control(sid[0]) +
                  control(b'\x7c', 3) + control(sid[1 % len(sid)]) + control(b'\x7c', 2) + control(seq[6]))
    mixed = [frames(modes[i % 8][10 + i][1])[0] for i in range(24)]
    write(out, t, 'mode_changes', bytes([12]) + b''.join(control(f) for f in mixed))
    bad = [bytes([f[0] & ~4]) + f[1:] if i % 3 == 1 else f for i, f in enumerate(mixed)]
    write(out, t, 'bad_frames', bytes([9]) + b''.join(control(f) for f in bad))
    write(out, t, 'homing_first', bytes([3]) + control(b'\x3c', 0, True) + control(mixed[0]) +
          control(b'\x3c', 0, True) + control(b'\x3c', 0, True))
    write(out, t, 'homing_475_then_no_data', bytes([1]) + control(mixed[0]) + control(b'\x04', 0, True) +
          control(b'\x7c', 2))
    write(out, t, 'no_data_only', bytes([0]) + control(b'\x7c', 3))

    # Whole run: settings (buffering in 2 ms steps, slots), then records.
    t = 'fuzz_playout_run'
    for m, recs in enumerate(modes):
        write(out, t, 'mode%d' % m, bytes([30, 9]) + records_within(recs[:25], 1600))
    write(out, t, 'sample', bytes([30, 9]) + b''.join(record(o, p) for o, p in sample[:30]))
    write(out, t, 'sample_small_buffer', bytes([50, 1]) + b''.join(record(o, p) for o, p in sample[:30]))
    write(out, t, 'negative_buffering', bytes([0xEC, 3]) + b''.join(record(o, p) for o, p in sample[:10]))
    # The worked example of the playout: packet 5 arrives late.
    worked = b''
    for k in (0, 1, 2, 3, 4, 6, 7, 5, 8, 9):
        pk = bytearray(sample[k][1])
        pk[4:8] = struct.pack('>I', 1600 + 160 * k)
        worked += record(150 if k == 5 else 20 * k, bytes(pk))
    write(out, t, 'worked_example', bytes([20, 10]) + worked)

    # Capture readers: frames of real captures, payloads of bandwidth-efficient senders.
    t = 'fuzz_capture_datagram'
    for path in sorted(glob.glob(os.path.join(capture_dir, '*.pcap'))):
        link_type, captured = read_pcap(path)
        if link_type in LINK_TYPE_INDEX and captured:
            name = os.path.splitext(os.path.basename(path))[0]
            write(out, t, name, bytes([LINK_TYPE_INDEX[link_type]]) + captured[len(captured) // 2])
    t = 'fuzz_capture_bandwidth_efficient'
    for name in ('ffmpeg_amrnb_dtx_be', 'gst_amrnb_be'):
        path = os.path.join(capture_dir, name + '.pcap')
        if not os.path.exists(path):
            continue
        payloads = [u[12:] for u in map(udp_payload, read_pcap(path)[1]) if u and len(u) > 12 and u[0] >> 6 == 2
                    and not 192 <= u[1] <= 223]
        for i in (1, len(payloads) // 2, len(payloads) - 1):
            write(out, t, '%s_%d' % (name, i), payloads[i])
    for m, recs in enumerate(modes):
        write(out, t, 'mode%d' % m, bandwidth_efficient(recs[5][1][12:]))
    sid = [p for _, p in modes[7] if any(f[0] >> 3 == 8 for f in frames(p))]
    if sid:
        write(out, t, 'sid', bandwidth_efficient(sid[0][12:]))
    write(out, t, 'no_data', bandwidth_efficient(bytes([0xF0, 0x7C])))

    # Whole captures for streams and extract: 80 packets of each (those around
    # the middle for the timestamp wrap), the file's own header and blocks.
    t = 'fuzz_capture_extract'
    for name in ('gst_amrnb_oa.pcap', 'ffmpeg_amrnb_dtx.pcap', 'ffmpeg_amrnb_dtx_be_gtpu.pcap', 'gst_amrnb_sll2.pcap',
                 'gst_amrnb_ipv6_ext.pcap', 'ffmpeg_amrnb_fragments.pcap', 'gst_amrnb_multiframe.pcap',
                 'gst_amrnb_impaired_wrap.pcap', 'gst_amrnb_oa_outlier.pcap', 'two_interfaces.pcapng', 'two_calls.pcapng'):
        path = os.path.join(capture_dir, name)
        if os.path.exists(path):
            write(out, t, os.path.splitext(name)[0], capture_window(open(path, 'rb').read(), 80, 'wrap' in name or 'outlier' in name))


def capture_window(blob, count, middle):
    """The file's header (pcap) or leading non-packet blocks (pcapng) and count packet records."""
    if blob[:4] == b'\x0a\x0d\x0d\x0a':
        end = '<' if blob[8:12] == b'\x4d\x3c\x2b\x1a' else '>'
        head, packets, pos = b'', [], 0
        while pos + 8 <= len(blob):
            kind, length = struct.unpack(end + 'II', blob[pos:pos + 8])
            block = blob[pos:pos + length]
            if kind in (2, 3, 6):
                packets.append(block)
            elif not packets:
                head += block
            pos += length
    else:
        end = '<' if blob[:4] in (b'\xd4\xc3\xb2\xa1', b'\x4d\x3c\xb2\xa1') else '>'
        head, packets, pos = blob[:24], [], 24
        while pos + 16 <= len(blob):
            length = struct.unpack(end + 'I', blob[pos + 8:pos + 12])[0]
            packets.append(blob[pos:pos + 16 + length])
            pos += 16 + length
    first = max(0, len(packets) // 2 - count // 2) if middle else 0
    return head + b''.join(packets[first:first + count])


main()
