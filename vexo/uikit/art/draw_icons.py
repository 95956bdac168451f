#!/usr/bin/env python3
"""Draws Vexo's icon strips and the check-box pictures of the drop-down check tree.

    draw_icons.py OUTPUT_FOLDER

Every picture is a list of vector shapes on a unit square (x to the right, y down), rendered at each strip size
with supersampled anti-aliasing, so every size shows the same picture. Outlines are one pixel at 16 pixels and
grow with the size; edges of rectangles and polygons are snapped to whole pixels so small pictures stay sharp.
White (255, 255, 255) is the transparent colour of the strips: edges are blended against it and a picture that
needs white uses 254.

Writes icons16.png, icons22.png, icons32.png, icons44.png, icons64.png (24-bit) and treechecks.png (4-bit
palette).
"""
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------------------------
# Colours: a blue, green, red and amber family with a dark shade for outlines and a light one for highlights.

WHITE = (255, 255, 255)
PAPER = (254, 254, 254)
PAPER_SHADE = (226, 232, 240)
INK = (58, 66, 80)

BLUE, BLUE_L, BLUE_D = (48, 118, 212), (128, 184, 244), (20, 60, 128)
GREEN, GREEN_L, GREEN_D = (46, 156, 58), (128, 212, 112), (18, 92, 28)
RED, RED_L, RED_D = (212, 52, 44), (246, 128, 112), (118, 20, 16)
AMBER, AMBER_L, AMBER_D = (234, 160, 24), (255, 216, 112), (136, 84, 6)
GREY, GREY_L, GREY_D = (136, 144, 158), (214, 218, 226), (68, 74, 88)
CREAM = (250, 236, 200)
GLOBE_LINES = (214, 234, 252)


class Gradient:
    """A vertical blend over the shape's own height, light at the top."""

    def __init__(self, top, bottom):
        self.top, self.bottom = top, bottom


def shaded(light, base):
    return Gradient(light, base)


# ---------------------------------------------------------------------------------------------------------------
# Shapes. contours(n, inset) gives closed polygons in pixels for a picture of n pixels, shrunk by inset pixels,
# all turning the same way, filled by the non-zero rule (so overlapping pieces of one shape join).


def outline_width(n):
    return max(1, round(n / 20))


def signed_area(points):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1])) / 2


def oriented(points, positive=True):
    return points if (signed_area(points) > 0) == positive else points[::-1]


def offset_polygon(points, d):
    """Moves every edge of a positively turning polygon d pixels inwards (mitred corners)."""
    if d == 0:
        return points
    count = len(points)
    normals = []
    for i in range(count):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % count]
        length = math.hypot(x1 - x0, y1 - y0) or 1.0
        # With a positive area the inside lies on the left of each edge, algebraically.
        normals.append(((y0 - y1) / length, (x1 - x0) / length))
    out = []
    for i in range(count):
        n1, n2 = normals[i - 1], normals[i]
        nx, ny = n1[0] + n2[0], n1[1] + n2[1]
        dot = 1 + n1[0] * n2[0] + n1[1] * n2[1]
        scale = d / max(dot, 0.25)
        x, y = points[i]
        out.append((x + nx * scale, y + ny * scale))
    return out


def snap(v, on):
    return round(v) if on else v


class Poly:
    def __init__(self, points, snapped=True):
        self.points, self.snapped = points, snapped

    def contours(self, n, inset):
        pts = oriented([(snap(x * n, self.snapped), snap(y * n, self.snapped)) for x, y in self.points])
        return [offset_polygon(pts, inset)]


class Rect:
    def __init__(self, x0, y0, x1, y1, radius=0.0, snapped=True):
        self.box, self.radius, self.snapped = (x0, y0, x1, y1), radius, snapped

    def contours(self, n, inset):
        x0, y0, x1, y1 = (snap(v * n, self.snapped) for v in self.box)
        x0, y0, x1, y1 = x0 + inset, y0 + inset, x1 - inset, y1 - inset
        r = max(0.0, self.radius * n - inset)
        r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
        if x1 <= x0 or y1 <= y0:
            return []
        if r < 0.3:
            return [oriented([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])]
        pts = []
        steps = max(3, int(r * 1.5))
        for cx, cy, start in ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)):
            for i in range(steps + 1):
                a = math.radians(start + 90 * i / steps)
                pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        return [oriented(pts)]


def ellipse_points(cx, cy, rx, ry, start=0.0, end=360.0, closed=True):
    steps = max(48, int(max(rx, ry) * 2.5))
    steps = max(2, int(steps * abs(end - start) / 360))
    count = steps if closed else steps + 1
    return [(cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + ry * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(count)]


class Circle:
    """A circle whose box is snapped to whole pixels, so it sits symmetric on the grid."""

    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def contours(self, n, inset):
        x0, x1 = round((self.cx - self.r) * n), round((self.cx + self.r) * n)
        y0, y1 = round((self.cy - self.r) * n), round((self.cy + self.r) * n)
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        rx, ry = (x1 - x0) / 2 - inset, (y1 - y0) / 2 - inset
        if rx <= 0 or ry <= 0:
            return []
        return [oriented(ellipse_points(cx, cy, rx, ry))]


class Stroke:
    """A line through points with round joins and ends; width in unit squares, at least one pixel. Its points sit
    on pixel centres for an odd pixel width and on pixel edges for an even one, so straight strokes stay sharp."""

    def __init__(self, points, width, caps=True):
        self.points, self.width, self.caps = points, width, caps

    def pixel_width(self, n):
        return max(1, round(self.width * n))

    def contours(self, n, inset):
        w = self.pixel_width(n)

        def on_grid(v):
            return math.floor(v) + 0.5 if w % 2 else round(v)
        pts = [(on_grid(x * n), on_grid(y * n)) for x, y in self.points]
        r = w / 2 - inset
        if r <= 0:
            return []
        out = []
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            length = math.hypot(x1 - x0, y1 - y0)
            if length == 0:
                continue
            nx, ny = -(y1 - y0) / length * r, (x1 - x0) / length * r
            out.append(oriented([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]))
        joints = pts if self.caps else pts[1:-1]
        for x, y in joints:
            out.append(oriented(ellipse_points(x, y, r, r)))
        return out


# ---------------------------------------------------------------------------------------------------------------
# Drawing operations: a shape filled in a colour, or outlined (the shape in the outline colour, then the shape
# shrunk by the outline width in the fill colour).


class Fill:
    def __init__(self, shape, colour):
        self.shape, self.colour = shape, colour

    def render(self, canvas, n):
        canvas.fill(self.shape.contours(n, 0), self.colour)


class Outlined:
    def __init__(self, shape, colour, outline, width=1.0):
        self.shape, self.colour, self.outline, self.width = shape, colour, outline, width

    def render(self, canvas, n):
        w = max(1, round(outline_width(n) * self.width))
        canvas.fill(self.shape.contours(n, 0), self.outline)
        canvas.fill(self.shape.contours(n, w), self.colour)


# ---------------------------------------------------------------------------------------------------------------
# The rasteriser: exact coverage across each scanline, SUBROWS samples down each pixel.

SUBROWS = 16


class Canvas:
    def __init__(self, width, height, levels=0):
        self.width, self.height = width, height
        self.pixels = [[list(WHITE) for _ in range(width)] for _ in range(height)]
        self.levels = levels  # non-zero: coverage rounded to that many steps (for palette pictures)

    def coverage(self, contours, clip_x0, clip_x1):
        """The contours' coverage cut to [clip_x0, clip_x1), as {row: coverage kept by add_span}."""
        crossings = {}
        for points in contours:
            for (xa, ya), (xb, yb) in zip(points, points[1:] + points[:1]):
                if ya == yb:
                    continue
                direction = 1
                if ya > yb:
                    xa, ya, xb, yb, direction = xb, yb, xa, ya, -1
                slope = (xb - xa) / (yb - ya)
                first = max(0, math.ceil(ya * SUBROWS - 0.5))
                last = min(self.height * SUBROWS, math.ceil(yb * SUBROWS - 0.5))
                for s in range(first, last):
                    y = (s + 0.5) / SUBROWS
                    crossings.setdefault(s, []).append((xa + (y - ya) * slope, direction))
        rows = {}
        for s, xs in crossings.items():
            xs.sort()
            row = rows.setdefault(s // SUBROWS, {})
            winding = 0
            start = 0.0
            for x, direction in xs:
                before = winding
                winding += direction
                if before == 0 and winding != 0:
                    start = x
                elif before != 0 and winding == 0:
                    add_span(row, max(start, clip_x0), min(x, clip_x1))
        return rows

    def fill(self, contours, colour, cell_left):
        """Blends the contours over the picture whose square cell starts at cell_left; nothing leaves the cell."""
        if not contours:
            return
        rows = self.coverage(contours, cell_left, cell_left + self.height)
        if isinstance(colour, Gradient):
            ys = [y for c in contours for _, y in c]
            top, bottom = min(ys), max(ys)
        for y, row in rows.items():
            shade = colour
            if isinstance(colour, Gradient):
                t = min(1.0, max(0.0, (y + 0.5 - top) / max(1.0, bottom - top)))
                shade = tuple(a + (b - a) * t for a, b in zip(colour.top, colour.bottom))
            for x, c in row_coverage(row):
                if c <= 0:
                    continue
                c = min(1.0, c)
                if self.levels:
                    c = round(c * self.levels) / self.levels
                pixel = self.pixels[y][x]
                for i in range(3):
                    pixel[i] = pixel[i] * (1 - c) + shade[i] * c

    def rgb_rows(self):
        out = []
        for row in self.pixels:
            out.append([tuple(min(255, max(0, int(v + 0.5))) for v in p) for p in row])
        return out


def add_span(row, a, b):
    """Adds one subrow's coverage of [a, b) to a row kept as differences: whole pixels through the 'run' keys."""
    if b <= a:
        return
    ia, ib = math.floor(a), math.floor(b)
    weight = 1.0 / SUBROWS
    if ia == ib:
        row[ia] = row.get(ia, 0.0) + (b - a) * weight
        return
    row[ia] = row.get(ia, 0.0) + (ia + 1 - a) * weight
    if ib > ia + 1:
        row[('run', ia + 1)] = row.get(('run', ia + 1), 0.0) + weight
        row[('run', ib)] = row.get(('run', ib), 0.0) - weight
    row[ib] = row.get(ib, 0.0) + (b - ib) * weight


def row_coverage(row):
    """(column, coverage) for every touched column of a row."""
    partial = {k: v for k, v in row.items() if not isinstance(k, tuple)}
    runs = sorted((k[1], v) for k, v in row.items() if isinstance(k, tuple))
    running = 0.0
    totals = dict(partial)
    for i, (x, delta) in enumerate(runs):
        running += delta
        end = runs[i + 1][0] if i + 1 < len(runs) else x
        if running > 1e-9:
            for c in range(x, end):
                totals[c] = totals.get(c, 0.0) + running
    return sorted(totals.items())


# ---------------------------------------------------------------------------------------------------------------
# The pictures, by meaning.


def arrow_down(cx, top, bottom, shaft, head):
    """A downward arrow: shaft half-width and head half-width in unit squares."""
    neck = bottom - head * 1.05
    return Poly([(cx - shaft, top), (cx + shaft, top), (cx + shaft, neck), (cx + head, neck), (cx, bottom),
                 (cx - head, neck), (cx - shaft, neck)])


def folder(x0, y0, x1, y1, front=(AMBER_L, AMBER, AMBER_D)):
    """A folder: the back with its tab, then the front flap a little lower (in the front's colours)."""
    w, h = x1 - x0, y1 - y0
    tab = h * 0.2
    body = Poly([(x0, y0), (x0 + w * 0.38, y0), (x0 + w * 0.48, y0 + tab), (x1, y0 + tab), (x1, y1), (x0, y1)])
    flap = Rect(x0, y0 + tab * 1.9, x1, y1)
    light, base, dark = front
    return [Outlined(body, shaded(AMBER_L, AMBER), AMBER_D), Outlined(flap, shaded(light, base), dark)]


def page(x0, y0, x1, y1, fold=0.24):
    f = (x1 - x0) * fold
    sheet = Poly([(x0, y0), (x1 - f, y0), (x1, y0 + f), (x1, y1), (x0, y1)])
    corner = Poly([(x1 - f, y0), (x1, y0 + f), (x1 - f, y0 + f)])
    return [Outlined(sheet, PAPER, GREY_D), Outlined(corner, PAPER_SHADE, GREY_D)]


def round_button(colour, light, dark):
    return Outlined(Circle(0.5, 0.5, 0.46), shaded(light, colour), dark)


def home():
    return [
        Outlined(Rect(0.8 - 0.14, 0.1, 0.8, 0.44), shaded(RED_L, RED), RED_D),            # chimney
        Outlined(Rect(0.16, 0.44, 0.84, 0.94), CREAM, GREY_D),                             # walls
        Outlined(Poly([(0.5, 0.04), (0.97, 0.5), (0.03, 0.5)]), shaded(RED_L, RED), RED_D),  # roof
        Outlined(Rect(0.40, 0.62, 0.60, 0.94), shaded(BLUE_L, BLUE), BLUE_D),             # door
    ]


def download():
    return [
        Outlined(Poly([(0.04, 0.56), (0.24, 0.56), (0.24, 0.76), (0.76, 0.76), (0.76, 0.56), (0.96, 0.56),
                       (0.96, 0.96), (0.04, 0.96)]), shaded(GREY_L, GREY), GREY_D),       # tray
        Outlined(arrow_down(0.5, 0.04, 0.84, 0.13, 0.32), shaded(GREEN_L, GREEN), GREEN_D),
    ]


def groups():
    return folder(0.26, 0.04, 0.96, 0.64) + folder(0.04, 0.3, 0.8, 0.94)


def alarm_clock():
    return [
        Outlined(Circle(0.2, 0.2, 0.16), shaded(AMBER_L, AMBER), AMBER_D),                  # bells
        Outlined(Circle(0.8, 0.2, 0.16), shaded(AMBER_L, AMBER), AMBER_D),
        Fill(Stroke([(0.26, 0.84), (0.14, 0.96)], 0.1), GREY_D),                               # feet
        Fill(Stroke([(0.74, 0.84), (0.86, 0.96)], 0.1), GREY_D),
        Outlined(Circle(0.5, 0.56, 0.4), PAPER, RED_D, width=2.0),                          # face and rim
        Fill(Stroke([(0.5, 0.56), (0.5, 0.32)], 0.09), INK),                                 # hands
        Fill(Stroke([(0.5, 0.56), (0.68, 0.66)], 0.09), INK),
    ]


def log_page():
    ops = page(0.14, 0.03, 0.86, 0.97)
    for y, right in ((0.36, 0.72), (0.52, 0.66), (0.68, 0.72), (0.84, 0.56)):
        ops.append(Fill(Stroke([(0.28, y), (right, y)], 0.07, caps=False), BLUE))
    return ops


def server():
    ops = []
    for top in (0.06, 0.52):
        ops.append(Outlined(Rect(0.12, top, 0.88, top + 0.42, radius=0.06), shaded(GREY_L, GREY), GREY_D))
        ops.append(Fill(Stroke([(0.24, top + 0.21), (0.56, top + 0.21)], 0.07, caps=False), GREY_D))
        ops.append(Outlined(Circle(0.73, top + 0.21, 0.08), GREEN_L, GREEN_D))
    return ops


def sliders():
    ops = []
    for y, knob, colour, light, dark in ((0.2, 0.32, BLUE, BLUE_L, BLUE_D), (0.5, 0.68, GREEN, GREEN_L, GREEN_D),
                                         (0.8, 0.44, AMBER, AMBER_L, AMBER_D)):
        ops.append(Fill(Stroke([(0.06, y), (0.94, y)], 0.08), GREY_D))
        ops.append(Outlined(Rect(knob - 0.12, y - 0.14, knob + 0.12, y + 0.14, radius=0.05),
                            shaded(light, colour), dark))
    return ops


def browser():
    return [
        Outlined(Rect(0.04, 0.08, 0.96, 0.92, radius=0.06), PAPER, GREY_D),
        Outlined(Rect(0.04, 0.08, 0.96, 0.32, radius=0.06), shaded(BLUE_L, BLUE), BLUE_D),
        Outlined(arrow_down(0.5, 0.38, 0.88, 0.09, 0.24), shaded(GREEN_L, GREEN), GREEN_D),
    ]


def link():
    """Two chain links across the diagonal."""
    ops = []
    for cx, cy in ((0.33, 0.67), (0.67, 0.33)):
        ring = ellipse_points(0, 0, 0.28, 0.15)
        a = math.radians(-45)
        pts = [(cx + x * math.cos(a) - y * math.sin(a), cy + x * math.sin(a) + y * math.cos(a)) for x, y in ring]
        pts.append(pts[0])
        ops.append(Fill(Stroke(pts, 0.16), BLUE_D))
        ops.append(Fill(Stroke(pts, 0.07), BLUE_L))
    return ops


def logo():
    return [
        Outlined(Rect(0.06, 0.06, 0.94, 0.94, radius=0.2), shaded(BLUE_L, BLUE), BLUE_D),
        Fill(Poly([(0.2, 0.26), (0.4, 0.26), (0.5, 0.5), (0.6, 0.26), (0.8, 0.26), (0.5, 0.8)], snapped=False),
             PAPER),
    ]


def plus(cx, cy, arm, half):
    return Poly([(cx - half, cy - arm), (cx + half, cy - arm), (cx + half, cy - half), (cx + arm, cy - half),
                 (cx + arm, cy + half), (cx + half, cy + half), (cx + half, cy + arm), (cx - half, cy + arm),
                 (cx - half, cy + half), (cx - arm, cy + half), (cx - arm, cy - half), (cx - half, cy - half)])


def add():
    return [Outlined(plus(0.5, 0.5, 0.44, 0.14), shaded(GREEN_L, GREEN), GREEN_D)]


def single_folder():
    return folder(0.04, 0.1, 0.96, 0.9)


def clock():
    return [
        Outlined(Circle(0.5, 0.5, 0.46), PAPER, BLUE, width=2.0),
        Fill(Stroke([(0.5, 0.5), (0.5, 0.22)], 0.09), INK),
        Fill(Stroke([(0.5, 0.5), (0.72, 0.5)], 0.09), INK),
    ]


def add_group():
    return folder(0.22, 0.04, 0.96, 0.6) + folder(0.04, 0.26, 0.76, 0.86) + [
        Outlined(Circle(0.74, 0.74, 0.25), shaded(GREEN_L, GREEN), GREEN_D),
        Fill(plus(0.74, 0.74, 0.15, 0.05), PAPER),
    ]


def warning():
    return [
        Outlined(Poly([(0.5, 0.04), (0.97, 0.92), (0.03, 0.92)], snapped=False), shaded(AMBER_L, AMBER), AMBER_D),
        Fill(Rect(0.42, 0.32, 0.58, 0.64), INK),
        Fill(Rect(0.42, 0.72, 0.58, 0.86), INK),
    ]


def chevron_button(up):
    def y(v):
        return 1 - v if up else v
    return [
        round_button(BLUE, BLUE_L, BLUE_D),
        Fill(Stroke([(0.28, y(0.36)), (0.5, y(0.58)), (0.72, y(0.36))], 0.14), PAPER),
    ]


def all_list():
    ops = []
    for y, colour, light, dark in ((0.18, GREEN, GREEN_L, GREEN_D), (0.5, BLUE, BLUE_L, BLUE_D),
                                   (0.82, AMBER, AMBER_L, AMBER_D)):
        ops.append(Outlined(Rect(0.04, y - 0.14, 0.32, y + 0.14, radius=0.04), shaded(light, colour), dark))
        ops.append(Fill(Stroke([(0.44, y), (0.94, y)], 0.12, caps=False), GREY))
    return ops


def tick(colour=GREEN, dark=GREEN_D):
    pts = [(0.14, 0.54), (0.4, 0.8), (0.86, 0.22)]
    return [Fill(Stroke(pts, 0.26), dark), Fill(Stroke(pts, 0.13), colour)]


def stopped():
    return [Outlined(Rect(0.14, 0.14, 0.86, 0.86, radius=0.08), shaded(RED_L, RED), RED_D)]


def bullet():
    return [Outlined(Poly([(0.26, 0.1), (0.86, 0.5), (0.26, 0.9)]), shaded(BLUE_L, BLUE), BLUE_D)]


def current_group():
    return folder(0.26, 0.04, 0.96, 0.64) + folder(0.04, 0.3, 0.8, 0.94, front=(BLUE_L, BLUE, BLUE_D))


def hourglass():
    glass = Poly([(0.22, 0.14), (0.78, 0.14), (0.56, 0.5), (0.78, 0.86), (0.22, 0.86), (0.44, 0.5)], snapped=False)
    return [
        Outlined(glass, PAPER, GREY_D),
        Fill(Poly([(0.34, 0.26), (0.66, 0.26), (0.5, 0.46)], snapped=False), AMBER),
        Fill(Poly([(0.5, 0.62), (0.7, 0.84), (0.3, 0.84)], snapped=False), AMBER),
        Outlined(Rect(0.14, 0.04, 0.86, 0.16), shaded(AMBER_L, AMBER_D), AMBER_D),
        Outlined(Rect(0.14, 0.84, 0.86, 0.96), shaded(AMBER_L, AMBER_D), AMBER_D),
    ]


def section_cells():
    done, busy, empty = (shaded(GREEN_L, GREEN), GREEN_D), (shaded(BLUE_L, BLUE), BLUE_D), (PAPER, GREY)
    pattern = ((done, done, done), (done, done, busy), (busy, empty, empty))
    ops = []
    for row, cells in enumerate(pattern):
        for column, (colour, dark) in enumerate(cells):
            x, y = 0.04 + column * 0.32, 0.04 + row * 0.32
            ops.append(Outlined(Rect(x, y, x + 0.28, y + 0.28), colour, dark))
    return ops


def globe():
    """The world: a blue ball with its equator, two curved parallels and three meridians."""
    lines = [Stroke(ellipse_points(0.5, 0.5, 0.2, 0.42, -90, 90, closed=False), 0.07),
             Stroke(ellipse_points(0.5, 0.5, 0.2, 0.42, 90, 270, closed=False), 0.07),
             Stroke([(0.5, 0.08), (0.5, 0.92)], 0.07),
             Stroke([(0.06, 0.5), (0.94, 0.5)], 0.07),
             Stroke(ellipse_points(0.5, 0.08, 0.38, 0.2, 50, 130, closed=False), 0.06),
             Stroke(ellipse_points(0.5, 0.92, 0.38, 0.2, 230, 310, closed=False), 0.06)]
    return [Outlined(Circle(0.5, 0.5, 0.46), shaded(BLUE_L, BLUE), BLUE_D)] + [Fill(s, GLOBE_LINES) for s in lines]


def stop_all():
    return [round_button(RED, RED_L, RED_D), Fill(Rect(0.3, 0.3, 0.7, 0.7, radius=0.03), PAPER)]


def run_all():
    return [round_button(GREEN, GREEN_L, GREEN_D),
            Fill(Poly([(0.38, 0.26), (0.76, 0.5), (0.38, 0.74)], snapped=False), PAPER)]


def pause_all():
    return [round_button(AMBER, AMBER_L, AMBER_D),
            Fill(Rect(0.3, 0.28, 0.44, 0.72), PAPER), Fill(Rect(0.56, 0.28, 0.7, 0.72), PAPER)]


def storage_card():
    card = Poly([(0.16, 0.04), (0.64, 0.04), (0.84, 0.24), (0.84, 0.96), (0.16, 0.96)])
    ops = [Outlined(card, shaded(BLUE_L, BLUE), BLUE_D)]
    for x in (0.28, 0.42, 0.56):
        ops.append(Fill(Rect(x, 0.12, x + 0.08, 0.3), AMBER))
    ops.append(Outlined(Rect(0.26, 0.5, 0.74, 0.86), PAPER, BLUE_D))
    return ops


def info():
    return [round_button(BLUE, BLUE_L, BLUE_D), Fill(Rect(0.42, 0.42, 0.58, 0.8), PAPER),
            Fill(Circle(0.5, 0.27, 0.09), PAPER)]


def question():
    arc = ellipse_points(0.5, 0.38, 0.16, 0.15, 180, 400, closed=False)
    return [round_button(BLUE, BLUE_L, BLUE_D),
            Fill(Stroke(arc + [(0.5, 0.62)], 0.13), PAPER),
            Fill(Circle(0.5, 0.8, 0.08), PAPER)]


# The picture of each icon id, as the pages and dialogs use it.
PICTURES = {
    'home': home,                 # id 0: the Home page
    'download': download,         # id 1: the Downloads page, a download that runs, traffic and speed
    'groups': groups,             # id 2: the Groups page
    'alarm': alarm_clock,         # id 3: the Scheduler page, wake the device up
    'log': log_page,              # ids 4 and 23: the Log page, a download's log
    'server': server,             # id 5: the Sites page
    'options': sliders,           # ids 6 and 24: the Options page, a download's details
    'browser': browser,           # id 7: catching the browser's downloads
    'link': link,                 # id 8: a web address
    'logo': logo,                 # id 9: Vexo itself: new download, about, a download still connecting
    'add': add,                   # id 10: add
    'folder': single_folder,      # id 11: choose a folder
    'clock': clock,               # id 12: scheduled
    'add group': add_group,       # id 13: add a group
    'warning': warning,           # id 14: a question, a failed check or a failed download
    'expand': lambda: chevron_button(False),    # id 15: open the details, larger rows
    'collapse': lambda: chevron_button(True),   # id 16: back to the list, smaller rows
    'all': all_list,              # id 17: every download
    'done': tick,                 # id 18: completed
    'stopped': stopped,           # id 19: stopped
    'bullet': bullet,             # id 20: the focused row, a detail row
    'group': current_group,       # id 21: the current group
    'waiting': hourglass,         # id 22: waiting in the queue
    'sections': section_cells,    # id 25: the sections' progress
    'mirrors': globe,             # id 26: a download's mirrors
    'stop all': stop_all,         # id 27
    'run all': run_all,           # id 28
    'pause all': pause_all,       # id 29
    'storage': storage_card,      # id 30: where downloads are stored
    'info': info,                 # id 31: information
    'help': question,             # id 32: help
}

BY_ID = ['home', 'download', 'groups', 'alarm', 'log', 'server', 'options', 'browser', 'link', 'logo', 'add',
         'folder', 'clock', 'add group', 'warning', 'expand', 'collapse', 'all', 'done', 'stopped', 'bullet',
         'group', 'waiting', 'log', 'options', 'sections', 'mirrors', 'stop all', 'run all', 'pause all', 'storage',
         'info', 'help']

# The pictures of each strip in order. The 16-pixel strip holds ids 0 to 26 in id order; the others hold only
# the pictures their sizes are drawn at, in the order the icon-id tables of CIconSets expect.
ROW_STRIP = ['home', 'download', 'groups', 'alarm', 'browser', 'logo', 'add', 'folder', 'clock', 'add group',
             'expand', 'collapse', 'log', 'options', 'sections', 'mirrors', 'server']
STRIPS = {
    16: BY_ID[:27],
    22: ROW_STRIP,
    32: ['home', 'download', 'groups', 'alarm', 'browser', 'logo', 'warning', 'all', 'done', 'stopped', 'bullet',
         'group', 'waiting', 'clock', 'log', 'options', 'server', 'stop all', 'run all', 'pause all', 'storage',
         'help', 'collapse', 'expand'],
    44: ROW_STRIP,
    64: ['home', 'download', 'groups', 'alarm', 'browser', 'warning', 'group', 'logo', 'all', 'log', 'options',
         'server', 'stop all', 'run all', 'pause all', 'storage', 'help', 'collapse', 'expand'],
}


class Cell:
    """One picture's square of a strip: its shapes come in from the picture's own corner and stay inside."""

    def __init__(self, canvas, left):
        self.canvas, self.left = canvas, left

    def fill(self, contours, colour):
        moved = [[(x + self.left, y) for x, y in c] for c in contours]
        self.canvas.fill(moved, colour, self.left)


def render_pictures(size, pictures, levels=0):
    """A strip of size-pixel pictures, each given as its list of drawing operations."""
    canvas = Canvas(size * len(pictures), size, levels)
    for i, ops in enumerate(pictures):
        cell = Cell(canvas, i * size)
        for op in ops:
            op.render(cell, size)
    return canvas.rgb_rows()


def render_strip(size, names):
    return render_pictures(size, [PICTURES[name]() for name in names])


# ---------------------------------------------------------------------------------------------------------------
# The check boxes of the drop-down check tree: five 13-pixel pictures, 0 and 4 greyed (never shown by the tree),
# 1 unchecked, 2 checked, 3 partly checked. Coverage is kept to a few steps so the bitmap fits 4 bits a pixel.

CHECK_SIZE = 13
CHECK_LEVELS = 4


def check_box(enabled, mark):
    border, face, ink = (GREY_D, PAPER, BLUE_D) if enabled else (GREY, GREY_L, GREY)
    ops = [Outlined(Rect(1 / 13, 1 / 13, 12 / 13, 12 / 13), face, border)]
    if mark == 'tick':
        ops.append(Fill(Poly([(x / 13, y / 13) for x, y in ((3, 6), (5, 8), (10, 3), (10, 5), (5, 10),
                                                             (3, 8))], snapped=False), ink))
    elif mark == 'part':
        ops.append(Fill(Rect(4 / 13, 4 / 13, 9 / 13, 9 / 13), BLUE))
    return ops


CHECKS = [check_box(False, None), check_box(True, None), check_box(True, 'tick'), check_box(True, 'part'),
          check_box(False, 'tick')]


def render_checks():
    return render_pictures(CHECK_SIZE, CHECKS, CHECK_LEVELS)


# ---------------------------------------------------------------------------------------------------------------
# PNG files


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def filtered_rows(rows, bpp):
    """Each row with the filter (none, sub or up) that leaves the smallest sum of bytes."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = [(0, row),
                      (1, bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 0xFF for i in range(len(row)))),
                      (2, bytes((row[i] - previous[i]) & 0xFF for i in range(len(row))))]
        kind, data = min(candidates, key=lambda c: sum(b if b < 128 else 256 - b for b in c[1]))
        out.append(kind)
        out += data
        previous = row
    return bytes(out)


def write_png(path, rows, palette=False):
    """24-bit, or with palette a 4-bit palette picture (which then must hold at most 16 colours)."""
    height, width = len(rows), len(rows[0])
    colours = sorted({p for row in rows for p in row})
    if palette and len(colours) > 16:
        raise ValueError(f'{path}: {len(colours)} colours do not fit a 4-bit palette')
    if palette:
        index = {c: i for i, c in enumerate(colours)}
        packed = []
        for row in rows:
            nibbles = [index[p] for p in row] + [0]
            packed.append(bytes((nibbles[i] << 4) | (nibbles[i + 1] if i + 1 < width else 0)
                                for i in range(0, width, 2)))
        header = struct.pack('>IIBBBBB', width, height, 4, 3, 0, 0, 0)
        body = png_chunk(b'PLTE', bytes(v for c in colours for v in c)) + \
            png_chunk(b'IDAT', zlib.compress(filtered_rows(packed, 1), 9))
    else:
        raw = [bytes(v for p in row for v in p) for row in rows]
        header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
        body = png_chunk(b'IDAT', zlib.compress(filtered_rows(raw, 3), 9))
    data = b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + body + png_chunk(b'IEND', b'')
    temporary = path + '.tmp'
    with open(temporary, 'wb') as f:
        f.write(data)
    os.replace(temporary, path)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    pictures = {f'icons{size}.png': render_strip(size, names) for size, names in STRIPS.items()}
    pictures['treechecks.png'] = render_checks()
    for name, rows in pictures.items():
        write_png(os.path.join(folder, name), rows, palette=name == 'treechecks.png')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
