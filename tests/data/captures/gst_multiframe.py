"""GStreamer sender of several AMR-NB frames per RTP packet: amrnbenc's frames
are collected from an appsink, then fed to rtpamrpay through an appsrc in
buffers of 2, 3 and 4 frames in turn (time stamps kept), rtpbin adding RTCP.

Usage: python3 gst_multiframe.py RAW_8KHZ_S16LE HOST PORT SRC_PORT SSRC SEQ0 BANDMODE
Needs python3-gi, gir1.2-gstreamer-1.0, gir1.2-gst-plugins-base-1.0 and the
GStreamer plugins of make_captures.sh.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstApp", "1.0")
from gi.repository import Gst  # noqa: E402


def encoded_frames(raw, mode):
    pipe = Gst.parse_launch(
        f"filesrc location={raw} ! rawaudioparse format=pcm pcm-format=s16le sample-rate=8000 "
        f"num-channels=1 ! amrnbenc band-mode={mode} ! appsink name=out sync=false")
    sink = pipe.get_by_name("out")
    pipe.set_state(Gst.State.PLAYING)
    frames = []
    while True:
        sample = sink.emit("pull-sample")
        if sample is None:
            break
        buf = sample.get_buffer()
        frames.append((buf.pts, buf.extract_dup(0, buf.get_size())))
    pipe.set_state(Gst.State.NULL)
    return frames


def send(frames, host, port, sport, ssrc, seq):
    pipe = Gst.parse_launch(
        "rtpbin name=rb appsrc name=src format=time caps=audio/AMR,rate=8000,channels=1 "
        f"! rtpamrpay pt=97 ssrc={ssrc} seqnum-offset={seq} timestamp-offset=0 ! rb.send_rtp_sink_0 "
        f"rb.send_rtp_src_0 ! udpsink host={host} port={port} bind-port={sport} "
        f"rb.send_rtcp_src_0 ! udpsink host={host} port={port + 1} bind-port={sport + 1} sync=false async=false")
    src = pipe.get_by_name("src")
    pipe.set_state(Gst.State.PLAYING)
    i, k = 0, 0
    while i < len(frames):
        group = frames[i:i + (2, 3, 4)[k % 3]]
        k += 1
        buf = Gst.Buffer.new_wrapped(b"".join(data for _, data in group))
        buf.pts = group[0][0]
        buf.duration = 20 * Gst.MSECOND * len(group)
        src.emit("push-buffer", buf)
        i += len(group)
    src.emit("end-of-stream")
    bus = pipe.get_bus()
    bus.timed_pop_filtered(Gst.CLOCK_TIME_NONE, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipe.set_state(Gst.State.NULL)


def main():
    raw, host, port, sport, ssrc, seq, mode = sys.argv[1:8]
    Gst.init(None)
    send(encoded_frames(raw, mode), host, int(port), int(sport), ssrc, int(seq))


if __name__ == "__main__":
    main()
