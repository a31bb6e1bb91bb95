#!/usr/bin/env bash
# Makes the fixtures that are derived from the live captures of
# make_captures.sh by small scripts of this folder (see README.md).
# Needs python3 and tshark's editcap.
set -euo pipefail
cd "$(dirname "$0")"
py=/usr/bin/python3

# The same speech, bandwidth-efficient: every RTP payload re-packed, timing kept.
"$py" repack_be.py ffmpeg_amrnb_dtx.pcap ffmpeg_amrnb_dtx_be.pcap 6000
"$py" repack_be.py gst_amrnb_oa.pcap gst_amrnb_be.pcap 5004
"$py" repack_be.py gst_amrwb.pcap gst_amrwb_be.pcap 5040 wb
"$py" repack_be.py gst_amrwb_dtx.pcap gst_amrwb_dtx_be.pcap 5042 wb
"$py" repack_be.py ffmpeg_amrwb_dtx.pcap ffmpeg_amrwb_dtx_be.pcap 6042 wb

# Link layers and encapsulations no sender here produces.
"$py" encap.py vlan    ffmpeg_amrnb_dtx.pcap    ffmpeg_amrnb_dtx_vlan.pcap
"$py" encap.py qinq    gst_amrnb_oa.pcap        gst_amrnb_qinq.pcap
"$py" encap.py gtpu    ffmpeg_amrnb_dtx_be.pcap ffmpeg_amrnb_dtx_be_gtpu.pcap
"$py" encap.py gtpu    gst_amrnb_ipv6.pcap      gst_amrnb_ipv6_gtpu.pcap
"$py" encap.py ipv6ext gst_amrnb_ipv6.pcap      gst_amrnb_ipv6_ext.pcap
"$py" encap.py raw     gst_amrnb_oa.pcap        gst_amrnb_raw.pcap
"$py" encap.py null    gst_amrnb_ipv6.pcap      gst_amrnb_ipv6_null.pcap
"$py" encap.py user0   gst_amrnb_oa.pcap        unknown_linktype.pcap

# Damaged: gst_amrnb_oa.pcap cut 10 bytes into the data of its 51st packet.
cut=$("$py" -c '
import struct, sys
blob = open("gst_amrnb_oa.pcap", "rb").read()
pos = 24
for _ in range(50):
    pos += 16 + struct.unpack("<I", blob[pos + 8:pos + 12])[0]
print(pos + 16 + 10)')
head -c "$cut" gst_amrnb_oa.pcap > truncated.pcap

# RTP-dump files as rtptools' rtpdump records them, with what users' recordings hold.
"$py" make_rtpdump.py rtcp   gst_amrnb_oa.pcap       5004 gst_amrnb_rtcp.rtpdump
"$py" make_rtpdump.py plain  ffmpeg_amrnb_large.pcap 6010 ffmpeg_amrnb_large.rtpdump
"$py" make_rtpdump.py extras gst_amrnb_oa.pcap       5004 gst_amrnb_extras.rtpdump
"$py" make_rtpdump.py mixed  gst_amrnb_oa.pcap       5004 mixed_sources.rtpdump ffmpeg_amrnb_dtx.pcap 6000
"$py" make_rtpdump.py plain  gst_amrnb_oa.pcap       5004 gst_amrnb_oa.rtpdump
"$py" make_rtpdump.py plain  gst_amrnb_be.pcap       5004 gst_amrnb_be.rtpdump

# RTP timestamps: crossing 2^32 half way through, and one far from the stream's run.
"$py" retime.py wrap    gst_amrnb_impaired.pcap gst_amrnb_impaired_wrap.pcap 5006
"$py" retime.py outlier gst_amrnb_oa.pcap       gst_amrnb_oa_outlier.pcap    5004 100 7.75
