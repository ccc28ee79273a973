#!/usr/bin/env python3
"""Writes assets/sounds/alarm.wav: the console's alarm tone.

Two short alternating tones (880 Hz / 660 Hz), 16-bit mono at 22.05 kHz,
with soft edges so the loop does not click. The console loops it until the
operator acknowledges the alarm. Run again after changing the tone:

    python3 scripts/make_alarm_wav.py
"""
import math
import os
import struct
import wave

RATE = 22050
TONES = [(880.0, 0.18), (0.0, 0.04), (660.0, 0.18), (0.0, 0.30)]
VOLUME = 0.5
FADE = 0.01  # seconds of fade in/out per tone


def samples():
    for freq, seconds in TONES:
        n = int(RATE * seconds)
        fade = int(RATE * FADE)
        for i in range(n):
            if freq == 0.0:
                yield 0
                continue
            edge = min(1.0, i / fade, (n - 1 - i) / fade)
            yield int(32767 * VOLUME * edge * math.sin(2 * math.pi * freq * i / RATE))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "assets", "sounds", "alarm.wav")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples()))
    print(out)


if __name__ == "__main__":
    main()
