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
