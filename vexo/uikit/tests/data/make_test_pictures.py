#!/usr/bin/env python3
"""Writes the folder icon the widget tests put on their buttons, at 22 and 44 pixels, white being transparent.
Run once; the PNG files are kept beside this script."""
import struct
import zlib

WHITE = (255, 255, 255)


def write_png(path, pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b''.join(b'\0' + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def folder(size):
    s = size / 22.0
    outline, body, tab = (120, 84, 10), (250, 200, 60), (236, 176, 40)
    img = [[WHITE] * size for _ in range(size)]

    def box(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                img[y][x] = colour

    box(2, 4, 10, 7, outline)
    box(3, 5, 9, 7, tab)
    box(2, 6, 20, 19, outline)
    box(3, 7, 19, 18, body)
    return img


write_png('folder22.png', folder(22))
write_png('folder44.png', folder(44))
