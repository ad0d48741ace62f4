#!/usr/bin/env python3
"""One end of a call built from GStreamer's elements: the pipeline described by the arguments,
as gst-launch-1.0 takes it, run until stopped or an element fails.

A line "rate N" on standard input lets N pictures a second through the element named "rate" (a
videorate), so the end can follow a picture rate that changes as it runs; a line "key" has the
element named "encoder" make its next picture a key frame, as a receiver that missed the first
one asks. Every 500 ms a line "shown N" tells how many pictures have reached the element named
"shown" (the video sink)."""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402


def main():
    Gst.init(None)
    pipeline = Gst.parse_launchv(sys.argv[1:])
    loop = GLib.MainLoop()
    shown = [0]
    failed = [False]

    def count(_pad, _info):
        shown[0] += 1
        return Gst.PadProbeReturn.OK

    pipeline.get_by_name("shown").get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, count)
    rate = pipeline.get_by_name("rate")
    encoder = pipeline.get_by_name("encoder")

    def command(_source, _condition):
        words = sys.stdin.readline().split()
        if not words:
            loop.quit()
            return False
        if len(words) == 2 and words[0] == "rate":
            rate.set_property("max-rate", int(words[1]))
        elif words == ["key"]:
            request = Gst.Structure.new_from_string("GstForceKeyUnit, all-headers=(boolean)true")
            encoder.get_static_pad("sink").send_event(Gst.Event.new_custom(Gst.EventType.CUSTOM_DOWNSTREAM, request))
        return True

    def report():
        print("shown", shown[0], flush=True)
        return True

    def message(_bus, text):
        if text.type == Gst.MessageType.ERROR:
            error, detail = text.parse_error()
            print("error", error.message, detail, flush=True)
            failed[0] = True
            loop.quit()

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    GLib.timeout_add(500, report)
    bus = pipeline.get_bus()
    bus.add_signal_watch()
    bus.connect("message", message)
    pipeline.set_state(Gst.State.PLAYING)
    loop.run()
    pipeline.set_state(Gst.State.NULL)
    sys.exit(1 if failed[0] else 0)


if __name__ == "__main__":
    main()
