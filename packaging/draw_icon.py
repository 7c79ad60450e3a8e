#!/usr/bin/python3
"""Draw the desktop icon packaging/lumatrol-driver.png (256 x 256).

The same sine wave as the panel's window icon, drawn large on a light rounded
tile so that it stays visible on dark desktop themes as well. Drawn at four
times the size and scaled down for clean edges; the output is deterministic.
Needs Debian's python3-pil.
"""

import math
import os

from PIL import Image, ImageDraw

SIZE = 256
SS = 4
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lumatrol-driver.png")


def main():
    s = SIZE * SS
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    margin, radius = 0.04 * s, 0.18 * s
    d.rounded_rectangle((margin, margin, s - margin, s - margin), radius, fill=(246, 246, 244, 255),
                        outline=(120, 124, 130, 255), width=int(0.012 * s))
    points = []
    for i in range(1601):
        t = i / 1600
        points.append((s * (0.16 + 0.68 * t), s * (0.5 - 0.24 * math.sin(2 * math.pi * t))))
    # A wide polyline of short segments leaves notches at its joins; a dense row of discs draws a clean stroke
    # with round ends.
    r = 0.0375 * s
    for x, y in points:
        d.ellipse((x - r, y - r, x + r, y + r), fill=(0, 0, 0, 255))
    img.resize((SIZE, SIZE), Image.LANCZOS).save(OUT, optimize=True)


if __name__ == "__main__":
    main()
