#!/usr/bin/env python3
"""Writes the call sounds beside the program, 16-bit mono PCM WAV, each one period of a loop:
incoming_call.wav rings twice then rests, outgoing_call.wav (heard while the callee's side
rings) sounds once then rests."""
import math
import os
import struct
import sys
import wave

RATE = 48000
# (frequencies, seconds) in turn; no frequencies is a rest.
SOUNDS = {
    "incoming_call.wav": (((440.0, 480.0), 0.4), ((), 0.2), ((440.0, 480.0), 0.4), ((), 2.0)),
    "outgoing_call.wav": (((425.0,), 1.0), ((), 3.0)),
}
EDGE = 0.01  # seconds of fade in and out, so no tone starts or ends with a click


def samples(parts):
    for frequencies, seconds in parts:
        count = int(RATE * seconds)
        for i in range(count):
            if not frequencies:
                yield 0
                continue
            envelope = min(1.0, i / (EDGE * RATE), (count - i) / (EDGE * RATE))
            value = sum(math.sin(2 * math.pi * f * i / RATE) for f in frequencies) / len(frequencies)
            yield int(0.4 * 32767 * envelope * value)


def main(directory):
    for name, parts in SOUNDS.items():
        with wave.open(os.path.join(directory, name), "wb") as sound:
            sound.setnchannels(1)
            sound.setsampwidth(2)
            sound.setframerate(RATE)
            sound.writeframes(b"".join(struct.pack("<h", value) for value in samples(parts)))


if __name__ == "__main__":
    main(sys.argv[1])
