#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Renders a terminal capture (tmux capture-pane -p -e -N) into a PNG with a PC console font.

Only the standard library is used: the PSF font is read with gzip/struct, the PNG written with zlib.
Cells are 9 pixels wide as on a VGA text screen, the ninth column repeating the eighth for line
graphics so that double lines join up.
"""
import argparse
import gzip
import re
import struct
import sys
import zlib

# The sixteen text-mode colours in their VGA shades, by DOS number.
DOS_PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
# Terminal colour index 0-7 (ANSI order) -> DOS colour number; 8-15 are the same plus 8.
ANSI_TO_DOS = [0, 4, 2, 6, 1, 5, 3, 7]
DEFAULT_FG = 7
DEFAULT_BG = 0


def dos_colour(index):
    """DOS colour number of a terminal colour index 0-15."""
    return ANSI_TO_DOS[index & 7] + (8 if index >= 8 else 0)


def nearest_dos(rgb):
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(DOS_PALETTE[i], rgb)))


def xterm_rgb(index):
    """RGB of an xterm 256-colour index 16-255."""
    if index < 232:
        index -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return steps[index // 36], steps[index // 6 % 6], steps[index % 6]
    grey = 8 + (index - 232) * 10
    return grey, grey, grey


def extended_colour(params, i):
    """Reads 5;n or 2;r;g;b after a 38 or 48; returns (DOS colour, parameters used)."""
    if i + 1 < len(params) and params[i + 1] == 5 and i + 2 < len(params):
        n = params[i + 2]
        return (dos_colour(n) if n < 16 else nearest_dos(xterm_rgb(n))), 3
    if i + 1 < len(params) and params[i + 1] == 2 and i + 4 < len(params):
        return nearest_dos(tuple(params[i + 2:i + 5])), 5
    return None, 1


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None  # DOS colour, None for the terminal default
        self.bg = None
        self.bold = False
        self.reverse = False

    def apply(self, params):
        if not params:
            params = [0]
        i = 0
        while i < len(params):
            p = params[i]
            used = 1
            if p == 0:
                self.reset()
            elif p == 1:
                self.bold = True
            elif p == 22:
                self.bold = False
            elif p == 7:
                self.reverse = True
            elif p == 27:
                self.reverse = False
            elif 30 <= p <= 37:
                self.fg = dos_colour(p - 30)
            elif 90 <= p <= 97:
                self.fg = dos_colour(p - 90 + 8)
            elif p == 39:
                self.fg = None
            elif 40 <= p <= 47:
                self.bg = dos_colour(p - 40)
            elif 100 <= p <= 107:
                self.bg = dos_colour(p - 100 + 8)
            elif p == 49:
                self.bg = None
            elif p in (38, 48):
                colour, used = extended_colour(params, i)
                if colour is not None:
                    if p == 38:
                        self.fg = colour
                    else:
                        self.bg = colour
            # Blink, dim, italic and underline do not change a still picture's colours.
            i += used

    def colours(self):
        fg = DEFAULT_FG if self.fg is None else self.fg
        bg = DEFAULT_BG if self.bg is None else self.bg
        # With eight colours the bright foregrounds arrive as bold.
        if self.bold and fg < 8:
            fg += 8
        if self.reverse:
            fg, bg = bg, fg
        return fg, bg


SEQUENCE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b[()][A-Za-z0-9]|\x1b.")


def parse_capture(text, rows, cols):
    """Cells [row][col] = (character, fg, bg). The pen carries over line ends, as tmux writes it."""
    pen = Pen()
    grid = []
    for line in text.split("\n")[:rows]:
        cells = []
        pos = 0
        for m in SEQUENCE.finditer(line):
            for ch in line[pos:m.start()]:
                cells.append((ch, *pen.colours()))
            if m.group(2) == "m":
                params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] \
                    if m.group(1) else []
                pen.apply(params)
            pos = m.end()
        for ch in line[pos:]:
            cells.append((ch, *pen.colours()))
        cells = cells[:cols]
        blank = (" ", *Pen().colours())
        cells += [blank] * (cols - len(cells))
        grid.append(cells)
    while len(grid) < rows:
        grid.append([(" ", DEFAULT_FG, DEFAULT_BG)] * cols)
    return grid


def load_psf(path):
    """Returns (width, height, glyph bitmaps, codepoint -> glyph index)."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    table = {}
    if data[:4] == b"\x72\xb5\x4a\x86":
        _, _, header, flags, count, size, height, width = struct.unpack("<8I", data[:32])
        glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
        if flags & 1:
            entries = data[header + count * size:].split(b"\xff")
            for index, entry in enumerate(entries[:count]):
                # Sequences after 0xFE combine several characters; only single ones are needed.
                for ch in entry.split(b"\xfe")[0].decode("utf-8", "replace"):
                    table.setdefault(ord(ch), index)
        return width, height, glyphs, table or cp437_table()
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        if mode & 6:
            pos, index = 4 + count * height, 0
            in_sequence = False
            while index < count and pos + 1 < len(data):
                (value,) = struct.unpack("<H", data[pos:pos + 2])
                pos += 2
                if value == 0xFFFF:
                    index += 1
                    in_sequence = False
                elif value == 0xFFFE:
                    in_sequence = True
                elif not in_sequence:
                    table.setdefault(value, index)
        return 8, height, glyphs, table or cp437_table()
    raise ValueError(f"{path}: not a PSF font")


def cp437_table():
    """Codepoint -> position for a font without a Unicode table: PC fonts are in code page 437
    order."""
    return {ord(bytes([i]).decode("cp437")): i for i in range(32, 256)}


def glyph_rows(font, ch):
    width, height, glyphs, table = font
    index = table.get(ord(ch), table.get(ord("?"), 0))
    bitmap = glyphs[index]
    row_bytes = (width + 7) // 8
    rows = []
    for y in range(height):
        bits = int.from_bytes(bitmap[y * row_bytes:(y + 1) * row_bytes], "big")
        rows.append([(bits >> (row_bytes * 8 - 1 - x)) & 1 for x in range(width)])
    return rows


def is_line_graphic(ch):
    return 0x2500 <= ord(ch) <= 0x259F


def render(grid, font, cursor=None):
    """Pixel rows of palette indices."""
    width, height = font[0], font[1]
    cell_width = width + 1 if width == 8 else width
    cache = {}
    pixels = [bytearray(len(grid[0]) * cell_width) for _ in range(len(grid) * height)]
    for r, cells in enumerate(grid):
        for c, (ch, fg, bg) in enumerate(cells):
            if ch not in cache:
                cache[ch] = glyph_rows(font, ch)
            rows = cache[ch]
            for y in range(height):
                bits = rows[y]
                if cell_width > width:
                    bits = bits + [bits[-1] if is_line_graphic(ch) else 0]
                if cursor == (r, c) and y >= height - 2:
                    bits = [1] * cell_width  # underline cursor
                line = pixels[r * height + y]
                x0 = c * cell_width
                for x, bit in enumerate(bits):
                    line[x0 + x] = fg if bit else bg
    return pixels


def write_png(path, pixels):
    height, width = len(pixels), len(pixels[0])

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(rgb) for rgb in DOS_PALETTE))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("capture", help="file written by tmux capture-pane -p -e -N ('-' for stdin)")
    parser.add_argument("--font", required=True, help="PSF console font (.psf or .psf.gz)")
    parser.add_argument("--out", required=True, help="PNG to write")
    parser.add_argument("--rows", type=int, default=25)
    parser.add_argument("--cols", type=int, default=80)
    parser.add_argument("--cursor", help="row,col (0-based) of a visible underline cursor")
    args = parser.parse_args()

    if args.capture == "-":
        text = sys.stdin.read()
    else:
        with open(args.capture, encoding="utf-8", errors="replace") as f:
            text = f.read()
    cursor = tuple(int(v) for v in args.cursor.split(",")) if args.cursor else None
    grid = parse_capture(text, args.rows, args.cols)
    write_png(args.out, render(grid, load_psf(args.font), cursor))


if __name__ == "__main__":
    main()
