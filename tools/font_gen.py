#!/usr/bin/env python3
"""Generate host/font_6x10.cpp, the 6x10 menu font, from the X11 "misc-fixed"
6x10 bitmap font (public domain) that Debian's xfonts-base package installs.

Usage: tools/font_gen.py [font.pcf.gz] > host/font_6x10.cpp

The input is the ISO10646-1 encoded 6x10.pcf.gz, which holds every Latin-1
glyph at its own code point and the DEC special graphics symbols at their
Unicode code points. The output table has 256 cells of 10 bytes, one byte
per pixel row from the top, bit 5 the leftmost of the 6 pixels:

  codes 33..126, 161..255  the font's Latin-1 glyphs
  codes 1..31              the DEC special graphics set (1 = diamond,
                           2 = checker board, the line-drawing pieces, ...)
  code 133                 the ellipsis U+2026 (where Windows-1252 has it),
                           for texts cut to fit
  codes 0, 32, 127..160    blank, but 133

Only the Python 3 standard library is used. The PCF reader handles the
table formats (byte order, bit order, row padding, compressed metrics) that
X font tools write, so another 6-pixel-wide PCF font can be given instead.
"""

import gzip
import struct
import sys

DEFAULT_FONT = "/usr/share/fonts/X11/misc/6x10.pcf.gz"

CELL_WIDTH = 6
CELL_HEIGHT = 10

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8
PCF_ACCELERATORS = 1 << 1

PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MSB = 1 << 2
PCF_BIT_MSB = 1 << 3

# Codes 1..31: the DEC special graphics characters, as Unicode code points.
DEC_GRAPHICS = [
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  # 1..8
    0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  # 9..16
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  # 17..24
    0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,          # 25..31
]

# The ellipsis that ends a text cut to fit, at its Windows-1252 code.
ELLIPSIS_CODE = 0x85
ELLIPSIS_POINT = 0x2026


class Pcf:
    """The parts of a PCF font needed to rasterise glyphs into cells."""

    def __init__(self, data):
        if data[:4] != b"\x01fcp":
            raise ValueError("not a PCF font")
        (count,) = struct.unpack_from("<i", data, 4)
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<4i", data, 8 + 16 * i)
            self.tables[kind] = (fmt, offset)
        self.data = data
        self._read_accelerators()
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()

    def _table(self, kind):
        fmt, offset = self.tables[kind]
        # Every table repeats its format word (little-endian) first.
        (fmt2,) = struct.unpack_from("<i", self.data, offset)
        assert fmt2 == fmt
        endian = ">" if fmt & PCF_BYTE_MSB else "<"
        return fmt, offset + 4, endian

    def _read_accelerators(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        _, pos, e = self._table(kind)
        # 8 flag bytes, then font ascent and descent.
        self.ascent, self.descent = struct.unpack_from(e + "ii", self.data, pos + 8)

    def _read_metrics(self):
        fmt, pos, e = self._table(PCF_METRICS)
        self.metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(e + "h", self.data, pos)
            pos += 2
            for i in range(n):
                v = [b - 0x80 for b in self.data[pos + 5 * i: pos + 5 * i + 5]]
                self.metrics.append(tuple(v))  # left, right, width, ascent, descent
        else:
            (n,) = struct.unpack_from(e + "i", self.data, pos)
            pos += 4
            for i in range(n):
                v = struct.unpack_from(e + "5h", self.data, pos + 12 * i)
                self.metrics.append(tuple(v))

    def _read_bitmaps(self):
        fmt, pos, e = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(e + "i", self.data, pos)
        pos += 4
        self.offsets = struct.unpack_from(e + "%di" % n, self.data, pos)
        pos += 4 * n
        sizes = struct.unpack_from(e + "4i", self.data, pos)
        pos += 16
        self.pad = 1 << (fmt & 3)
        self.unit = 1 << ((fmt >> 4) & 3)
        self.bit_msb = bool(fmt & PCF_BIT_MSB)
        self.byte_msb = bool(fmt & PCF_BYTE_MSB)
        self.bitmap_data = self.data[pos: pos + sizes[fmt & 3]]

    def _read_encodings(self):
        _, pos, e = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, self.default_char = struct.unpack_from(e + "5h", self.data, pos)
        pos += 10
        count = (max2 - min2 + 1) * (max1 - min1 + 1)
        indexes = struct.unpack_from(e + "%dH" % count, self.data, pos)
        self.encoding = {}
        for i, glyph in enumerate(indexes):
            if glyph == 0xFFFF:
                continue
            code = ((min1 + i // (max2 - min2 + 1)) << 8) | (min2 + i % (max2 - min2 + 1))
            self.encoding[code] = glyph

    def _bit(self, row_bytes, x):
        """Pixel x of one glyph row, honouring the scan unit's byte order."""
        byte_index = x // 8
        if self.byte_msb != self.bit_msb and self.unit > 1:
            unit_start = byte_index - byte_index % self.unit
            byte_index = unit_start + self.unit - 1 - (byte_index - unit_start)
        b = row_bytes[byte_index]
        return (b >> (7 - x % 8)) & 1 if self.bit_msb else (b >> (x % 8)) & 1

    def cell(self, code):
        """The glyph of a code point as CELL_HEIGHT row bytes, or None."""
        glyph = self.encoding.get(code)
        if glyph is None:
            return None
        left, right, _, ascent, descent = self.metrics[glyph]
        width = right - left
        stride = ((width + 7) // 8 + self.pad - 1) // self.pad * self.pad
        start = self.offsets[glyph]
        rows = [0] * CELL_HEIGHT
        top = self.ascent - ascent
        for r in range(ascent + descent):
            row_bytes = self.bitmap_data[start + r * stride: start + (r + 1) * stride]
            y = top + r
            for c in range(width):
                x = left + c
                if not self._bit(row_bytes, c):
                    continue
                if not (0 <= x < CELL_WIDTH and 0 <= y < CELL_HEIGHT):
                    raise ValueError("glyph U+%04X leaves the 6x10 cell" % code)
                rows[y] |= 1 << (CELL_WIDTH - 1 - x)
        return rows


def build_table(font):
    table = [[0] * CELL_HEIGHT for _ in range(256)]
    for code, point in enumerate(DEC_GRAPHICS, start=1):
        rows = font.cell(point)
        if rows is None:
            raise ValueError("the font has no glyph for U+%04X" % point)
        table[code] = rows
    table[ELLIPSIS_CODE] = font.cell(ELLIPSIS_POINT)
    if table[ELLIPSIS_CODE] is None:
        raise ValueError("the font has no glyph for U+%04X" % ELLIPSIS_POINT)
    for code in list(range(33, 127)) + list(range(161, 256)):
        rows = font.cell(code)
        if rows is None:
            raise ValueError("the font has no glyph for U+%04X" % code)
        table[code] = rows
    return table


def glyph_comment(code):
    if 33 <= code <= 126:
        return "'%s'" % chr(code) if chr(code) not in "\\'" else "'\\%s'" % chr(code)
    if code < 32 and code >= 1:
        return "U+%04X" % DEC_GRAPHICS[code - 1]
    if code >= 161:
        return "U+%04X" % code
    if code == ELLIPSIS_CODE:
        return "U+%04X" % ELLIPSIS_POINT
    return "blank"


def emit(table, source):
    out = []
    out.append("// generated by tools/font_gen.py from %s" % source.split("/")[-1])
    out.append("// (the X11 misc-fixed 6x10 font, public domain, Debian package xfonts-base).")
    out.append("// Do not edit: run tools/font_gen.py > host/font_6x10.cpp instead.")
    out.append("//")
    out.append("// 256 glyphs of 6 x 10 pixels, 10 bytes each, one byte per row from the top;")
    out.append("// bit 5 is the leftmost pixel, bits 7-6 are zero. Codes 1..31 hold the DEC")
    out.append("// special graphics symbols, 33..126 and 161..255 Latin-1, 133 the ellipsis;")
    out.append("// 0, 32 and 127..160 but 133 are blank.")
    out.append('#include "host/font.h"')
    out.append("")
    out.append("const uint8_t font_glyphs[FONT_GLYPH_COUNT * font_height] = {")
    for code, rows in enumerate(table):
        body = ", ".join("0x%02X" % r for r in rows)
        out.append("    %s, // %3d %s" % (body, code, glyph_comment(code)))
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_FONT
    opener = gzip.open if source.endswith(".gz") else open
    with opener(source, "rb") as f:
        font = Pcf(f.read())
    table = build_table(font)
    # The menu layout relies on this exact 'A'; fail loudly if the font differs.
    expected_a = [0x00, 0x08, 0x14, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x00, 0x00]
    if table[65] != expected_a:
        raise SystemExit("unexpected 'A': " + " ".join("%02X" % r for r in table[65]))
    sys.stdout.write(emit(table, source))


if __name__ == "__main__":
    main()
