#!/usr/bin/env python3
"""Builds the sample 3D screen asset package used by the demo and the tests.

The package is what an integrator uploads to the host: a background picture,
one picture per component and a scene.json that places them. The pictures are
plain PNGs drawn here, so the package is reproducible byte for byte.

    python3 scripts/make_screen_assets.py tests/data/screen_assets_sample.zip
"""
import json
import struct
import sys
import zipfile
import zlib


def png(width, height, pixel):
    """A truecolour PNG whose pixel (x, y) is pixel(x, y) -> (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def background(x, y):
    # A dark floor with a grid, as a machine room plan.
    if x % 40 == 0 or y % 40 == 0:
        return (40, 70, 110)
    return (18, 32, 54) if (x // 40 + y // 40) % 2 else (22, 38, 62)


def block(colour):
    r, g, b = colour

    def pixel(x, y):
        if x < 4 or y < 4 or x >= 60 or y >= 60:
            return (230, 230, 230)
        shade = 1.0 - 0.4 * y / 64
        return (int(r * shade), int(g * shade), int(b * shade))
    return pixel


COMPONENTS = [
    # name, file, colour, x, y, width, height, type, bound sensors
    ("1号机柜", "rack1.png", (70, 130, 200), 120, 180, 90, 160, "cabinet", 2),
    ("2号机柜", "rack2.png", (70, 160, 120), 240, 180, 90, 160, "cabinet", 1),
    ("精密空调", "aircon.png", (200, 140, 60), 420, 160, 110, 190, "aircon", 2),
    ("UPS", "ups.png", (160, 80, 180), 600, 220, 80, 120, "ups", 1),
]


def main(path):
    scene = {
        "background": "background.png",
        "components": [
            {"name": n, "image": f, "x": x, "y": y, "width": w, "height": h, "type": t, "sensors": s}
            for n, f, _, x, y, w, h, t, s in COMPONENTS
        ],
    }
    entries = [("scene.json", json.dumps(scene, ensure_ascii=False, indent=2).encode("utf-8")),
               ("background.png", png(320, 180, background))]
    entries += [("components/" + f, png(64, 64, block(c))) for _, f, c, *_ in COMPONENTS]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "screen_assets_sample.zip")
