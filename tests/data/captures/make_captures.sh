#!/usr/bin/env bash
# Records the live captures of this folder: real senders (GStreamer's AMR
# encoder and RTP payloader, ffmpeg's RTP muxer) talking over the loopback
# interface, recorded by tcpdump and dumpcap. Then derive.sh makes the fixtures
# that are built from these, and facts.py writes expected.json.
#
# Run as root (capturing on lo). Needs the Debian packages:
#   tcpdump, tshark (dumpcap, editcap), gstreamer1.0-tools,
#   gstreamer1.0-plugins-base, -good, -ugly (amrnbenc), -bad (voamrwbenc),
#   ffmpeg with libavcodec-extra59 (libopencore_amrnb, libvo_amrwbenc encoders),
#   python3.
# Usage: make_captures.sh [NAME...]   (no name: every capture)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
speech=$here/../speech
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"

# 4 s of speech: 2 s of one voice, 1 s of digital silence (so that DTX
# senders switch to comfort noise), 1 s more speech.
clip() {
  { head -c 32000 "$speech/$1.raw"; head -c 16000 /dev/zero; tail -c +64001 "$speech/$1.raw" | head -c 16000; } > "$tmp/$1.raw"
  echo "$tmp/$1.raw"
}
# The same, resampled to 16 kHz for the wideband encoders.
clip_wb() {
  sox -D -r 8000 -c 1 -b 16 -e signed-integer -L -t raw "$(clip "$1")" -r 16000 -t raw "$tmp/$1.wb.raw"
  echo "$tmp/$1.wb.raw"
}

cap_pid=
# start_capture FILE TOOL [ARGS...]: TOOL is tcpdump (pcap) or dumpcap (pcapng).
start_capture() {
  local out=$1 tool=$2; shift 2
  rm -f "$out"
  if [ "$tool" = dumpcap ]; then
    dumpcap -q -i lo -w "$out" "$@" >/dev/null 2>&1 &
  else
    tcpdump -Z root -U -w "$out" "$@" >/dev/null 2>&1 &
  fi
  cap_pid=$!
  sleep 1.5
}
stop_capture() {
  sleep 0.7
  kill -INT "$cap_pid"
  wait "$cap_pid" || true
  cap_pid=
}
sink() { "$py" "$here/relay.py" sink "$@" & }

# gst_send RAW HOST PORT SRC_PORT SSRC SEQ0 TS0 [BANDMODE]
# One AMR-NB frame per packet, rtpbin with RTCP on PORT+1 from SRC_PORT+1.
gst_send() {
  local raw=$1 host=$2 port=$3 sport=$4 ssrc=$5 seq=$6 ts=$7 mode=${8:-MR795}
  gst-launch-1.0 -q rtpbin name=rb \
    filesrc location="$raw" ! rawaudioparse format=pcm pcm-format=s16le sample-rate=8000 num-channels=1 \
    ! amrnbenc band-mode="$mode" \
    ! rtpamrpay pt=97 ssrc="$ssrc" seqnum-offset="$seq" timestamp-offset="$ts" ! rb.send_rtp_sink_0 \
    rb.send_rtp_src_0 ! udpsink host="$host" port="$port" bind-port="$sport" \
    rb.send_rtcp_src_0 ! udpsink host="$host" port=$((port + 1)) bind-port=$((sport + 1)) sync=false async=false
}

# ff_send RAW URL_HOST PORT SRC_PORT SSRC SEQ0 BITRATE [ARGS...]
ff_send() {
  local raw=$1 host=$2 port=$3 sport=$4 ssrc=$5 seq=$6 rate=$7; shift 7
  ffmpeg -hide_banner -loglevel error -nostdin -re -f s16le -ar 8000 -ac 1 -i "$raw" \
    -c:a libopencore_amrnb -b:a "$rate" "$@" \
    -f rtp -payload_type 97 -ssrc "$ssrc" -seq "$seq" "rtp://$host:$port?localport=$sport" >/dev/null
}

make_gst_amrnb_oa() {
  sink 8 5004 5005
  start_capture gst_amrnb_oa.pcap tcpdump -i lo udp
  gst_send "$(clip speech_en_us)" 127.0.0.1 5004 40000 0x1a2b3c4d 65500 1000
  stop_capture
}

make_ffmpeg_amrnb_dtx() {
  sink 8 6000 6001
  start_capture ffmpeg_amrnb_dtx.pcap tcpdump -i lo udp
  ff_send "$(clip speech_en_gb)" 127.0.0.1 6000 41000 0x22334455 100 10200 -dtx 1 -max_delay 100000
  stop_capture
}

make_ffmpeg_amrnb_large() {
  sink 10 6010 6011
  start_capture ffmpeg_amrnb_large.pcap tcpdump -i lo udp
  ff_send "$(clip speech_en_scot)" 127.0.0.1 6010 41010 0x33445566 4000 7400
  stop_capture
}

all=(gst_amrnb_oa ffmpeg_amrnb_dtx ffmpeg_amrnb_large)
for name in "${@:-${all[@]}}"; do
  echo "== $name"
  "make_$name"
done
wait
