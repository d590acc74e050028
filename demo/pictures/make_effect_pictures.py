#!/usr/bin/env python3
# Draws the effects scene's PNG sources (run once; the PNGs are kept):
#   rule_iris.png    640 x 480 indexed grey rule picture: index = rule value,
#                    high in the middle and along a spiral arm, so a rule
#                    transition opens like an iris turning outwards
#   chara_frames.png 640 x 240 RGBA, four 160 x 240 cells of one character:
#                    0 eyes open, 1 eyes closed, 2 mouth half open, 3 open
import math
import struct
import zlib


def png(path, width, height, rows, colour_type, palette=None):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", bytes(palette))
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(out)


def rule_iris():
    w, h = 640, 480
    cx, cy = w / 2, h / 2
    far = math.hypot(cx, cy)
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            d = math.hypot(x - cx, y - cy) / far
            a = (math.atan2(y - cy, x - cx) / (2 * math.pi)) % 1.0
            v = 1.0 - (0.75 * d + 0.25 * ((a + d * 1.5) % 1.0))
            row.append(max(0, min(255, int(v * 255))))
        rows.append(row)
    palette = [c for i in range(256) for c in (i, i, i)]
    png("rule_iris.png", w, h, rows, 3, palette)


def chara_frames():
    cw, ch, n = 160, 240, 4
    img = [[(0, 0, 0, 0)] * (cw * n) for _ in range(ch)]

    def put(f, x, y, c):
        if 0 <= x < cw and 0 <= y < ch:
            img[y][f * cw + x] = c

    def ellipse(f, cx, cy, rx, ry, c):
        for y in range(int(cy - ry), int(cy + ry) + 1):
            for x in range(int(cx - rx), int(cx + rx) + 1):
                if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
                    put(f, x, y, c)

    skin, hair, dress, dark = (250, 214, 186, 255), (92, 52, 120, 255), (60, 120, 200, 255), (40, 24, 40, 255)
    for f in range(n):
        ellipse(f, 80, 190, 62, 70, dress)                     # shoulders and dress
        ellipse(f, 80, 150, 14, 14, skin)                      # neck
        ellipse(f, 80, 92, 52, 60, hair)                       # hair behind
        ellipse(f, 80, 100, 42, 48, skin)                      # face
        ellipse(f, 80, 62, 46, 20, hair)                       # fringe
        for ex in (62, 98):                                    # eyes
            if f == 1:
                ellipse(f, ex, 100, 8, 2, dark)
            else:
                ellipse(f, ex, 100, 7, 9, dark)
                ellipse(f, ex + 2, 96, 2, 3, (255, 255, 255, 255))
        if f == 2:
            ellipse(f, 80, 126, 8, 4, (170, 40, 60, 255))      # mouth half open
        elif f == 3:
            ellipse(f, 80, 127, 9, 8, (170, 40, 60, 255))      # open
        else:
            ellipse(f, 80, 125, 8, 1.5, (170, 40, 60, 255))    # closed
        ellipse(f, 58, 116, 7, 4, (250, 170, 170, 255))        # cheeks
        ellipse(f, 102, 116, 7, 4, (250, 170, 170, 255))
    png("chara_frames.png", cw * n, ch, [[v for p in r for v in p] for r in img], 6)


rule_iris()
chara_frames()
