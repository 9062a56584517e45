#!/usr/bin/env python3
"""Draws Kestrune's window icon (a red alarm bell on a dark round plate with two sound arcs)
into kestrune_icon.png. Plain Python: shapes are sampled 4x4 per pixel and written as RGBA PNG."""
import math, struct, zlib, sys

SIZE = 64
SUB = 4

def bell_body(x, y):
    # Dome from y=12 to 28, straight sides to 38, flare to the rim at 44.
    if y < 12 or y > 44:
        return False
    if y <= 28:
        half = 13 * math.sqrt(max(0.0, 1 - ((28 - y) / 16.0) ** 2))
    elif y <= 38:
        half = 13
    else:
        half = 13 + (y - 38) * (5.0 / 6.0)
    return abs(x - 32) <= half

def sample(x, y):
    """Colour (r, g, b, a) at a point in icon coordinates, painter's order."""
    colour = (0, 0, 0, 0)
    d = math.hypot(x - 32, y - 32)
    if d <= 31:
        colour = (14, 29, 46, 255)
    if d <= 29:
        colour = (31, 59, 92, 255)
    for cx in (10.5, 53.5):  # sound arcs beside the bell
        ad = math.hypot(x - (cx + (10 if cx < 32 else -10)), y - 30)
        if abs(ad - 11) <= 1.6 and abs(y - 30) <= 8 and ((x < 20) if cx < 32 else (x > 44)):
            colour = (255, 202, 40, 255)
    if bell_body(x, y):
        colour = (127, 20, 20, 255)
        if bell_body(x, y - 1.5) and bell_body(x - 1.5, y) and bell_body(x + 1.5, y) and y <= 42.5:
            colour = (229, 57, 53, 255)
    if abs(x - 32) <= 2 and 8 <= y <= 13:
        colour = (255, 202, 40, 255)
    if math.hypot(x - 32, y - 49) <= 4.5:
        colour = (255, 202, 40, 255) if math.hypot(x - 32, y - 49) <= 3.3 else (127, 95, 0, 255)
    return colour

def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    r, g, b, a = sample(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    acc[0] += r * a; acc[1] += g * a; acc[2] += b * a; acc[3] += a
            alpha = acc[3] / (SUB * SUB)
            if acc[3]:
                row += bytes([int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(alpha)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

def main(path):
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(render(), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "kestrune_icon.png")
