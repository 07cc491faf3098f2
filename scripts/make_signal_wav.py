#!/usr/bin/env python3
"""Writes the program's signal sound: two short sine tones (880 Hz, then
1320 Hz), 8 kHz, 8-bit mono PCM, with soft edges. Run once; the output is
committed as resources/sounds/SIGNAL.wav."""
import math
import struct
import sys

RATE = 8000


def tone(freq, seconds):
    n = int(RATE * seconds)
    fade = int(RATE * 0.01)
    out = bytearray()
    for i in range(n):
        gain = min(1.0, i / fade, (n - 1 - i) / fade)
        out.append(128 + int(90 * gain * math.sin(2 * math.pi * freq * i / RATE)))
    return out


def main(path):
    data = tone(880, 0.09) + bytes([128]) * int(RATE * 0.03) + tone(1320, 0.12)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE, 1, 8)
    with open(path, "wb") as f:
        f.write(header + fmt + b"data" + struct.pack("<I", len(data)) + data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/sounds/SIGNAL.wav")
