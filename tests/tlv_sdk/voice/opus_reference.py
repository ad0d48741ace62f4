#!/usr/bin/python3
"""Independent Opus RTP sender and receiver for the interop tests, over GStreamer's elements.

  opus_reference.py send RAW_IN PACKETS_OUT
      48 kHz mono S16LE samples -> opusenc (20 ms) -> rtpopuspay (payload type 111) -> RTP packets;
      prints the packet count
  opus_reference.py receive PACKETS_IN RAW_OUT
      RTP packets -> rtpopusdepay -> opusdec -> 48 kHz mono S16LE samples; prints the sample count

Packet files hold each packet as a 2-byte big-endian length followed by its bytes.
"""
import struct
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

BLOCK_NS = Gst.SECOND // 100  # 10 ms
RAW_CAPS = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved"
RTP_CAPS = "application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=111"


def run(description, inputs, caps, block_ns):
    pipeline = Gst.parse_launch(description)
    source = pipeline.get_by_name("in")
    sink = pipeline.get_by_name("out")
    source.set_property("caps", Gst.Caps.from_string(caps))
    pipeline.set_state(Gst.State.PLAYING)
    for index, data in enumerate(inputs):
        buf = Gst.Buffer.new_wrapped(data)
        buf.pts = index * block_ns
        buf.duration = block_ns
        source.emit("push-buffer", buf)
    source.emit("end-of-stream")
    outputs = []
    while True:
        sample = sink.emit("pull-sample")
        if sample is None:
            break
        buf = sample.get_buffer()
        ok, info = buf.map(Gst.MapFlags.READ)
        outputs.append(bytes(info.data))
        buf.unmap(info)
    error = pipeline.get_bus().pop_filtered(Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if error is not None:
        raise RuntimeError(error.parse_error()[0].message)
    return outputs


def read_packets(path):
    with open(path, "rb") as f:
        data = f.read()
    packets = []
    position = 0
    while position + 2 <= len(data):
        (length,) = struct.unpack(">H", data[position:position + 2])
        packets.append(data[position + 2:position + 2 + length])
        position += 2 + length
    return packets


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
