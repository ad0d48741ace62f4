#!/usr/bin/env python3
"""Writes the engine's test sound: a short two-note chime, 16-bit mono PCM WAV."""
import math
import struct
import sys
import wave

RATE = 48000
NOTES = ((659.25, 0.35), (880.0, 0.65))  # E5 then A5, seconds each


def samples():
    for frequency, seconds in NOTES:
        count = int(RATE * seconds)
        for i in range(count):
            # A quick attack and an exponential decay, so no note starts or ends with a click.
            envelope = min(1.0, i / (0.01 * RATE)) * math.exp(-4.0 * i / count) * (1 - i / count)
            yield int(0.5 * 32767 * envelope * math.sin(2 * math.pi * frequency * i / RATE))


def main(path):
    with wave.open(path, "wb") as sound:
        sound.setnchannels(1)
        sound.setsampwidth(2)
        sound.setframerate(RATE)
        sound.writeframes(b"".join(struct.pack("<h", value) for value in samples()))


if __name__ == "__main__":
    main(sys.argv[1])
