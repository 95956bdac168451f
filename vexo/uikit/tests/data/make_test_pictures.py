#!/usr/bin/env python3
"""Writes the pictures the widget tests use in place of the icon strips: a folder icon at 22 and 44 pixels and
the check-box strip (five 13-pixel pictures: none, unchecked, checked, partly checked, unused). White is
transparent in both. Run once; the PNG files are kept beside this script."""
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


def checks():
    img = [[WHITE] * 65 for _ in range(13)]
    frame, mark = (64, 64, 64), (0, 0, 0)
    for picture in (1, 2, 3):
        x0 = picture * 13
        for i in range(1, 12):
            for (x, y) in ((x0 + i, 1), (x0 + i, 11), (x0 + 1, i), (x0 + 11, i)):
                img[y][x] = frame
        if picture == 2:
            for (x, y) in ((3, 6), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4)):
                img[y][x0 + x] = mark
                img[y + 1][x0 + x] = mark
        if picture == 3:
            for y in range(4, 9):
                for x in range(4, 9):
                    img[y][x0 + x] = (128, 128, 128)
    return img


write_png('folder22.png', folder(22))
write_png('folder44.png', folder(44))
write_png('checks.png', checks())
