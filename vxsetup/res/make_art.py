#!/usr/bin/env python3
"""Draws the installer's pictures: the 640x80 banner, the 32x32 program icon and the hand cursor.

    make_art.py OUTPUT_FOLDER

Pure Python (zlib only), so the pictures can be made again anywhere; the PNGs are kept beside this script.
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b''.join(b'\0' + b''.join(struct.pack('BBBB', *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def banner():
    """A deep blue to teal sweep with soft light bands, and a round badge holding a downward arrow."""
    width, height = 640, 80
    left, right = (16, 42, 92), (18, 132, 146)
    cx, cy, radius = 48, 40, 28
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            colour = mix(left, right, x / (width - 1))
            # Diagonal light bands, fading towards the right.
            band = 0.5 + 0.5 * math.sin((x + 2 * y) / 23.0)
            colour = mix(colour, (255, 255, 255), 0.06 * band * (1 - x / width))
            # The badge: a white disc with an anti-aliased edge.
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            coverage = min(1.0, max(0.0, radius - d + 0.5))
            if coverage > 0:
                colour = mix(colour, (250, 252, 255), coverage)
                # The arrow: a shaft and a head, in the banner's blue.
                ax, ay = x + 0.5 - cx, y + 0.5 - cy
                shaft = abs(ax) <= 5 and -18 <= ay <= 2
                head = 0 <= ay <= 16 and abs(ax) <= 14 - ay * 14 / 16
                tray = 18 <= ay <= 21 and abs(ax) <= 15
                if shaft or head or tray:
                    colour = (16, 70, 140)
            row.append(colour + (255,))
        rows.append(row)
    # A thin bright line along the bottom edge.
    rows[-1] = [mix(p[:3], (120, 210, 220), 0.6) + (255,) for p in rows[-1]]
    return width, height, rows


def icon():
    """The banner's badge alone, 32x32 with transparent corners."""
    size, radius = 32, 15
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            ax, ay = x + 0.5 - 16, y + 0.5 - 16
            d = math.hypot(ax, ay)
            alpha = min(1.0, max(0.0, radius - d + 0.5))
            colour = mix((18, 60, 120), (18, 132, 146), (x + y) / (2 * size))
            shaft = abs(ax) <= 2.5 and -10 <= ay <= 1
            head = 0 <= ay <= 8 and abs(ax) <= 7.5 - ay * 7.5 / 8
            tray = 10 <= ay <= 11.5 and abs(ax) <= 8
            if shaft or head or tray:
                colour = (255, 255, 255)
            row.append(colour + (int(alpha * 255),))
        rows.append(row)
    return size, size, rows


HAND = [
    "......XX........",
    ".....X..X.......",
    ".....X..X.......",
    ".....X..X.......",
    ".....X..XXX.....",
    ".....X..X..XXX..",
    ".XX..X..X..X..X.",
    "X..X.X.....X..X.",
    "X...XX........X.",
    ".X............X.",
    "..X...........X.",
    "..X..........X..",
    "...X.........X..",
    "...X........X...",
    "....X.......X...",
    "....XXXXXXXXX...",
]


def hand():
    """A pointing hand, black outline on white, drawn at 2x to 32x32; the finger tip is the hot spot (12, 0)."""
    rows = []
    inside = []
    for line in HAND:
        # Fill between the outline's first and last mark on each row.
        first, last = line.find('X'), line.rfind('X')
        inside.append((first, last))
    for y in range(32):
        row = []
        line = HAND[y // 2]
        first, last = inside[y // 2]
        for x in range(32):
            c = line[x // 2]
            if c == 'X':
                row.append((0, 0, 0, 255))
            elif first <= x // 2 <= last:
                row.append((255, 255, 255, 255))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return 32, 32, rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, picture in (('banner.png', banner()), ('setup.png', icon()), ('hand.png', hand())):
        write_png(os.path.join(out, name), *picture)


if __name__ == '__main__':
    main()
