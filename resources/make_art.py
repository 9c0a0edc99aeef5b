#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the program's pictures and writes them into this folder.

Everything is drawn from code with the standard library only, so the pictures can be
regenerated on any machine and the output is byte-for-byte the same on every run:

    python3 resources/make_art.py

Files written (next to this script):
    app.ico                 application icon: 48, 32, 16 px in 32-bit ARGB and in 8-bit + mask
    icons/hicolor/NxN/apps/tarnwick_setup.png   the same icon for the freedesktop icon theme
    recycle.ico             recycling symbol: 32 and 16 px, 8-bit + mask
    globe.bmp               32 x 32, 24 bpp, 17 colours, dithered: a running transfer
    done.bmp                32 x 32, 24 bpp, 14 colours: a finished transfer
    filecopy.png            file-copy animation: 20 frames of 272 x 60 stacked vertically

Drawing model: shapes are polygons, rasterised into coverage masks with 16 sub-scanlines per
pixel and exact horizontal span coverage (that is the anti-aliasing); masks are combined and
painted onto a premultiplied RGBA float canvas with flat colours or gradients.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# --------------------------------------------------------------------------------------------
# Rasteriser
# --------------------------------------------------------------------------------------------


def _signed_area(poly):
    a = 0.0
    n = len(poly)
    for i in range(n):
        x0, y0 = poly[i]
        x1, y1 = poly[(i + 1) % n]
        a += x0 * y1 - x1 * y0
    return a / 2.0


def cover(w, h, polys, ss=16):
    """Coverage mask (list of floats 0..1, row-major) of the union of the polygons.

    Every polygon is brought to the same orientation first, so overlapping parts add up under
    the non-zero rule instead of cancelling; holes are made by subtracting masks instead.
    """
    rows = [[] for _ in range(h)]
    for poly in polys:
        if len(poly) < 3:
            continue
        pts = poly if _signed_area(poly) >= 0 else list(reversed(poly))
        n = len(pts)
        for i in range(n):
            x0, y0 = pts[i]
            x1, y1 = pts[(i + 1) % n]
            if y0 == y1:
                continue
            d = 1
            if y0 > y1:
                x0, y0, x1, y1 = x1, y1, x0, y0
                d = -1
            edge = (y0, y1, x0, (x1 - x0) / (y1 - y0), d)
            for r in range(max(0, int(math.floor(y0))), min(h, int(math.ceil(y1)))):
                rows[r].append(edge)
    cov = [0.0] * (w * h)
    wt = 1.0 / ss
    for r in range(h):
        edges = rows[r]
        if not edges:
            continue
        diff = [0.0] * (w + 2)
        part = [0.0] * (w + 1)
        for s in range(ss):
            sy = r + (s + 0.5) / ss
            xs = [(x0 + (sy - y0) * sl, d) for (y0, y1, x0, sl, d) in edges if y0 <= sy < y1]
            if not xs:
                continue
            xs.sort()
            wind = 0
            start = 0.0
            for x, d in xs:
                if wind == 0:
                    start = x
                wind += d
                if wind != 0:
                    continue
                a = min(max(start, 0.0), float(w))
                b = min(max(x, 0.0), float(w))
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    part[ia] += (b - a) * wt
                else:
                    part[ia] += (ia + 1 - a) * wt
                    diff[ia + 1] += wt
                    diff[ib] -= wt
                    if ib < w:
                        part[ib] += (b - ib) * wt
        run = 0.0
        base = r * w
        for x in range(w):
            run += diff[x]
            v = run + part[x]
            cov[base + x] = 1.0 if v > 1.0 else v
    return cov


def m_mul(a, b):
    return [x * y for x, y in zip(a, b)]


def m_sub(a, b):
    return [x * (1.0 - y) for x, y in zip(a, b)]


def m_max(a, b):
    return [x if x > y else y for x, y in zip(a, b)]


def m_shift(a, w, h, dx, dy):
    out = [0.0] * (w * h)
    for y in range(h):
        sy = y - dy
        if not 0 <= sy < h:
            continue
        for x in range(w):
            sx = x - dx
            if 0 <= sx < w:
                out[y * w + x] = a[sy * w + sx]
    return out


def m_blur(a, w, h, r, passes=3):
    """Approximate Gaussian blur: repeated box blurs of radius r (pixels beyond the edge are 0)."""
    if r <= 0:
        return list(a)
    cur = list(a)
    k = 1.0 / (2 * r + 1)
    for _ in range(passes):
        tmp = [0.0] * (w * h)
        for y in range(h):
            base = y * w
            for x in range(w):
                s = 0.0
                for i in range(x - r, x + r + 1):
                    if 0 <= i < w:
                        s += cur[base + i]
                tmp[base + x] = s * k
        out = [0.0] * (w * h)
        for y in range(h):
            for x in range(w):
                s = 0.0
                for j in range(y - r, y + r + 1):
                    if 0 <= j < h:
                        s += tmp[j * w + x]
                out[y * w + x] = s * k
        cur = out
    return cur


# --------------------------------------------------------------------------------------------
# Shapes (all in pixel coordinates; y grows downwards, angles in degrees, clockwise on screen)
# --------------------------------------------------------------------------------------------


def _segments(r, lo=16, hi=720):
    return max(lo, min(hi, int(math.ceil(2 * math.pi * r / 0.7))))


def rotate_pts(pts, deg, ox, oy):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [(ox + (x - ox) * c - (y - oy) * s, oy + (x - ox) * s + (y - oy) * c) for x, y in pts]


def ellipse(cx, cy, rx, ry, rot=0.0):
    n = _segments(max(rx, ry))
    pts = [
        (cx + rx * math.cos(2 * math.pi * i / n), cy + ry * math.sin(2 * math.pi * i / n))
        for i in range(n)
    ]
    return rotate_pts(pts, rot, cx, cy) if rot else pts


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def round_rect(x0, y0, x1, y1, r):
    if r <= 0:
        return rect(x0, y0, x1, y1)
    pts = []
    n = max(3, _segments(r) // 4)
    for cx, cy, a0 in ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90),
                       (x0 + r, y0 + r, 180)):
        for i in range(n + 1):
            a = math.radians(a0 + 90.0 * i / n)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def inset_convex(poly, d):
    """Convex polygon moved inwards by d (outwards for negative d)."""
    pts = poly if _signed_area(poly) >= 0 else list(reversed(poly))
    n = len(pts)
    lines = []
    for i in range(n):
        x0, y0 = pts[i]
        x1, y1 = pts[(i + 1) % n]
        ln = math.hypot(x1 - x0, y1 - y0)
        # Positive area with y down means clockwise on screen: the inside is to the right.
        nx, ny = -(y1 - y0) / ln, (x1 - x0) / ln
        lines.append((x0 + nx * d, y0 + ny * d, x1 - x0, y1 - y0))
    out = []
    for i in range(n):
        ax, ay, adx, ady = lines[i - 1]
        bx, by, bdx, bdy = lines[i]
        den = adx * bdy - ady * bdx
        if abs(den) < 1e-12:
            out.append((bx, by))
            continue
        t = ((bx - ax) * bdy - (by - ay) * bdx) / den
        out.append((ax + adx * t, ay + ady * t))
    return out


class Path:
    """A polyline walked by arc length."""

    def __init__(self, pts):
        self.pts = pts
        self.s = [0.0]
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            self.s.append(self.s[-1] + math.hypot(x1 - x0, y1 - y0))
        self.length = self.s[-1]

    def at(self, s):
        """Point and unit tangent at arc length s."""
        s = min(max(s, 0.0), self.length)
        lo, hi = 0, len(self.s) - 1
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if self.s[mid] <= s:
                lo = mid
            else:
                hi = mid
        (x0, y0), (x1, y1) = self.pts[lo], self.pts[hi]
        seg = self.s[hi] - self.s[lo]
        t = (s - self.s[lo]) / seg if seg > 0 else 0.0
        # Paths are sampled densely, so the segment's direction is a smooth enough tangent.
        tx, ty = (x1 - x0) / seg if seg else 1.0, (y1 - y0) / seg if seg else 0.0
        return (x0 + (x1 - x0) * t, y0 + (y1 - y0) * t), (tx, ty)


def arrow(path, s0, s1, w0, w1, head_w, head_len, grow=0.0, step=0.35):
    """Polygons of an arrow that follows path from s0; its head's tip lies at s1.

    The body tapers from w0 to w1. grow > 0 gives the same arrow enlarged all round by grow
    (used for the outline drawn beneath the arrow).
    """
    base = s1 - head_len
    n = max(2, int(math.ceil((base - s0 + grow) / step)))
    left, right = [], []
    for i in range(n + 1):
        s = s0 - grow + (base - s0 + grow) * i / n
        (x, y), (tx, ty) = path.at(s)
        f = min(max((s - s0) / (base - s0), 0.0), 1.0)
        hw = (w0 + (w1 - w0) * f) / 2 + grow
        left.append((x - ty * hw, y + tx * hw))
        right.append((x + ty * hw, y - tx * hw))
    body = left + list(reversed(right))
    (bx, by), (tx, ty) = path.at(base)
    half = math.atan2(head_w / 2, head_len)
    tip_d = head_len + (grow / math.sin(half) if grow else 0.0)
    height = tip_d + grow
    hw = height * math.tan(half)
    bx, by = bx - tx * grow, by - ty * grow
    head = [(bx - ty * hw, by + tx * hw), (bx + tx * height, by + ty * height),
            (bx + ty * hw, by - tx * hw)]
    return [body, head]


def band(pts, width):
    """A stroke of constant width along an open polyline (butt ends)."""
    p = Path(pts)
    return arrow_body(p, 0.0, p.length, width)


def arrow_body(path, s0, s1, width, step=0.35):
    n = max(2, int(math.ceil((s1 - s0) / step)))
    left, right = [], []
    for i in range(n + 1):
        (x, y), (tx, ty) = path.at(s0 + (s1 - s0) * i / n)
        left.append((x - ty * width / 2, y + tx * width / 2))
        right.append((x + ty * width / 2, y - tx * width / 2))
    return left + list(reversed(right))


def capsule(x0, y0, x1, y1, r):
    """A line with round caps."""
    a = math.atan2(y1 - y0, x1 - x0)
    n = max(4, _segments(r) // 2)
    pts = []
    for i in range(n + 1):
        t = a + math.pi / 2 + math.pi * i / n
        pts.append((x0 + r * math.cos(t), y0 + r * math.sin(t)))
    for i in range(n + 1):
        t = a - math.pi / 2 + math.pi * i / n
        pts.append((x1 + r * math.cos(t), y1 + r * math.sin(t)))
    return pts


def polyline_stroke(pts, r):
    """A polyline with round joins and caps, as a list of capsules."""
    return [capsule(x0, y0, x1, y1, r) for (x0, y0), (x1, y1) in zip(pts, pts[1:])]


def elliptic_arc(cx, cy, rx, ry, a0, a1, rot=0.0, n=None):
    if n is None:
        n = max(8, int(abs(a1 - a0) / 360.0 * _segments(max(rx, ry))))
    pts = []
    for i in range(n + 1):
        a = math.radians(a0 + (a1 - a0) * i / n)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return rotate_pts(pts, rot, cx, cy) if rot else pts


# --------------------------------------------------------------------------------------------
# Paints and canvas
# --------------------------------------------------------------------------------------------


def smoothstep(e0, e1, x):
    t = min(max((x - e0) / (e1 - e0), 0.0), 1.0)
    return t * t * (3 - 2 * t)


def mix(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def stops_at(stops, t):
    if t <= stops[0][0]:
        return stops[0][1]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0) if t1 > t0 else 0.0)
    return stops[-1][1]


def linear(x0, y0, x1, y1, stops):
    dx, dy = x1 - x0, y1 - y0
    dd = dx * dx + dy * dy

    def paint(x, y):
        return stops_at(stops, ((x - x0) * dx + (y - y0) * dy) / dd)

    return paint


def radial(cx, cy, r, stops):
    def paint(x, y):
        return stops_at(stops, math.hypot(x - cx, y - cy) / r)

    return paint


class Canvas:
    """Premultiplied RGBA, floats 0..1."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [0.0] * (w * h * 4)

    def fill(self, mask, paint, opacity=1.0):
        """Paints a colour (r, g, b[, a]) in 0..255 (alpha 0..1) or a paint(x, y) through mask."""
        w = self.w
        px = self.px
        flat = not callable(paint)
        if flat:
            col = paint
        for i, m in enumerate(mask):
            if m <= 0.0:
                continue
            if not flat:
                col = paint(i % w + 0.5, i // w + 0.5)
            a = m * opacity * (col[3] if len(col) > 3 else 1.0)
            if a <= 0.0:
                continue
            j = 4 * i
            k = 1.0 - a
            px[j] = col[0] / 255.0 * a + px[j] * k
            px[j + 1] = col[1] / 255.0 * a + px[j + 1] * k
            px[j + 2] = col[2] / 255.0 * a + px[j + 2] * k
            px[j + 3] = a + px[j + 3] * k

    def draw(self, polys, paint, opacity=1.0, clip=None):
        mask = cover(self.w, self.h, polys)
        if clip is not None:
            mask = m_mul(mask, clip)
        self.fill(mask, paint, opacity)
        return mask

    def over(self, top):
        """Composites another canvas of the same size on top of this one."""
        px, tp = self.px, top.px
        for j in range(0, len(px), 4):
            a = tp[j + 3]
            if a <= 0.0:
                continue
            k = 1.0 - a
            px[j] = tp[j] + px[j] * k
            px[j + 1] = tp[j + 1] + px[j + 1] * k
            px[j + 2] = tp[j + 2] + px[j + 2] * k
            px[j + 3] = a + px[j + 3] * k

    def alpha(self):
        return self.px[3::4]

    def rgba8(self):
        """Straight (not premultiplied) 8-bit RGBA tuples, row-major."""
        out = []
        px = self.px
        for j in range(0, len(px), 4):
            a = px[j + 3]
            if a <= 1e-6:
                out.append((0, 0, 0, 0))
                continue
            out.append(tuple(_u8(px[j + c] / a) for c in range(3)) + (_u8(a),))
        return out

    def rgb8_on_white(self):
        out = []
        px = self.px
        for j in range(0, len(px), 4):
            k = 1.0 - px[j + 3]
            out.append(tuple(_u8(px[j + c] + k) for c in range(3)))
        return out


def _u8(v):
    v = int(v * 255.0 + 0.5)
    return 0 if v < 0 else 255 if v > 255 else v


# --------------------------------------------------------------------------------------------
# Colour reduction
# --------------------------------------------------------------------------------------------


def _dist2(a, b):
    # Weighted RGB distance: close enough to perceived difference for picking palette entries.
    dr, dg, db = a[0] - b[0], a[1] - b[1], a[2] - b[2]
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db


def nearest(palette, c, cache=None):
    if cache is not None and c in cache:
        return cache[c]
    best, bi = None, 0
    for i, p in enumerate(palette):
        d = _dist2(p, c)
        if best is None or d < best:
            best, bi = d, i
    if cache is not None:
        cache[c] = bi
    return bi


def median_cut(hist, n):
    """At most n colours for a histogram {rgb: count}; deterministic."""
    if len(hist) <= n:
        return sorted(hist)
    boxes = [sorted(hist.items())]
    while len(boxes) < n:
        best, bi, bch = -1.0, -1, 0
        for i, b in enumerate(boxes):
            if len(b) < 2:
                continue
            ranges = [max(c[0][k] for c in b) - min(c[0][k] for c in b) for k in range(3)]
            ch = max(range(3), key=lambda k: (ranges[k], -k))
            score = ranges[ch] * math.sqrt(sum(c[1] for c in b))
            if score > best:
                best, bi, bch = score, i, ch
        if bi < 0:
            break
        b = sorted(boxes[bi], key=lambda c: (c[0][bch], c[0]))
        total = sum(c[1] for c in b)
        acc, cut = 0, 1
        for j, c in enumerate(b):
            acc += c[1]
            if acc * 2 >= total:
                cut = min(max(j + 1, 1), len(b) - 1)
                break
        boxes[bi:bi + 1] = [b[:cut], b[cut:]]
    pal = []
    for b in boxes:
        total = sum(c[1] for c in b)
        pal.append(tuple(int(sum(c[0][k] * c[1] for c in b) / total + 0.5) for k in range(3)))
    return pal


def floyd_steinberg(w, h, rgb, palette, fixed):
    """Error diffusion onto palette (serpentine). Pixels marked fixed keep palette index 0 and
    neither pass on nor receive error, so the flat background stays clean."""
    err = [[0.0, 0.0, 0.0] for _ in range(w * h)]
    out = [0] * (w * h)
    for y in range(h):
        xs = range(w) if y % 2 == 0 else range(w - 1, -1, -1)
        dirx = 1 if y % 2 == 0 else -1
        for x in xs:
            i = y * w + x
            if fixed[i]:
                out[i] = 0
                continue
            want = [min(max(rgb[i][c] + err[i][c], 0.0), 255.0) for c in range(3)]
            k = nearest(palette[1:], want) + 1
            out[i] = k
            e = [want[c] - palette[k][c] for c in range(3)]
            for dx, dy, f in ((dirx, 0, 7), (-dirx, 1, 3), (0, 1, 5), (dirx, 1, 1)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < w and ny < h and not fixed[ny * w + nx]:
                    t = err[ny * w + nx]
                    for c in range(3):
                        t[c] += e[c] * f / 16.0
    return out


# --------------------------------------------------------------------------------------------
# File formats
# --------------------------------------------------------------------------------------------


def png(w, h, rgba):
    rows = []
    for y in range(h):
        row = bytearray(b"\x00")
        for p in rgba[y * w:(y + 1) * w]:
            row += bytes(p)
        rows.append(bytes(row))

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data +
                struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def _and_mask(w, h, transparent):
    stride = ((w + 31) // 32) * 4
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            if transparent[y * w + x]:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def dib_32(w, h, rgba):
    """Icon image: 32-bit BGRA with alpha, plus the AND mask for renderers without alpha."""
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        for r, g, b, a in rgba[y * w:(y + 1) * w]:
            xor += bytes((b, g, r, a))
    mask = _and_mask(w, h, [p[3] == 0 for p in rgba])
    hdr = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return hdr + bytes(xor) + mask


def dib_8(w, h, rgba):
    """Icon image: 256-colour palette plus 1-bit AND mask. Pixels less than half covered are
    transparent; they use entry 0 (black) so that the XOR step leaves the screen unchanged."""
    opaque = [p[3] >= 128 for p in rgba]
    hist = {}
    for p, o in zip(rgba, opaque):
        if o:
            hist[p[:3]] = hist.get(p[:3], 0) + 1
    palette = [(0, 0, 0)] + median_cut(hist, 255)
    cache = {}
    idx = [nearest(palette[1:], p[:3], cache) + 1 if o else 0 for p, o in zip(rgba, opaque)]
    pal = bytearray()
    for i in range(256):
        r, g, b = palette[i] if i < len(palette) else (0, 0, 0)
        pal += bytes((b, g, r, 0))
    stride = (w + 3) & ~3
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        row[:w] = bytes(idx[y * w:(y + 1) * w])
        xor += row
    mask = _and_mask(w, h, [not o for o in opaque])
    hdr = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 8, 0, len(xor) + len(mask), 0, 0, 256, 0)
    return hdr + bytes(pal) + bytes(xor) + mask


def ico(images):
    """images: list of (size, bit count, DIB bytes)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, bpp, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bpp, len(data),
                               offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def bmp24(w, h, rgb):
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x, (r, g, b) in enumerate(rgb[y * w:(y + 1) * w]):
            row[3 * x:3 * x + 3] = bytes((b, g, r))
        data += row
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return head + info + bytes(data)


# --------------------------------------------------------------------------------------------
# Application icon: glossy blue globe, white arrow sweeping round its lower half
# --------------------------------------------------------------------------------------------


def app_icon(S, shadow=True):
    fg = Canvas(S, S)
    u = S / 48.0  # one pixel of the 48 px design
    cx, cy, R = 0.465 * S, 0.455 * S, 0.405 * S
    disc = cover(S, S, [circle(cx, cy, R)])

    fg.fill(disc, radial(cx - 0.42 * R, cy - 0.45 * R, 1.55 * R,
                         [(0.0, (160, 222, 255)), (0.35, (58, 150, 240)), (0.72, (18, 86, 200)),
                          (1.0, (8, 42, 128))]))

    # Latitude and longitude lines, only where there are pixels enough to show them.
    if S >= 24:
        lw = max(0.9, 1.1 * u)
        # Two meridians (an ellipse outline and the straight central one), the equator seen
        # from slightly above, and two parallels as straight chords.
        grid = [
            m_sub(cover(S, S, [ellipse(cx, cy, 0.48 * R + lw / 2, R)]),
                  cover(S, S, [ellipse(cx, cy, 0.48 * R - lw / 2, R)])),
            cover(S, S, [rect(cx - lw / 2, cy - R, cx + lw / 2, cy + R)]),
            m_sub(cover(S, S, [ellipse(cx, cy, R, 0.30 * R + lw / 2)]),
                  cover(S, S, [ellipse(cx, cy, R, 0.30 * R - lw / 2)])),
        ]
        for yy in (-0.62 * R, 0.62 * R):
            half = math.sqrt(R * R - yy * yy)
            grid.append(cover(S, S, [rect(cx - half, cy + yy - lw / 2, cx + half,
                                          cy + yy + lw / 2)]))
        g = grid[0]
        for m in grid[1:]:
            g = m_max(g, m)
        fg.fill(m_mul(g, disc), (190, 232, 255), 0.45)

    # Gloss: a soft white cap on the upper half.
    cap = cover(S, S, [ellipse(cx - 0.04 * R, cy - 0.44 * R, 0.74 * R, 0.50 * R)])
    fg.fill(m_mul(cap, disc), linear(0, cy - 0.94 * R, 0, cy - 0.02 * R,
                                     [(0.0, (255, 255, 255, 0.92)), (1.0, (255, 255, 255, 0.05))]))
    # Light bouncing up from below gives the ball its roundness.
    low = cover(S, S, [ellipse(cx + 0.05 * R, cy + 0.62 * R, 0.62 * R, 0.32 * R)])
    fg.fill(m_mul(m_blur(low, S, S, max(1, int(round(1.5 * u)))), disc), (110, 230, 255), 0.45)

    # Dark rim.
    rim_w = max(1.0, 1.15 * u)
    rim = m_sub(disc, cover(S, S, [circle(cx, cy, R - rim_w)]))
    fg.fill(rim, (6, 34, 104), 0.9)

    # The arrow: along a tilted ellipse around the lower half, head towards the upper right.
    ax, ay = cx + 0.02 * R, cy + 0.06 * R
    if S >= 24:
        path = Path(elliptic_arc(ax, ay, 0.98 * R, 0.60 * R, 188, 12, rot=-24.0, n=200))
    else:
        path = Path(elliptic_arc(ax - 0.3, ay, 0.90 * R, 0.66 * R, 190, -4, rot=-30.0, n=200))
    end = path.length
    head_len, head_w = 0.20 * S, 0.29 * S
    out_w = max(0.75, 1.0 * u)
    w0, w1 = max(1.2, 0.035 * S), max(2.0, 0.11 * S)
    if S < 24:
        # At 16 px the head must stay readable: larger, with a thinner edge.
        head_len, head_w, out_w, w0, w1 = 4.6, 7.0, 0.6, 1.2, 2.6
    fg.draw(arrow(path, 0.0, end, w0, w1, head_w, head_len, grow=out_w), (6, 34, 104), 0.95)
    fg.draw(arrow(path, 0.0, end, w0, w1, head_w, head_len),
            linear(ax - R, 0, ax + R, 0, [(0.0, (205, 232, 255)), (0.55, (255, 255, 255)),
                                          (1.0, (255, 255, 255))]))

    if not shadow:
        return fg
    out = Canvas(S, S)
    off = max(1, int(round(1.6 * u)))
    sh = m_blur(m_shift(fg.alpha(), S, S, off // 2 + (1 if S < 24 else 0), off), S, S,
                max(1, int(round(1.3 * u))))
    out.fill(sh, (0, 12, 40), 0.55)
    out.over(fg)
    return out


# --------------------------------------------------------------------------------------------
# Recycling symbol: three chasing arrows round a rounded triangle, in greens
# --------------------------------------------------------------------------------------------


def recycle_icon(S):
    cv = Canvas(S, S)
    u = S / 32.0
    cx, cy, Rt = 0.5 * S, 0.60 * S, 0.45 * S
    verts = [(cx + Rt * math.cos(math.radians(a)), cy + Rt * math.sin(math.radians(a)))
             for a in (-90, 30, 150)]
    rc = 0.075 * S
    # Centre line: starts halfway along the left side, goes round the top corner first
    # (clockwise on screen), corners rounded with radius rc.
    pts = []
    mid = ((verts[2][0] + verts[0][0]) / 2, (verts[2][1] + verts[0][1]) / 2)
    pts.append(mid)
    for i in range(3):
        vp, v, vn = verts[i - 1], verts[i], verts[(i + 1) % 3]
        din = ((v[0] - vp[0]), (v[1] - vp[1]))
        ln = math.hypot(*din)
        din = (din[0] / ln, din[1] / ln)
        dout = ((vn[0] - v[0]), (vn[1] - v[1]))
        ln = math.hypot(*dout)
        dout = (dout[0] / ln, dout[1] / ln)
        t = rc * math.sqrt(3.0)  # tangent distance for a 60 degree corner
        p0 = (v[0] - din[0] * t, v[1] - din[1] * t)
        p1 = (v[0] + dout[0] * t, v[1] + dout[1] * t)
        # Arc centre: inwards from p0 by rc.
        c = (p0[0] - din[1] * rc, p0[1] + din[0] * rc)
        a0 = math.atan2(p0[1] - c[1], p0[0] - c[0])
        a1 = math.atan2(p1[1] - c[1], p1[0] - c[0])
        while a1 < a0:
            a1 += 2 * math.pi
        n = 24
        for k in range(n + 1):
            a = a0 + (a1 - a0) * k / n
            pts.append((c[0] + rc * math.cos(a), c[1] + rc * math.sin(a)))
    pts.append(mid)
    loop = Path(pts)
    third = loop.length / 3
    gap = 0.10 * S
    bw = max(2.2, 0.10 * S)
    head_w, head_len = 0.27 * S, 0.17 * S
    grow = max(0.6, 0.85 * u)
    shapes = [arrow(loop, k * third + gap / 2, (k + 1) * third - gap / 2, bw, bw, head_w,
                    head_len) for k in range(3)]
    rims = [arrow(loop, k * third + gap / 2, (k + 1) * third - gap / 2, bw, bw, head_w,
                  head_len, grow=grow) for k in range(3)]
    shades = [
        [(0.0, (150, 230, 110)), (1.0, (40, 160, 60))],
        [(0.0, (110, 210, 90)), (1.0, (20, 130, 50))],
        [(0.0, (130, 220, 100)), (1.0, (30, 145, 55))],
    ]
    for k in range(3):
        cv.draw(rims[k], (8, 88, 36))
        cv.draw(shapes[k], linear(0.15 * S, 0.1 * S, 0.85 * S, 0.9 * S, shades[k]))
    return cv


# --------------------------------------------------------------------------------------------
# globe.bmp: a running transfer
# --------------------------------------------------------------------------------------------

GLOBE_PALETTE = [
    (255, 255, 255),  # background (drawn transparent)
    (0, 24, 72), (0, 40, 120), (0, 64, 168), (24, 96, 208), (56, 132, 232), (112, 172, 244),
    (0, 80, 16), (16, 120, 32), (56, 160, 48), (112, 196, 80), (88, 128, 64), (40, 100, 120),
    (160, 164, 172), (200, 202, 208), (232, 232, 236), (176, 200, 228),
]

# Land in the unit disc (orthographic view over the Atlantic).
CONTINENTS = [
    # North America
    [(-0.98, -0.30), (-0.90, -0.55), (-0.72, -0.74), (-0.48, -0.86), (-0.25, -0.84),
     (-0.12, -0.70), (-0.22, -0.58), (-0.30, -0.40), (-0.40, -0.30), (-0.46, -0.12),
     (-0.58, -0.02), (-0.70, -0.10), (-0.86, -0.08)],
    # South America
    [(-0.52, 0.06), (-0.34, 0.08), (-0.14, 0.22), (-0.10, 0.36), (-0.22, 0.52), (-0.32, 0.72),
     (-0.42, 0.88), (-0.50, 0.74), (-0.56, 0.50), (-0.62, 0.28)],
    # Greenland
    [(-0.10, -0.92), (0.10, -0.95), (0.14, -0.82), (0.00, -0.70), (-0.10, -0.76)],
    # Europe
    [(0.24, -0.46), (0.30, -0.66), (0.46, -0.80), (0.66, -0.76), (0.82, -0.56), (0.70, -0.40),
     (0.50, -0.38), (0.36, -0.34)],
    # Africa
    [(0.16, -0.24), (0.40, -0.32), (0.62, -0.28), (0.80, -0.10), (0.86, 0.10), (0.72, 0.36),
     (0.58, 0.66), (0.46, 0.72), (0.40, 0.50), (0.34, 0.22), (0.18, 0.10), (0.10, -0.06)],
]


def globe_bmp():
    S = 32
    cx, cy, R = 15.5, 15.0, 14.2
    disc = cover(S, S, [circle(cx, cy, R)])
    land = cover(S, S, [[(cx + x * R, cy + y * R) for x, y in c] for c in CONTINENTS])
    light = (-0.52, -0.60, 0.61)
    ln = math.sqrt(sum(v * v for v in light))
    light = tuple(v / ln for v in light)
    sea_base, land_base, rim_col = (44, 118, 236), (64, 170, 56), (214, 216, 222)
    cv = Canvas(S, S)

    def shade(x, y, base):
        u, v = (x - cx) / R, (y - cy) / R
        r2 = min(u * u + v * v, 1.0)
        nz = math.sqrt(1.0 - r2)
        lam = max(0.0, u * light[0] + v * light[1] + nz * light[2])
        k = 0.45 + 0.75 * lam
        col = tuple(min(255.0, c * k) for c in base)
        # Light grey rim on the lit (upper left) side.
        r = math.sqrt(r2)
        side = max(0.0, -(u + v) / (r * math.sqrt(2.0))) if r > 0 else 0.0
        t = smoothstep(0.72, 0.98, r) * side ** 0.7
        return mix(col, rim_col, min(1.0, 1.15 * t))

    cv.fill(disc, lambda x, y: shade(x, y, sea_base))
    cv.fill(m_mul(land, disc), lambda x, y: shade(x, y, land_base))
    rgb = [tuple(float(c) for c in p) for p in cv.rgb8_on_white()]
    fixed = [m <= 0.0 for m in disc]
    idx = floyd_steinberg(S, S, rgb, GLOBE_PALETTE, fixed)
    return [GLOBE_PALETTE[i] for i in idx]


# --------------------------------------------------------------------------------------------
# done.bmp: a finished transfer
# --------------------------------------------------------------------------------------------

DONE_PALETTE = [
    (255, 255, 255),  # background and the clipboard's sheet (drawn transparent)
    (0, 0, 0),
    (150, 100, 0),     # frame edge
    (255, 208, 0),     # frame
    (255, 240, 150),   # frame highlight
    (228, 16, 16),     # red
    (136, 0, 0),       # dark red
    (244, 150, 150),   # red against white
    (224, 224, 224),   # light grey
    (176, 176, 176),   # grey
    (96, 96, 96),      # dark grey
    (128, 128, 128),   # mid grey
    (0, 232, 0),       # light
    (0, 112, 0),       # light's edge
]


def notched(x0, y0, x1, y1):
    return [rect(x0 + 1, y0, x1 - 1, y1), rect(x0, y0 + 1, x1, y1 - 1)]


def done_bmp():
    S = 32
    P = DONE_PALETTE
    cv = Canvas(S, S)
    # Clipboard. Pixel-aligned, so nothing here needs in-between colours; the corners are
    # notched by one pixel instead of being rounded.
    cv.draw(notched(1, 3, 21, 28), P[2])
    cv.draw(notched(2, 4, 20, 27), P[3])
    cv.draw([rect(3, 4, 19, 5), rect(2, 5, 3, 26)], P[4])
    cv.draw([rect(4, 7, 18, 25)], P[2])
    cv.draw([rect(5, 8, 18, 25)], P[0])
    # Its clip.
    cv.draw(notched(7, 1, 15, 6), P[1])
    cv.draw([rect(8, 2, 14, 5)], P[11])
    cv.draw([rect(8, 2, 14, 3)], P[8])
    cv.draw([rect(10, 0, 12, 2)], P[1])
    # The tick.
    cv.draw(polyline_stroke([(7.2, 15.2), (10.2, 19.6), (16.0, 10.4)], 1.55), P[6])
    cv.draw(polyline_stroke([(7.2, 15.2), (10.2, 19.6), (16.0, 10.4)], 1.0), P[5])
    # Drive.
    cv.draw([rect(12, 21, 32, 32)], P[1])
    cv.draw([rect(13, 22, 31, 31)], P[9])
    cv.draw([rect(13, 22, 31, 24)], P[8])
    cv.draw([rect(13, 24, 31, 25)], P[10])
    cv.draw([rect(15, 27, 24, 28)], P[10])
    cv.draw([rect(15, 28, 24, 29)], P[8])
    cv.draw([rect(26, 26, 30, 29)], P[13])
    cv.draw([rect(27, 27, 29, 28)], P[12])
    # The arrow, curving from above the clipboard down into the drive.
    path = Path(elliptic_arc(20.5, 20.0, 6.5, 13.0, -90, 0, n=80))
    cv.draw(arrow(path, 1.0, path.length + 1.2, 2.2, 3.2, 8.0, 5.0, grow=0.7), P[6])
    cv.draw(arrow(path, 1.0, path.length + 1.2, 2.2, 3.2, 8.0, 5.0), P[5])
    rgb = cv.rgb8_on_white()
    cache = {}
    return [P[nearest(P, p, cache)] for p in rgb]


# --------------------------------------------------------------------------------------------
# filecopy.png: a sheet flying from one folder into another
# --------------------------------------------------------------------------------------------

FRAME_W, FRAME_H, FRAMES = 272, 60, 20
FOLDER_EDGE = (140, 96, 16)


def draw_folder_back(cv, x0, y0):
    cv.draw([round_rect(x0, y0 + 4, x0 + 40, y0 + 28, 2.0),
             round_rect(x0 + 1, y0, x0 + 17, y0 + 8, 2.0)], FOLDER_EDGE)
    cv.draw([round_rect(x0 + 1, y0 + 5, x0 + 39, y0 + 27, 1.2),
             round_rect(x0 + 2, y0 + 1, x0 + 16, y0 + 8, 1.2)],
            linear(0, y0, 0, y0 + 28, [(0.0, (246, 200, 72)), (1.0, (214, 160, 36))]))
    # The inside of the folder, in shadow.
    cv.draw([rect(x0 + 2, y0 + 7, x0 + 38, y0 + 12)], (196, 142, 28), 0.6)


def draw_folder_front(cv, x0, y0):
    outer = [(x0 + 4, y0 + 10), (x0 + 43, y0 + 10), (x0 + 40, y0 + 28), (x0, y0 + 28)]
    cv.draw([outer], FOLDER_EDGE)
    cv.draw([inset_convex(outer, 1.0)],
            linear(0, y0 + 10, 0, y0 + 28, [(0.0, (255, 236, 140)), (0.25, (255, 222, 100)),
                                            (1.0, (240, 186, 50))]))
    # A highlight along the top edge.
    cv.draw([band([(x0 + 5.5, y0 + 11.6), (x0 + 41.3, y0 + 11.6)], 0.9)], (255, 250, 215), 0.9)


def draw_sheet(cv, px, py, angle):
    w2, h2 = 8.0, 10.0
    body = rotate_pts(rect(px - w2, py - h2, px + w2, py + h2), angle, px, py)
    cv.draw([body], (120, 120, 120))
    cv.draw([inset_convex(body, 1.0)], (255, 255, 255))
    lines = []
    for dy, x1 in ((-6.0, 4.5), (-3.0, 4.5), (0.0, 4.5), (3.0, 4.5), (6.0, 1.0)):
        lines.append(rotate_pts(rect(px - 4.5, py + dy - 0.55, px + x1, py + dy + 0.55), angle,
                                px, py))
    cv.draw(lines, (150, 150, 150))


def filecopy_frames():
    left_x, right_x, fy = 36, 196, 26
    x0, x1 = left_x + 20.0, right_x + 20.0
    y_low, lift = 44.0, 26.0
    frames = []
    for k in range(FRAMES):
        t = (k + 0.5) / FRAMES
        cv = Canvas(FRAME_W, FRAME_H)
        draw_folder_back(cv, left_x, fy)
        draw_folder_back(cv, right_x, fy)
        px = x0 + (x1 - x0) * (1 - math.cos(math.pi * t)) / 2
        py = y_low - lift * math.sin(math.pi * t)
        draw_sheet(cv, px, py, 24.0 * math.sin(2 * math.pi * t))
        draw_folder_front(cv, left_x, fy)
        draw_folder_front(cv, right_x, fy)
        frames.append(cv.rgba8())
    return frames


# --------------------------------------------------------------------------------------------
# Checks on what was written
# --------------------------------------------------------------------------------------------


def check_ico(data, expected):
    """expected: list of (size, bit count) in file order."""
    res, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (res, kind, count) == (0, 1, len(expected)), (res, kind, count)
    for i, (size, bpp) in enumerate(expected):
        w, h, colours, _, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", data,
                                                                            6 + 16 * i)
        assert (w, h, planes, bits) == (size % 256, size % 256, 1, bpp), (i, w, h, planes, bits)
        assert offset + length <= len(data)
        hs, dw, dh, dplanes, dbits = struct.unpack_from("<IiiHH", data, offset)
        assert (hs, dw, dh, dplanes, dbits) == (40, size, 2 * size, 1, bpp)
        pal = 256 * 4 if bpp == 8 else 0
        xor = ((size * bpp + 31) // 32) * 4 * size
        andm = ((size + 31) // 32) * 4 * size
        assert length == 40 + pal + xor + andm, (i, length)


def check_bmp(data, colours):
    assert data[:2] == b"BM"
    size, _, _, off = struct.unpack_from("<IHHI", data, 2)
    assert size == len(data) and off == 54
    hs, w, h, planes, bits, comp = struct.unpack_from("<IiiHHI", data, 14)
    assert (hs, w, h, planes, bits, comp) == (40, 32, 32, 1, 24, 0)
    stride = (w * 3 + 3) & ~3
    seen = set()
    for y in range(h):
        for x in range(w):
            seen.add(bytes(data[off + y * stride + 3 * x:off + y * stride + 3 * x + 3]))
    assert len(seen) == colours, len(seen)
    # The first stored row is the bottom one: its first pixel is the transparent colour.
    assert data[off:off + 3] == b"\xff\xff\xff"


def write(name, data):
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    app32 = {s: app_icon(s, shadow=True).rgba8() for s in (16, 32, 48)}
    app8 = {s: app_icon(s, shadow=False).rgba8() for s in (16, 32, 48)}
    # Full-colour images first: a reader that takes the first image gets the best one.
    images = [(s, 32, dib_32(s, s, app32[s])) for s in (48, 32, 16)]
    images += [(s, 8, dib_8(s, s, app8[s])) for s in (48, 32, 16)]
    data = ico(images)
    check_ico(data, [(48, 32), (32, 32), (16, 32), (48, 8), (32, 8), (16, 8)])
    write("app.ico", data)

    for s in (16, 32, 48, 64, 128, 256):
        pix = app32[s] if s in app32 else app_icon(s, shadow=True).rgba8()
        write(os.path.join("icons", "hicolor", "%dx%d" % (s, s), "apps", "tarnwick_setup.png"),
              png(s, s, pix))

    data = ico([(s, 8, dib_8(s, s, recycle_icon(s).rgba8())) for s in (32, 16)])
    check_ico(data, [(32, 8), (16, 8)])
    write("recycle.ico", data)

    data = bmp24(32, 32, globe_bmp())
    check_bmp(data, 17)
    write("globe.bmp", data)

    data = bmp24(32, 32, done_bmp())
    check_bmp(data, 14)
    write("done.bmp", data)

    frames = filecopy_frames()
    strip = [p for f in frames for p in f]
    assert len(strip) == FRAME_W * FRAME_H * FRAMES
    write("filecopy.png", png(FRAME_W, FRAME_H * FRAMES, strip))


if __name__ == "__main__":
    main()
