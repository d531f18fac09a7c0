#!/usr/bin/env python3
"""Draws the window's pictures and writes them beside this script.

  openfile.bmp    84 x 20, 24 bits: OPEN FILE, white capitals on black
  fullscreen.bmp 100 x 20, 24 bits: FULL SCREEN, white capitals on black
  grip.ico        32 x 32, black and white with a transparent surround: a double-headed
                  arrow from top-left to bottom-right (the resize grip)

Run it again after a change and commit its output with it."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# 5 x 7 capitals, one string of five cells per row ('#' lit).
GLYPHS = {
    'C': [" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"],
    'E': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    'F': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    'I': ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"],
    'L': ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    'N': ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    'O': [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    'P': ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    'R': ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    'S': [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    'U': ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    ' ': ["     "] * 7,
}


def text_picture(text, width, height):
    """Rows of booleans: the text centred, each glyph cell drawn 1 wide and 2 high."""
    advance = 7
    lit = [[False] * width for _ in range(height)]
    left = (width - (len(text) * advance - 2)) // 2
    top = (height - 14) // 2
    for i, ch in enumerate(text):
        for gy, row in enumerate(GLYPHS[ch]):
            for gx, cell in enumerate(row):
                if cell == '#':
                    for dy in (0, 1):
                        lit[top + gy * 2 + dy][left + i * advance + gx] = True
    return lit


def write_bmp(name, lit):
    height, width = len(lit), len(lit[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(height)):  # bottom-up
        row = bytearray()
        for x in range(width):
            row += b'\xff\xff\xff' if lit[y][x] else b'\x00\x00\x00'
        pixels += row + b'\x00' * (stride - len(row))
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(header + info + pixels)


def grip_picture():
    """32 x 32 cells: 'B' black, 'W' white outline, None transparent."""
    size = 32
    cells = [[None] * size for _ in range(size)]
    black = set()
    for i in range(4, 28):  # the shaft, two pixels thick
        black.add((i, i))
        black.add((i + 1, i) if i < 27 else (i, i))
    for i in range(4, 13):  # the two heads: an L at each end
        black.update({(i, 4), (4, i), (i, 5), (5, i)})
        black.update({(31 - i, 27), (27, 31 - i), (31 - i, 26), (26, 31 - i)})
    for (x, y) in black:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if 0 <= x + dx < size and 0 <= y + dy < size:
                    cells[y + dy][x + dx] = 'W'
    for (x, y) in black:
        cells[y][x] = 'B'
    return cells


def write_ico(name, cells):
    size = len(cells)
    row_bytes = 4  # 32 one-bit pixels
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        xbits = mbits = 0
        for x in range(size):
            bit = 1 << (31 - x)
            if cells[y][x] == 'W':
                xbits |= bit
            if cells[y][x] is None:
                mbits |= bit
        xor += struct.pack('>I', xbits)
        mask += struct.pack('>I', mbits)
    palette = b'\x00\x00\x00\x00' + b'\xff\xff\xff\x00'
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 1, 0, len(xor) + len(mask), 0, 0, 2, 0)
    image = info + palette + xor + mask
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', size, size, 2, 0, 1, 1, len(image), 6 + 16)
    assert row_bytes * size == len(xor)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(directory + entry + image)


if __name__ == '__main__':
    write_bmp('openfile.bmp', text_picture('OPEN FILE', 84, 20))
    write_bmp('fullscreen.bmp', text_picture('FULL SCREEN', 100, 20))
    write_ico('grip.ico', grip_picture())
