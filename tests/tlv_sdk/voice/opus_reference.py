#!/usr/bin/python3
"""Independent Opus RTP sender and receiver for the interop tests, over GStreamer's elements.

  opus_reference.py send RAW_IN PACKETS_OUT
      48 kHz mono S16LE samples -> opusenc (20 ms) -> rtpopuspay (payload type 111) -> RTP packets;
      prints the packet count
  opus_reference.py receive PACKETS_IN RAW_OUT
      RTP packets -> rtpopusdepay -> opusdec -> 48 kHz mono S16LE samples; prints the sample count

Packet files hold each packet as a 2-byte big-endian length followed by its bytes.
"""
import os
import struct
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
from gst_packets import read_packets, run  # noqa: E402

BLOCK_NS = Gst.SECOND // 100  # 10 ms
RAW_CAPS = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved"
RTP_CAPS = "application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=111"




def send(raw_in, packets_out):
    with open(raw_in, "rb") as f:
        raw = f.read()
    block = 960  # bytes in 10 ms
    blocks = [raw[i:i + block] for i in range(0, len(raw) - block + 1, block)]
    packets = run("appsrc name=in format=time ! opusenc frame-size=20 bitrate=64000 ! rtpopuspay pt=111 ! "
                  "appsink name=out sync=false", blocks, RAW_CAPS, BLOCK_NS)
    with open(packets_out, "wb") as f:
        for packet in packets:
            f.write(struct.pack(">H", len(packet)) + packet)
    print(len(packets))


def receive(packets_in, raw_out):
    blocks = run("appsrc name=in format=time ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
                 + RAW_CAPS + " ! appsink name=out sync=false",
                 read_packets(packets_in), RTP_CAPS, 2 * BLOCK_NS)
    raw = b"".join(blocks)
    with open(raw_out, "wb") as f:
        f.write(raw)
    print(len(raw) // 2)


def main():
    Gst.init(None)
    command, source, target = sys.argv[1:4]
    if command == "send":
        send(source, target)
    elif command == "receive":
        receive(source, target)
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
