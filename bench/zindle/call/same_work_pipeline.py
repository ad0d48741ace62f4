#!/usr/bin/env python3
"""One end of a call built from GStreamer's elements: the pipeline described by the arguments,
as gst-launch-1.0 takes it, run until stopped or an element fails.

A line "rate NAME N" on standard input lets N pictures a second through the videorate named NAME,
so the end can follow picture rates that change as it runs (what it sends, what it shows); a line
"key" has the element named "encoder" make its next picture a key frame, as a receiver that missed
the first one asks. Every 500 ms a line "shown N sent M" tells how many pictures have reached the
element named "shown" (the video sink) and the one named "encoder"."""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402


def main():
    Gst.init(None)
    pipeline = Gst.parse_launchv(sys.argv[1:])
    loop = GLib.MainLoop()
    counts = {"shown": 0, "encoder": 0}
    failed = [False]

    def counter(name):
        def count(_pad, _info):
            counts[name] += 1
            return Gst.PadProbeReturn.OK

        return count

    for name in counts:
        pipeline.get_by_name(name).get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, counter(name))
    encoder = pipeline.get_by_name("encoder")

    def command(_source, _condition):
        words = sys.stdin.readline().split()
        if not words:
            loop.quit()
            return False
        if len(words) == 3 and words[0] == "rate":
            pipeline.get_by_name(words[1]).set_property("max-rate", int(words[2]))
        elif words == ["key"]:
            request = Gst.Structure.new_from_string("GstForceKeyUnit, all-headers=(boolean)true")
            encoder.get_static_pad("sink").send_event(Gst.Event.new_custom(Gst.EventType.CUSTOM_DOWNSTREAM, request))
        return True

    def report():
        print("shown", counts["shown"], "sent", counts["encoder"], flush=True)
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
