"""GStreamer sender of several AMR frames per RTP packet: amrnbenc's frames
(or, for a storage file, amrparse's) are collected from an appsink, then fed
to rtpamrpay through an appsrc in buffers of 2, 3 and 4 frames in turn (time
stamps kept), rtpbin adding RTCP.

Usage: python3 gst_multiframe.py RAW_8KHZ_S16LE HOST PORT SRC_PORT SSRC SEQ0 BANDMODE
       python3 gst_multiframe.py STORAGE_FILE.awb HOST PORT SRC_PORT SSRC SEQ0 -
The second form sends the frames of an AMR-WB storage file (#!AMR-WB), such
as one another encoder wrote with DTX, with payload type 98. rtpamrpay refuses
NO_DATA frames ("received AMR frame with size <= 0"), so those are not sent,
as a DTX sender sends nothing between its SIDs; a packet holds consecutive
frames only, so a SID goes alone.
Needs python3-gi, gir1.2-gstreamer-1.0, gir1.2-gst-plugins-base-1.0 and the
GStreamer plugins of make_captures.sh.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstApp", "1.0")
from gi.repository import Gst  # noqa: E402


def encoded_frames(source, mode):
    if source.endswith(".awb"):
        pipe = Gst.parse_launch(f"filesrc location={source} ! amrparse ! appsink name=out sync=false")
    else:
        pipe = Gst.parse_launch(
            f"filesrc location={source} ! rawaudioparse format=pcm pcm-format=s16le sample-rate=8000 "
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
    return [(pts, data) for pts, data in frames if len(data) > 1]  # NO_DATA is a ToC octet alone


def send(frames, host, port, sport, ssrc, seq, wb):
    caps, pt = ("audio/AMR-WB,rate=16000", 98) if wb else ("audio/AMR,rate=8000", 97)
    # Time stamps from the frames' own times: counting the samples sent
    # (rtpamrpay's default) would close the gaps a DTX pause leaves.
    perfect = "perfect-rtptime=false " if wb else ""
    pipe = Gst.parse_launch(
        f"rtpbin name=rb appsrc name=src format=time caps={caps},channels=1 "
        f"! rtpamrpay pt={pt} {perfect}ssrc={ssrc} seqnum-offset={seq} timestamp-offset=0 ! rb.send_rtp_sink_0 "
        f"rb.send_rtp_src_0 ! udpsink host={host} port={port} bind-port={sport} "
        f"rb.send_rtcp_src_0 ! udpsink host={host} port={port + 1} bind-port={sport + 1} sync=false async=false")
    src = pipe.get_by_name("src")
    pipe.set_state(Gst.State.PLAYING)
    i, k = 0, 0
    while i < len(frames):
        group = frames[i:i + 1]
        while len(group) < (2, 3, 4)[k % 3] and i + len(group) < len(frames) \
                and frames[i + len(group)][0] == group[-1][0] + 20 * Gst.MSECOND:
            group.append(frames[i + len(group)])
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
    send(encoded_frames(raw, mode), host, int(port), int(sport), ssrc, int(seq), raw.endswith(".awb"))


if __name__ == "__main__":
    main()
