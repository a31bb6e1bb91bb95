#!/usr/bin/env bash
# Records the live captures of this folder: real senders (GStreamer's AMR
# encoder and RTP payloader, ffmpeg's RTP muxer) talking over the loopback
# interface, recorded by tcpdump and dumpcap. Then derive.sh makes the fixtures
# that are built from these, and facts.py writes expected.json.
#
# Run as root (capturing on lo and in network namespaces). Needs the Debian
# packages of FIXTURE_PACKAGES in scripts/packages.sh (installed when missing):
# amrnbenc is in -plugins-ugly, voamrwbenc in -plugins-bad, ffmpeg's
# libopencore_amrnb and libvo_amrwbenc encoders in libavcodec-extra59.
# Usage: make_captures.sh [NAME...]   (no name: every capture)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/packages.sh"
ensure_packages "${FIXTURE_PACKAGES[@]}"
speech=$here/../speech
speech_wb=$here/../speech_wb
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

# 4 s of 16 kHz speech with a real high band, from ../speech_wb: 2 s of a
# voice, 1 s of digital silence, 1 s more speech (from 4 s in).
clip_wb16() {
  { head -c 64000 "$speech_wb/$1.raw"; head -c 32000 /dev/zero; tail -c +128001 "$speech_wb/$1.raw" | head -c 32000; } \
    > "$tmp/$1.wb16.raw"
  echo "$tmp/$1.wb16.raw"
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
# on_lo FILE "[-6] PORT..." "TCPDUMP ARGS" COMMAND...: COMMAND's traffic
# recorded by tcpdump (by default "-i lo udp") into FILE, with a receiver
# listening on the ports (on ::1 too with -6).
on_lo() {
  local file=$1 ports=(${2}) args=(${3:--i lo udp}) v6=(); shift 3
  [ "${ports[0]}" = -6 ] && v6=(-6) && ports=("${ports[@]:1}")
  sink "${v6[@]}" 8 "${ports[@]}"
  start_capture "$file" tcpdump "${args[@]}"
  "$@"
  stop_capture
}

# gst_send RAW HOST PORT SRC_PORT SSRC SEQ0 TS0 [BANDMODE]
# One AMR-NB frame per packet, rtpbin with RTCP on PORT+1 from SRC_PORT+1.
# $gst_net, when set, is put between rtpbin and the RTP sink (e.g. netsim).
gst_net=
gst_send() {
  local raw=$1 host=$2 port=$3 sport=$4 ssrc=$5 seq=$6 ts=$7 mode=${8:-MR795}
  local bind=0.0.0.0 net=()
  case $host in *:*) bind=:: ;; esac
  [ -n "$gst_net" ] && read -r -a net <<< "$gst_net ! "
  gst-launch-1.0 -q rtpbin name=rb \
    filesrc location="$raw" ! rawaudioparse format=pcm pcm-format=s16le sample-rate=8000 num-channels=1 \
    ! amrnbenc band-mode="$mode" \
    ! rtpamrpay pt=97 ssrc="$ssrc" seqnum-offset="$seq" timestamp-offset="$ts" ! rb.send_rtp_sink_0 \
    rb.send_rtp_src_0 ! "${net[@]}" udpsink host="$host" port="$port" bind-address="$bind" bind-port="$sport" \
    rb.send_rtcp_src_0 ! udpsink host="$host" port=$((port + 1)) bind-address="$bind" bind-port=$((sport + 1)) \
      sync=false async=false
}

# gst_send_wb RAW PORT SRC_PORT SSRC SEQ0 BANDMODE: 16 kHz speech through
# voamrwbenc, one AMR-WB frame per packet (payload type 98) to 127.0.0.1,
# rtpbin with RTCP on PORT+1 from SRC_PORT+1.
gst_send_wb() {
  gst-launch-1.0 -q rtpbin name=rb \
    filesrc location="$1" ! rawaudioparse format=pcm pcm-format=s16le sample-rate=16000 num-channels=1 \
    ! voamrwbenc band-mode="$6" ! rtpamrpay pt=98 ssrc="$4" seqnum-offset="$5" ! rb.send_rtp_sink_0 \
    rb.send_rtp_src_0 ! udpsink host=127.0.0.1 port="$2" bind-port="$3" \
    rb.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=$(($2 + 1)) bind-port=$(($3 + 1)) sync=false async=false
}

# ff_send RAW URL_HOST PORT SRC_PORT SSRC SEQ0 BITRATE [ARGS...]
ff_send() {
  local raw=$1 host=$2 port=$3 sport=$4 ssrc=$5 seq=$6 rate=$7; shift 7
  ffmpeg -hide_banner -loglevel error -nostdin -re -f s16le -ar 8000 -ac 1 -i "$raw" \
    -c:a libopencore_amrnb -b:a "$rate" "$@" \
    -f rtp -payload_type 97 -ssrc "$ssrc" -seq "$seq" "rtp://$host:$port?localport=$sport" >/dev/null
}

make_gst_amrnb_oa() {
  on_lo gst_amrnb_oa.pcap "5004 5005" "" \
    gst_send "$(clip speech_en_us)" 127.0.0.1 5004 40000 0x1a2b3c4d 65500 1000
}

make_ffmpeg_amrnb_dtx() {
  on_lo ffmpeg_amrnb_dtx.pcap "6000 6001" "" \
    ff_send "$(clip speech_en_gb)" 127.0.0.1 6000 41000 0x22334455 100 10200 -dtx 1 -max_delay 100000
}

make_ffmpeg_amrnb_large() {
  on_lo ffmpeg_amrnb_large.pcap "6010 6011" "" \
    ff_send "$(clip speech_en_scot)" 127.0.0.1 6010 41010 0x33445566 4000 7400
}

# Deterministic loss, duplicates and late packets: GStreamer sends to the
# relay on :7000, the relay forwards to :5006 from :40200; only its output is
# recorded. Arrival indices (from 0): dropped 20,21,22,120; sent twice 40,150;
# held back behind the next three 70,84. Sequence numbers start at 65450, so
# the wrap falls right after index 85, inside the reordering of index 84.
# The relay delays every send by 0-30 ms (jitter) without changing that order.
make_gst_amrnb_impaired() {
  sink 9 5006
  "$py" relay.py impair 7000 40200 5006 20,21,22,120 40,150 70,84 7 &
  start_capture gst_amrnb_impaired.pcap tcpdump -i lo udp port 5006
  gst_send "$(clip speech_en_female)" 127.0.0.1 7000 40100 0x0badcafe 65450 0
  stop_capture
}

# Random loss and duplicates made by GStreamer's netsim (counts read back).
make_gst_amrnb_netsim() {
  gst_net="netsim drop-probability=0.05 duplicate-probability=0.03" \
    on_lo gst_amrnb_netsim.pcap "5008 5009" "" gst_send "$(clip speech_en_caribbean)" 127.0.0.1 5008 40110 0x5e7e5e7e 1 0
}

make_gst_amrnb_ipv6() {
  on_lo gst_amrnb_ipv6.pcap "-6 5004 5005" "" \
    gst_send "$(clip speech_en_us)" ::1 5004 40000 0x66aa66aa 7 123456 MR122
}

# Linux cooked captures: tcpdump -i any -y LINUX_SLL and -y LINUX_SLL2.
make_gst_amrnb_sll() {
  on_lo gst_amrnb_sll.pcap "5004 5005" "-i any -y LINUX_SLL udp port 5004 or udp port 5005" \
    gst_send "$(clip speech_en_gb)" 127.0.0.1 5004 40000 0x511511 300 0 MR67
}
make_gst_amrnb_sll2() {
  on_lo gst_amrnb_sll2.pcap "5004 5005" "-i any -y LINUX_SLL2 udp port 5004 or udp port 5005" \
    gst_send "$(clip speech_en_scot)" 127.0.0.1 5004 40000 0x5112 600 0 MR59
}

# Packets cut by the snapshot length.
make_gst_amrnb_snaplen60() {
  on_lo gst_amrnb_snaplen60.pcap "5004 5005" "-i lo -s 60 udp" \
    gst_send "$(clip speech_en_us)" 127.0.0.1 5004 40000 0x5a5a0060 0 0 MR122
}

# Two calls (both directions of one, one direction of the other), their RTCP,
# a DNS query and a SIP-like OPTIONS text, recorded by dumpcap as pcapng.
make_two_calls() {
  sink 9 5010 5011 5020 5021 6020 6021 5061
  start_capture two_calls.pcapng dumpcap -f udp
  local a b c pids=()
  a=$(clip speech_en_us) b=$(clip speech_en_female) c=$(clip speech_en_caribbean)
  gst_send "$a" 127.0.0.1 5010 40300 0xa0000001 1000 0 MR795 & pids+=($!)
  gst_send "$b" 127.0.0.1 5020 40310 0xa0000002 2000 0 MR122 & pids+=($!)
  ff_send "$c" 127.0.0.1 6020 41020 0x0b000001 3000 12200 -max_delay 40000 & pids+=($!)
  sleep 1
  "$py" relay.py chatter 53 5060
  wait "${pids[@]}"
  stop_capture
}

# No RTP at all: DNS and SIP-like text only.
make_no_rtp() {
  sink 3 5061
  start_capture no_rtp.pcap tcpdump -i lo udp
  "$py" relay.py chatter 53 5060
  sleep 0.3
  "$py" relay.py chatter 5353 5062
  stop_capture
}

# AMR-WB from both senders: GStreamer voamrwbenc + rtpamrpay (one frame per
# packet), ffmpeg libvo_amrwbenc (several per packet).
make_gst_amrwb() {
  sink 8 5040 5041
  start_capture gst_amrwb.pcap tcpdump -i lo udp
  gst_send_wb "$(clip_wb speech_en_gb)" 5040 40500 0x77b00001 10 MR1265
  stop_capture
}
make_ffmpeg_amrwb() {
  sink 8 6040 6041
  start_capture ffmpeg_amrwb.pcap tcpdump -i lo udp
  ffmpeg -hide_banner -loglevel error -nostdin -re -f s16le -ar 16000 -ac 1 -i "$(clip_wb speech_en_us)" \
    -c:a libvo_amrwbenc -b:a 23850 -f rtp -payload_type 98 -ssrc 0x77f00001 -seq 20 -max_delay 60000 \
    "rtp://127.0.0.1:6040?localport=41040" >/dev/null
  stop_capture
}

# AMR-WB with DTX, several frames per packet, loss and jitter, from the 16 kHz
# speech. GStreamer's voamrwbenc has no DTX (and its band-mode names are one
# off from MR1425 on: MR1425 gives 12.65, MR1825 15.85, MRDTX 23.85), so the
# GStreamer DTX sender takes the frames of a storage file that ffmpeg's
# libvo_amrwbenc wrote with -dtx 1 and payloads them in 2, 3 and 4 frames.
ff_awb_dtx() {  # ff_awb_dtx RAW BITRATE: an AMR-WB storage file with DTX
  ffmpeg -hide_banner -loglevel error -nostdin -y -f s16le -ar 16000 -ac 1 -i "$1" \
    -c:a libvo_amrwbenc -b:a "$2" -dtx 1 -f amr "$tmp/dtx.awb"
  echo "$tmp/dtx.awb"
}
make_gst_amrwb_dtx() {
  on_lo gst_amrwb_dtx.pcap "5042 5043" "" \
    "$py" gst_multiframe.py "$(ff_awb_dtx "$(clip_wb16 speech_wb_en_female)" 12650)" 127.0.0.1 5042 40520 \
      0x77b00002 65530 -
}
# One 15.85 frame per packet (band-mode MR1825) through relay.py impair:
# arrivals 30, 31 and 100 dropped, 60 sent twice, 80 and 150 sent after the
# next three, 0-30 ms jitter.
make_gst_amrwb_impaired() {
  sink 9 5046
  "$py" relay.py impair 7040 40540 5046 30,31,100 60 80,150 7 &
  start_capture gst_amrwb_impaired.pcap tcpdump -i lo udp port 5046
  gst_send_wb "$(clip_wb16 speech_wb_en_gb)" 7040 40530 0x77b00003 1000 MR1825
  stop_capture
}
make_ffmpeg_amrwb_dtx() {
  on_lo ffmpeg_amrwb_dtx.pcap "6042 6043" "" \
    ffmpeg -hide_banner -loglevel error -nostdin -re -f s16le -ar 16000 -ac 1 -i "$(clip_wb16 speech_wb_en_us)" \
      -c:a libvo_amrwbenc -b:a 8850 -dtx 1 -f rtp -payload_type 98 -ssrc 0x77f00002 -seq 300 -max_delay 100000 \
      "rtp://127.0.0.1:6042?localport=41042" >/dev/null
}

# IPv4 fragments: ffmpeg's 35-frame 12.2 packets (1133 octets of RTP) sent
# from one network namespace to another over a veth pair whose MTU is 576,
# so the sending kernel fragments every one; recorded on the receiving end.
make_ffmpeg_amrnb_fragments() {
  local a=jpfa$$ b=jpfb$$
  mtu=576 netns_pair "$a" "$b"
  ip netns exec "$b" "$py" relay.py sink 10 6050 6051 &
  rm -f ffmpeg_amrnb_fragments.pcap
  ip netns exec "$b" tcpdump -Z root -U -i vb$$ -w ffmpeg_amrnb_fragments.pcap udp or '(ip[6:2] & 0x1fff != 0)' >/dev/null 2>&1 &
  cap_pid=$!
  sleep 1.5
  ip netns exec "$a" ffmpeg -hide_banner -loglevel error -nostdin -re -f s16le -ar 8000 -ac 1 \
    -i "$(clip speech_en_female)" -c:a libopencore_amrnb -b:a 12200 \
    -f rtp -payload_type 97 -ssrc 0x0f0f0f0f -seq 500 "rtp://10.9.0.2:6050?localport=41050" >/dev/null
  stop_capture
  ip netns del "$a"; ip netns del "$b"
}

# netns_pair A B: two network namespaces joined by a veth pair (10.9.0.1 in A,
# 10.9.0.2 in B, MTU $mtu, default 1500), va$$ in A and vb$$ in B.
mtu=1500
netns_pair() {
  ip netns add "$1"; ip netns add "$2"
  ip link add va$$ netns "$1" type veth peer name vb$$ netns "$2"
  ip -n "$1" addr add 10.9.0.1/24 dev va$$; ip -n "$2" addr add 10.9.0.2/24 dev vb$$
  ip -n "$1" link set va$$ mtu "$mtu" up; ip -n "$2" link set vb$$ mtu "$mtu" up
  ip -n "$1" link set lo up; ip -n "$2" link set lo up
}

# One call both ways between two hosts: GStreamer (MR122) 10.9.0.1:40000 ->
# 10.9.0.2:5004 and ffmpeg (10.2, DTX, 3 frames per packet) 10.9.0.2:41000 ->
# 10.9.0.1:6000, each with RTCP, recorded on 10.9.0.2's interface.
make_call_both_ways() {
  local a=jpca$$ b=jpcb$$ pids=() ra rb
  netns_pair "$a" "$b"
  ip netns exec "$a" "$py" relay.py sink 10 6000 6001 &
  ip netns exec "$b" "$py" relay.py sink 10 5004 5005 &
  rm -f call_both_ways.pcap
  ip netns exec "$b" tcpdump -Z root -U -i vb$$ -w call_both_ways.pcap udp >/dev/null 2>&1 &
  cap_pid=$!
  sleep 1.5
  ra=$(clip speech_en_us) rb=$(clip speech_en_female)
  ip netns exec "$a" bash -c "$(declare -f gst_send); gst_net=; gst_send $ra 10.9.0.2 5004 40000 0x0a0a0001 100 0 MR122" &
  pids+=($!)
  ip netns exec "$b" bash -c "$(declare -f ff_send); ff_send $rb 10.9.0.1 6000 41000 0x0b0b0002 200 10200 -dtx 1 -max_delay 60000" & pids+=($!)
  wait "${pids[@]}"
  stop_capture
  ip netns del "$a"; ip netns del "$b"
}

# Nanosecond time stamps in a classic pcap file.
make_gst_amrnb_nanosecond() {
  on_lo gst_amrnb_nanosecond.pcap "5004 5005" "-i lo --time-stamp-precision=nano udp" \
    gst_send "$(clip speech_en_caribbean)" 127.0.0.1 5004 40000 0x0000a5a5 42 0 MR102
}

# Several frames per packet from GStreamer: gst_multiframe.py feeds rtpamrpay
# buffers of 2, 3 and 4 frames in turn through an appsrc.
make_gst_amrnb_multiframe() {
  on_lo gst_amrnb_multiframe.pcap "5070 5071" "" \
    "$py" gst_multiframe.py "$(clip speech_en_scot)" 127.0.0.1 5070 40700 0x3f3f0003 30000 MR74
}

# 4.75 kbit/s, one frame per packet: 14-octet payloads, the one shape that also
# reads as a single bandwidth-efficient 4.75 frame (CMR 15, F 0, FT 0, Q 0).
make_gst_amrnb_mr475() {
  on_lo gst_amrnb_mr475.pcap "5080 5081" "" \
    gst_send "$(clip speech_en_us)" 127.0.0.1 5080 40800 0x04750475 0 0 MR475
}

# Two interfaces in one pcapng file (dumpcap -i lo -i any): Ethernet and Linux
# cooked frames, every packet once on each.
make_two_interfaces() {
  sink 8 5090 5091
  local filter="udp port 5090 or udp port 5091"
  rm -f two_interfaces.pcapng
  dumpcap -q -i lo -f "$filter" -i any -f "$filter" -w two_interfaces.pcapng >/dev/null 2>&1 &
  cap_pid=$!
  sleep 1.5
  gst_send "$(clip speech_en_gb)" 127.0.0.1 5090 40900 0x2f2f2f2f 0 0 MR795
  stop_capture
}

# One stream (SSRC 0xf1000001, :48000 -> :5400) that changes codec mid-call:
# 3 s of AMR-NB 12.2 (PT 97), then the same sender socket and SSRC carry 3 s
# of AMR-WB 12.65 (PT 98).
make_gst_codec_switch() {
  local nb wb
  nb=$(clip speech_en_us) wb=$(clip_wb16 speech_wb_en_gb)
  head -c 48000 "$nb" > "$tmp/switch_nb.raw"; head -c 96000 "$wb" > "$tmp/switch_wb.raw"
  sink 12 5400 5401
  start_capture gst_codec_switch.pcap tcpdump -i lo udp portrange 5400-5401
  gst_send "$tmp/switch_nb.raw" 127.0.0.1 5400 48000 0xf1000001 100 0 MR122
  gst_send_wb "$tmp/switch_wb.raw" 5400 48000 0xf1000001 250 MR1425
  stop_capture
}

all=(gst_amrnb_oa ffmpeg_amrnb_dtx ffmpeg_amrnb_large gst_amrnb_impaired gst_amrnb_netsim gst_amrnb_ipv6
     gst_amrnb_sll gst_amrnb_sll2 gst_amrnb_snaplen60 two_calls no_rtp gst_amrwb ffmpeg_amrwb
     ffmpeg_amrnb_fragments gst_amrnb_nanosecond gst_amrnb_multiframe
     gst_amrnb_mr475 two_interfaces call_both_ways gst_amrwb_dtx gst_amrwb_impaired ffmpeg_amrwb_dtx
     gst_codec_switch)
for name in "${@:-${all[@]}}"; do
  echo "== $name"
  "make_$name"
done
wait
chmod a+r ./*.pcap ./*.pcapng
