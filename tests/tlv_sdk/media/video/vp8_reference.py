#!/usr/bin/python3
"""Independent VP8 RTP sender and receiver for the interop tests, over GStreamer's elements.

  vp8_reference.py send WIDTH HEIGHT RAW_IN PACKETS_OUT [7|15 [EXTENSIONS [FIRST_SEQNUM]]]
      raw I420 pictures -> vp8enc -> rtpvp8pay -> RTP packets, with picture ids of 7 or 15
      (the default) bits that start a few pictures before they wrap; EXTENSIONS adds RTP header
      extensions, e.g. "twcc:1,mid:3" (NAME:ID, names below; an ID above 14 makes the payloader
      write the two-byte form; "-" for none); FIRST_SEQNUM is the first packet's sequence number
      (random by default)
  vp8_reference.py receive WIDTH HEIGHT PACKETS_IN RAW_OUT
      RTP packets -> rtpvp8depay -> vp8dec -> raw I420 pictures; prints the picture count
  vp8_reference.py receive-red WIDTH HEIGHT PACKETS_IN RAW_OUT
      as receive, for VP8 in RED (payload type 116) with FEC blocks (117) beside it:
      rtpreddec -> rtpptdemux keeps payload type 100 -> rtpvp8depay -> vp8dec

Packet files hold each packet as a 2-byte big-endian length followed by its bytes; raw files
hold tightly packed I420 pictures.
"""
import os
import struct
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtp", "1.0")
from gi.repository import Gst, GstRtp  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../support"))
from gst_packets import read_packets, run  # noqa: E402

FRAME_NS = Gst.SECOND // 30

EXTENSION_URIS = {
    "twcc": "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
    "mid": "urn:ietf:params:rtp-hdrext:sdes:mid",
}


def extension_adder(spec):
    """A pipeline preparer that gives the payloader named "pay" the extensions of spec."""
    def add(pipeline):
        payloader = pipeline.get_by_name("pay")
        for item in spec.split(","):
            name, ext_id = item.split(":")
            extension = GstRtp.RTPHeaderExtension.create_from_uri(EXTENSION_URIS[name])
            if extension is None:
                raise RuntimeError("no GStreamer header extension for " + name)
            extension.set_id(int(ext_id))
            if name == "mid":
                extension.set_property("mid", "video")
            payloader.emit("add-extension", extension)
    return add


def send(width, height, raw_in, packets_out, id_bits="15", extensions="-", first_seqnum=None):
    if id_bits not in ("7", "15"):
        raise RuntimeError("picture ids of 7 or 15 bits, not %s" % id_bits)
    first_id = (1 << int(id_bits)) - 8
    size = width * height * 3 // 2
    with open(raw_in, "rb") as f:
        raw = f.read()
    pictures = [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]
    seqnum = "" if first_seqnum is None else " seqnum-offset=%d" % int(first_seqnum)
    packets = run("appsrc name=in format=time ! vp8enc deadline=1 target-bitrate=1500000 keyframe-max-dist=9999 "
                  "end-usage=cbr cpu-used=8 ! rtpvp8pay name=pay picture-id-mode=%s-bit picture-id-offset=%d "
                  "mtu=1200%s ! appsink name=out sync=false" % (id_bits, first_id, seqnum),
                  pictures, "video/x-raw,format=I420,width=%d,height=%d,framerate=30/1" % (width, height), FRAME_NS,
                  extension_adder(extensions) if extensions != "-" else None)
    with open(packets_out, "wb") as f:
        for packet in packets:
            f.write(struct.pack(">H", len(packet)) + packet)
    print(len(packets))


RED_PAYLOAD_TYPE = 116
FEC_PAYLOAD_TYPE = 117


def receive(width, height, packets_in, raw_out, red=False):
    unwrap = ""
    payload_type = 100
    if red:
        unwrap = ("rtpreddec pt=%d ! rtpptdemux name=demux ignored-payload-types=<%d> demux.src_100 ! "
                  % (RED_PAYLOAD_TYPE, FEC_PAYLOAD_TYPE))
        payload_type = RED_PAYLOAD_TYPE
    pictures = run("appsrc name=in format=time ! " + unwrap + "rtpvp8depay ! vp8dec ! video/x-raw,format=I420 ! "
                   "appsink name=out sync=false",
                   read_packets(packets_in),
                   "application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=%d" % payload_type,
                   FRAME_NS)
    size = width * height * 3 // 2
    with open(raw_out, "wb") as f:
        for picture in pictures:
            if len(picture) != size:
                raise RuntimeError("picture of %d bytes, expected %d" % (len(picture), size))
            f.write(picture)
    print(len(pictures))


def main(argv):
    Gst.init(None)
    if len(argv) in (6, 7, 8, 9) and argv[1] == "send":
        send(int(argv[2]), int(argv[3]), *argv[4:])
        return 0
    receivers = {"receive": receive, "receive-red": lambda *args: receive(*args, red=True)}
    if len(argv) == 6 and argv[1] in receivers:
        receivers[argv[1]](int(argv[2]), int(argv[3]), argv[4], argv[5])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
