"""Shared pieces of the GStreamer reference scripts: a pipeline fed through an appsrc named "in"
and drained from an appsink named "out", and the packet files the engine's tests write (each
packet as a 2-byte big-endian length followed by its bytes)."""
import struct

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def run(description, inputs, caps, block_ns, prepare=None):
    """Pushes inputs (one buffer each, block_ns apart) through the pipeline; returns its outputs.
    prepare, when given, is called with the pipeline before it starts."""
    pipeline = Gst.parse_launch(description)
    if prepare is not None:
        prepare(pipeline)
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
