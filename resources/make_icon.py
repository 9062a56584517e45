#!/usr/bin/env python3
"""Draws Kestrune's icon (a red alarm bell on a dark round plate with two sound arcs).

    make_icon.py [OUT.png]            the window icon, 64 x 64 (default kestrune_icon.png)
    make_icon.py --size N OUT.png     the same drawing at N x N pixels (menu icons)
    make_icon.py --svg OUT.svg        the same drawing as SVG, for the scalable icon theme entry

Plain Python: shapes are defined on a 64-unit square, sampled 4x4 per pixel and written as RGBA
PNG; the SVG draws the same shapes with the same colours."""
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

def render(size=SIZE):
    scale = SIZE / size
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    r, g, b, a = sample((px + (sx + 0.5) / SUB) * scale, (py + (sy + 0.5) / SUB) * scale)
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

def write_png(path, size=SIZE):
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(render(size), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)

def svg_text():
    """The shapes of sample() as SVG, in painter's order."""
    # Sound arcs: circles of radius 11 about (20.5, 30) and (43.5, 30), the outer parts within
    # 8 units of y = 30.
    dx = math.sqrt(11 ** 2 - 8 ** 2)
    left, right = 20.5 - dx, 43.5 + dx
    # Bell: a half ellipse dome (12..28), straight sides to 38, a flare to the rim at 44; the
    # dark edge is 1.5 units wide inside the outline (a 3-unit stroke clipped to the body).
    body = "M19 28A13 16 0 0 1 45 28L45 38L50 44L14 44L19 38Z"
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <title>Kestrune</title>
  <defs><clipPath id="body"><path d="{body}"/></clipPath></defs>
  <circle cx="32" cy="32" r="31" fill="#0e1d2e"/>
  <circle cx="32" cy="32" r="29" fill="#1f3b5c"/>
  <g fill="none" stroke="#ffca28" stroke-width="3.2">
    <path d="M{left:.3f} 22A11 11 0 0 0 {left:.3f} 38"/>
    <path d="M{right:.3f} 22A11 11 0 0 1 {right:.3f} 38"/>
  </g>
  <path d="{body}" fill="#e53935" stroke="#7f1414" stroke-width="3" clip-path="url(#body)"/>
  <rect x="30" y="8" width="4" height="5" fill="#ffca28"/>
  <circle cx="32" cy="49" r="4.5" fill="#7f5f00"/>
  <circle cx="32" cy="49" r="3.3" fill="#ffca28"/>
</svg>
"""

def main(args):
    if len(args) == 2 and args[0] == "--svg":
        with open(args[1], "w", encoding="utf-8") as out:
            out.write(svg_text())
    elif len(args) == 3 and args[0] == "--size" and args[1].isdigit() and int(args[1]) > 0:
        write_png(args[2], int(args[1]))
    elif len(args) <= 1:
        write_png(args[0] if args else "kestrune_icon.png")
    else:
        sys.exit(__doc__)

if __name__ == "__main__":
    main(sys.argv[1:])
