# Draws the tray icon: a round dark-purple creature with two ear tips and a
# white four-pointed star on its belly, on a transparent background.
import math, struct, zlib, sys
N = 64
SS = 4  # supersampling per axis
def inside_body(x, y):
    cx, cy, r = 32, 35, 24
    if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
        return True
    # ear tips: triangles rising from the top of the body
    for ex in (18, 46):
        top = 6
        base_y = 20
        half = 8
        if top <= y <= base_y:
            w = half * (y - top) / (base_y - top)
            if abs(x - ex) <= w:
                return True
    return False
def inside_star(x, y):
    cx, cy = 32, 36
    dx, dy = abs(x - cx), abs(y - cy)
    # four-pointed star: |dx|^p + |dy|^p <= R^p with p < 1 gives concave points
    p = 0.55
    R = 11
    return (dx ** p + dy ** p) <= R ** p
def inside_eye(x, y):
    for ex in (24, 40):
        if (x - ex) ** 2 + ((y - 25) * 1.3) ** 2 <= 2.6 ** 2:
            return True
    return False
body = (0x3d, 0x1f, 0x5e)
rows = []
for py in range(N):
    row = bytearray([0])
    for px in range(N):
        acc = [0.0, 0.0, 0.0, 0.0]
        for sy in range(SS):
            for sx in range(SS):
                x = px + (sx + 0.5) / SS
                y = py + (sy + 0.5) / SS
                if inside_body(x, y):
                    if inside_star(x, y) or inside_eye(x, y):
                        c = (255, 255, 255)
                    else:
                        c = body
                    acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
        n = SS * SS
        a = acc[3] / n
        if acc[3] > 0:
            rgb = [int(round(acc[i] / acc[3])) for i in range(3)]
        else:
            rgb = [0, 0, 0]
        row += bytes(rgb + [int(round(a * 255))])
    rows.append(bytes(row))
raw = b"".join(rows)
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
print(len(png))
