#!/usr/bin/env python3
"""Draws the program's icons and writes them as icon resources.

Icon group "ABC" (images 50 to 54): a black film clapperboard whose body carries a white play
triangle, at 16, 32, 48, 64 and 128 pixels, 32 bits per pixel with an alpha channel for soft
edges. Icon group 1 (images 30001 and 30002): a plain window at 16 and 32 pixels in the 16
standard colours (4 bits per pixel); it is the window class's own icon before start-up sets ours.

Every image is a device-independent bitmap as icon resources hold them: a BITMAPINFOHEADER with
twice the height, the palette (4-bit images only), the colour pixels bottom-up, then the 1-bit
AND mask (1 = transparent). No PNG.

Written next to this script, and committed with it:
  icon<N>.dib       the image of icon resource N (resource type 3, RT_ICON)
  abc.grp, win.grp  the group directories (resource type 14, RT_GROUP_ICON) naming those images
  abc.ico, win.ico  the same images as .ico files, for viewing in any image program

Run: python3 resources/icons/make-icons.py   (standard library only; output is deterministic)
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- the clapperboard, 32 bits

BLACK = (16, 16, 16)
WHITE = (255, 255, 255)


def inside_polygon(x, y, points):
    """Even-odd test of (x, y) against a polygon given in unit coordinates."""
    inside = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            cross = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < cross:
                inside = not inside
    return inside


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


# The hinged clapper arm, tilted up to the right, and the white stripes across it. A stripe is
# given in the arm's own coordinates (u along the arm from the hinge, v across it from its lower
# edge) and mapped onto the arm's four corners.
ARM_LOWER_LEFT, ARM_LOWER_RIGHT = (0.06, 0.33), (0.91, 0.15)
ARM_UPPER_LEFT, ARM_UPPER_RIGHT = (0.06, 0.22), (0.88, 0.04)
ARM = [ARM_LOWER_LEFT, ARM_UPPER_LEFT, ARM_UPPER_RIGHT, ARM_LOWER_RIGHT]


def arm_point(u, v):
    lower = [a + u * (b - a) for a, b in zip(ARM_LOWER_LEFT, ARM_LOWER_RIGHT)]
    upper = [a + u * (b - a) for a, b in zip(ARM_UPPER_LEFT, ARM_UPPER_RIGHT)]
    return tuple(lo + v * (up - lo) for lo, up in zip(lower, upper))


STRIPES = [[arm_point(a, 0), arm_point(a + 0.12, 0), arm_point(a + 0.20, 1), arm_point(a + 0.08, 1)]
           for a in (0.10, 0.38, 0.66)]
BODY = (0.06, 0.36, 0.94, 0.94, 0.07)
PLAY = [(0.39, 0.50), (0.39, 0.84), (0.69, 0.67)]


def clapper_sample(x, y):
    """Colour at a point of the unit square, or None where the icon is transparent."""
    if inside_polygon(x, y, PLAY):
        return WHITE
    if inside_rounded_rect(x, y, *BODY):
        return BLACK
    if inside_polygon(x, y, ARM):
        for stripe in STRIPES:
            if inside_polygon(x, y, stripe):
                return WHITE
        return BLACK
    return None


def draw_clapper(size):
    """Rows top-down of (b, g, r, a), 8 x 8 samples a pixel for soft edges."""
    n = 8
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            covered = 0
            r = g = b = 0
            for sy in range(n):
                for sx in range(n):
                    c = clapper_sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if c is not None:
                        covered += 1
                        r += c[0]
                        g += c[1]
                        b += c[2]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * covered / (n * n))
                row.append((round(b / covered), round(g / covered), round(r / covered), alpha))
        rows.append(row)
    return rows


def mask_rows(size, transparent):
    """The AND mask, bottom-up, each row padded to 32 bits; transparent(x, y) -> bool."""
    stride = ((size + 31) // 32) * 4
    out = b""
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if transparent(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += bytes(row)
    return out


def dib32(size):
    pixels = draw_clapper(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes(p) for row in reversed(pixels) for p in row)
    return header + colour + mask_rows(size, lambda x, y: pixels[y][x][3] == 0)


# ---------------------------------------------------------------- the plain window, 16 colours

# The standard 16-colour palette, as RGB; indices used below.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
K_BLACK, K_NAVY, K_SILVER, K_GREY, K_WHITE = 0, 4, 7, 8, 15


def draw_window(size):
    """Rows top-down of palette indices, None for transparent: frame, title bar, client area."""
    s = size / 16
    left, top, right, bottom = round(1 * s), round(2 * s), round(15 * s) - 1, round(14 * s) - 1
    title = top + max(2, round(3 * s))
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if not (left <= x <= right and top <= y <= bottom):
                row.append(None)
            elif x in (left, right) or y in (top, bottom):
                row.append(K_BLACK)
            elif y < title:
                row.append(K_NAVY)
            elif y == title:
                row.append(K_GREY)
            else:
                row.append(K_WHITE)
        rows.append(row)
    # Three small boxes at the right of the title bar (minimize, maximize, close).
    box = max(1, round(2 * s) - 1)
    for i in range(3):
        bx = right - (i + 1) * (box + 1)
        for y in range(top + 1 + (1 if size > 16 else 0), min(title, top + 1 + box + 1)):
            for x in range(bx, bx + box):
                if left < x < right:
                    rows[y][x] = K_SILVER
    return rows


def dib4(size):
    pixels = draw_window(size)
    stride = ((size * 4 + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour = b""
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, index in enumerate(row):
            value = 0 if index is None else index
            line[x // 2] |= value << (4 if x % 2 == 0 else 0)
        colour += bytes(line)
    return header + palette + colour + mask_rows(size, lambda x, y: pixels[y][x] is None)


# ---------------------------------------------------------------- resource and file formats

def entry(size, bits, data):
    """width, height, colour count, reserved, planes, bit count, bytes in resource."""
    return struct.pack("<BBBBHHI", size % 256, size % 256, 16 if bits == 4 else 0, 0, 1, bits,
                       len(data))


def group_directory(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    for resource_id, size, bits, data in images:
        out += entry(size, bits, data) + struct.pack("<H", resource_id)
    return out


def ico_file(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for _, size, bits, data in images:
        out += entry(size, bits, data) + struct.pack("<I", offset)
        offset += len(data)
    return out + b"".join(data for _, _, _, data in images)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    abc = [(50 + i, size, 32, dib32(size)) for i, size in enumerate((16, 32, 48, 64, 128))]
    win = [(30001, 16, 4, dib4(16)), (30002, 32, 4, dib4(32))]
    for resource_id, _, _, data in abc + win:
        write("icon%d.dib" % resource_id, data)
    write("abc.grp", group_directory(abc))
    write("win.grp", group_directory(win))
    write("abc.ico", ico_file(abc))
    write("win.ico", ico_file(win))


if __name__ == "__main__":
    main()
