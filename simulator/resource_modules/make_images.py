#!/usr/bin/env python3
"""Draws the pictures of the sample product resource modules.

Writes, into the output folder:
  gauge_<id>.bmp   the gauge icon bitmaps 15000-15015: warning triangles (15000 + 4k) and
                   end marks (15001 + 4k) at four sizes, each with its mask at id + 2
                   (black where the picture is, white around it)
  icon_<id>.ico    the icons 15110 (ink low: warning triangle), 15111 (ink end: end
                   mark) and 128 (the popup's window icon, stored in the string module),
                   each with a 16x16 4-bit, a 32x32 32-bit and a 48x48 PNG image
  rc_<id>.png      the pictures the HTML pages show: 17601 ink tanks, 17602 a background
                   strip, 17603 a small drop (stored in the string module)
  Corporate_Logo.png  the maker's logo the popup dialogs show (installed into the
                   printer's product data folder): a "V" and three ink drops on blue
  preview/*.png    enlarged copies of everything above, for looking at them

  make_images.py <output folder> [--utf16 <in> <out> ...]

With --utf16, each UTF-8 text file <in> (string files, pages) is also written as <out> in UTF-16LE with a
byte-order mark and CR LF line ends.
"""

import os
import struct
import sys
import zlib

WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)
CLEAR = (0, 0, 0, 0)
YELLOW = (255, 204, 0, 255)
RED = (220, 20, 30, 255)
DARK = (40, 40, 40, 255)


class Canvas:
    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def inside(self, test, c):
        # Fills every pixel whose centre passes the test.
        for y in range(self.h):
            for x in range(self.w):
                if test(x + 0.5, y + 0.5):
                    self.px[y][x] = c


def triangle_test(ax, ay, bx, by, cx, cy):
    def edge(px, py, x0, y0, x1, y1):
        return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)

    def test(x, y):
        e0 = edge(x, y, ax, ay, bx, by)
        e1 = edge(x, y, bx, by, cx, cy)
        e2 = edge(x, y, cx, cy, ax, ay)
        return (e0 >= 0 and e1 >= 0 and e2 >= 0) or (e0 <= 0 and e1 <= 0 and e2 <= 0)
    return test


def warning_triangle(size):
    """A yellow triangle with a dark border and an exclamation mark."""
    c = Canvas(size, size)
    s = float(size)
    c.inside(triangle_test(s / 2, 0.3, 0.3, s - 0.5, s - 0.3, s - 0.5), DARK)
    b = max(1.2, s / 12)
    c.inside(triangle_test(s / 2, 0.3 + 2.2 * b, 0.3 + 1.7 * b, s - 0.5 - b, s - 0.3 - 1.7 * b, s - 0.5 - b), YELLOW)
    bar = max(1, round(s / 10))
    x0 = (size - bar) // 2
    c.rect(x0, round(s * 0.36), x0 + bar, round(s * 0.68), BLACK)
    c.rect(x0, round(s * 0.75), x0 + bar, round(s * 0.75) + bar, BLACK)
    return c


def end_mark(size):
    """A red disc with a white cross: the cartridge is used up."""
    c = Canvas(size, size)
    r = size / 2.0
    c.inside(lambda x, y: (x - r) ** 2 + (y - r) ** 2 <= (r - 0.3) ** 2, RED)
    w = max(1.0, size / 9.0)
    lo, hi = size * 0.28, size * 0.72

    def cross(x, y):
        if not (lo <= x <= hi and lo <= y <= hi):
            return False
        return abs(x - y) <= w or abs(x + y - size) <= w
    c.inside(cross, WHITE)
    return c


def ink_tanks(w, h):
    """Four ink cartridges (cyan, magenta, yellow, black) in a row, partly filled."""
    c = Canvas(w, h, WHITE)
    inks = [((0, 170, 230, 255), 0.8), ((220, 0, 140, 255), 0.45), ((250, 215, 0, 255), 0.65), ((30, 30, 30, 255), 0.15)]
    tank_w = w // 6
    gap = (w - 4 * tank_w) // 5
    top, bottom = h // 6, h - h // 10
    for i, (ink, level) in enumerate(inks):
        x0 = gap + i * (tank_w + gap)
        x1 = x0 + tank_w
        c.rect(x0 + tank_w // 3, top - h // 12, x1 - tank_w // 3, top, (120, 120, 120, 255))  # cap
        c.rect(x0, top, x1, bottom, (90, 90, 90, 255))
        c.rect(x0 + 2, top + 2, x1 - 2, bottom - 2, (235, 235, 235, 255))
        fill_top = int(bottom - 2 - (bottom - top - 4) * level)
        c.rect(x0 + 2, fill_top, x1 - 2, bottom - 2, ink)
        c.rect(x1 - 2 - tank_w // 6, top + 2, x1 - 2, bottom - 2, (200, 200, 200, 255))  # depth
        c.rect(x1 - 2 - tank_w // 6, fill_top, x1 - 2, bottom - 2, tuple(v * 3 // 4 for v in ink[:3]) + (255,))
    return c


def background_strip(w, h):
    c = Canvas(w, h)
    for y in range(h):
        v = 255 - (y * 40) // max(1, h - 1)
        c.rect(0, y, w, y + 1, (v, v, 255, 255))
    return c


def drop(size):
    c = Canvas(size, size)
    r = size * 0.32
    cx, cy = size / 2, size * 0.62
    c.inside(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r or triangle_test(cx, size * 0.05, cx - r * 0.95, cy - r * 0.3, cx + r * 0.95, cy - r * 0.3)(x, y), (0, 120, 220, 255))
    return c


def corporate_logo(w, h):
    """The maker's logo: a white "V" and a cyan, a magenta and a yellow drop on a blue field."""
    blue = (0, 60, 140, 255)
    c = Canvas(w, h, WHITE)
    c.inside(lambda x, y: 2 <= x <= w - 2 and 2 <= y <= h - 2 and not (
        (x < 6 or x > w - 6) and (y < 6 or y > h - 6) and
        min((x - 6) ** 2, (x - w + 6) ** 2) + min((y - 6) ** 2, (y - h + 6) ** 2) > 16), blue)
    # The "V": two strokes meeting at the bottom.
    top, bottom, left, right, stroke = h * 0.2, h * 0.8, h * 0.25, h * 1.05, h * 0.11
    mid = (left + right) / 2

    def v_shape(x, y):
        if not (top <= y <= bottom):
            return False
        t = (y - top) / (bottom - top)
        return abs(x - (left + (mid - left) * t)) <= stroke or abs(x - (right - (right - mid) * t)) <= stroke
    c.inside(v_shape, WHITE)
    r = h * 0.16
    for i, ink in enumerate(((0, 170, 230, 255), (220, 0, 140, 255), (250, 215, 0, 255))):
        cx, cy = h * 1.45 + i * h * 0.55, h * 0.58
        c.inside(lambda x, y, cx=cx, cy=cy: (x - cx) ** 2 + (y - cy) ** 2 <= r * r or
                 triangle_test(cx, cy - 2.1 * r, cx - 0.95 * r, cy - 0.3 * r, cx + 0.95 * r, cy - 0.3 * r)(x, y), ink)
    return c


def main_icon(size):
    """The popup's window icon: the maker's blue field with a cyan, a magenta and a yellow drop."""
    c = Canvas(size, size)
    s = float(size)
    corner = s / 6
    c.inside(lambda x, y: min(x, s - x) >= corner or min(y, s - y) >= corner or
             (min(x, s - x) - corner) ** 2 + (min(y, s - y) - corner) ** 2 <= corner * corner, (0, 60, 140, 255))
    r = s * 0.13
    for i, ink in enumerate(((0, 170, 230, 255), (220, 0, 140, 255), (250, 215, 0, 255))):
        cx, cy = s * (0.22 + 0.28 * i), s * 0.62
        c.inside(lambda x, y, cx=cx, cy=cy: (x - cx) ** 2 + (y - cy) ** 2 <= r * r or
                 triangle_test(cx, cy - 2.2 * r, cx - 0.95 * r, cy - 0.3 * r, cx + 0.95 * r, cy - 0.3 * r)(x, y), ink)
    return c


def on_white(c):
    out = Canvas(c.w, c.h, WHITE)
    for y in range(c.h):
        for x in range(c.w):
            if c.px[y][x][3] >= 128:
                out.px[y][x] = c.px[y][x][:3] + (255,)
    return out


def mask_of(c):
    """Black where the picture is, white elsewhere."""
    out = Canvas(c.w, c.h, WHITE)
    for y in range(c.h):
        for x in range(c.w):
            if c.px[y][x][3] >= 128:
                out.px[y][x] = BLACK
    return out


# --- DIB writing -------------------------------------------------------------------

def palette_for(c, bits):
    colours = []
    for row in c.px:
        for p in row:
            rgb = p[:3]
            if rgb not in colours:
                colours.append(rgb)
    if len(colours) > (1 << bits):
        raise ValueError("too many colours for %d bits" % bits)
    return colours


def dib_rows(c, bits, palette):
    rows = []
    for y in range(c.h - 1, -1, -1):  # bottom-up
        row = bytearray()
        if bits == 32:
            for p in c.px[y]:
                row += bytes((p[2], p[1], p[0], p[3]))
        elif bits == 24:
            for p in c.px[y]:
                row += bytes((p[2], p[1], p[0]))
        else:
            per_byte = 8 // bits
            acc, n = 0, 0
            for p in c.px[y]:
                acc = (acc << bits) | palette.index(p[:3])
                n += 1
                if n == per_byte:
                    row.append(acc)
                    acc, n = 0, 0
            if n:
                row.append(acc << (bits * (per_byte - n)))
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    return b"".join(rows)


def mask_rows(c):
    """The AND mask of an icon image: 1 where the background shows through."""
    rows = []
    for y in range(c.h - 1, -1, -1):
        row = bytearray()
        acc, n = 0, 0
        for p in c.px[y]:
            acc = (acc << 1) | (1 if p[3] < 128 else 0)
            n += 1
            if n == 8:
                row.append(acc)
                acc, n = 0, 0
        if n:
            row.append(acc << (8 - n))
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    return b"".join(rows)


def dib(c, bits, icon=False):
    palette = palette_for(c, bits) if bits <= 8 else []
    if bits <= 8:
        palette += [(0, 0, 0)] * ((1 << bits) - len(palette))
    pixels = dib_rows(c, bits, palette)
    mask = mask_rows(c) if icon else b""
    header = struct.pack("<IiiHHIIiiII", 40, c.w, c.h * (2 if icon else 1), 1, bits, 0,
                         len(pixels) + len(mask), 2835, 2835, len(palette), 0)
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    return header + table + pixels + mask


def bmp_file(c, bits):
    body = dib(c, bits)
    header_and_table = 40 + (4 * (1 << bits) if bits <= 8 else 0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, 14 + header_and_table) + body


def png_file(c):
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in c.px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", c.w, c.h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_file(images):
    """images: list of (canvas, kind) with kind 4, 32 (DIB bits) or 'png'."""
    blobs = []
    for c, kind in images:
        if kind == "png":
            blobs.append((c, 32, png_file(c)))
        else:
            source = on_white(c) if kind < 32 else c
            if kind < 32:
                # Keep the transparency in the mask: copy alpha back after flattening.
                for y in range(c.h):
                    for x in range(c.w):
                        source.px[y][x] = source.px[y][x][:3] + (c.px[y][x][3],)
            blobs.append((c, kind, dib(source, kind, icon=True)))
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for c, bits, data in blobs:
        colours = (1 << bits) if bits < 8 else 0
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in blobs)


def preview(c, scale):
    big = Canvas(c.w * scale, c.h * scale)
    for y in range(big.h):
        for x in range(big.w):
            p = c.px[y // scale][x // scale]
            # A checkerboard behind transparent pixels, so the shape is visible.
            if p[3] < 128:
                p = (200, 200, 200, 255) if ((x // 4 + y // 4) % 2) else (240, 240, 240, 255)
            big.px[y][x] = p[:3] + (255,)
    return png_file(big)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def convert_string_file(source, target):
    with open(source, "r", encoding="utf-8") as f:
        lines = f.read().splitlines()
    write(target, b"\xff\xfe" + "\r\n".join(lines + [""]).encode("utf-16-le"))


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    out = argv[1]
    previews = os.path.join(out, "preview")
    os.makedirs(previews, exist_ok=True)

    # Gauge icon bitmaps: decreasing sizes, a mix of colour depths.
    sizes = [(32, 24, 32), (24, 8, 4), (16, 24, 24), (12, 8, 4)]
    for k, (size, warn_bits, end_bits) in enumerate(sizes):
        for base, painter, bits in ((15000, warning_triangle, warn_bits), (15001, end_mark, end_bits)):
            picture = painter(size)
            image_id = base + 4 * k
            write(os.path.join(out, "gauge_%d.bmp" % image_id), bmp_file(on_white(picture), bits))
            write(os.path.join(out, "gauge_%d.bmp" % (image_id + 2)), bmp_file(mask_of(picture), 1))
            write(os.path.join(previews, "gauge_%d.png" % image_id), preview(on_white(picture), 8))
            write(os.path.join(previews, "gauge_%d.png" % (image_id + 2)), preview(mask_of(picture), 8))

    for icon_id, painter in ((15110, warning_triangle), (15111, end_mark), (128, main_icon)):
        images = [(painter(16), 4), (painter(32), 32), (painter(48), "png")]
        write(os.path.join(out, "icon_%d.ico" % icon_id), ico_file(images))
        for c, kind in images:
            write(os.path.join(previews, "icon_%d_%d.png" % (icon_id, c.w)), preview(c, 6))

    pictures = {17601: ink_tanks(200, 100), 17602: background_strip(8, 100), 17603: drop(24)}
    for image_id, c in pictures.items():
        write(os.path.join(out, "rc_%d.png" % image_id), png_file(c))
        write(os.path.join(previews, "rc_%d.png" % image_id), preview(c, 3))

    logo = corporate_logo(120, 40)
    write(os.path.join(out, "Corporate_Logo.png"), png_file(logo))
    write(os.path.join(previews, "Corporate_Logo.png"), preview(logo, 3))

    rest = argv[2:]
    if rest and rest[0] == "--utf16":
        pairs = rest[1:]
        if len(pairs) % 2:
            print("--utf16 wants pairs of files", file=sys.stderr)
            return 2
        for i in range(0, len(pairs), 2):
            convert_string_file(pairs[i], pairs[i + 1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
