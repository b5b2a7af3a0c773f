#!/usr/bin/env python3
"""Draws the railway game's pictures into game/graph/: the ground, the track pieces, the
station and the train in its four orientations. Every picture is 32 x 32 with the cell's
32 x 16 diamond in its lower half and alpha outside it.

Run again after changing the art:  python3 game/draw_pictures.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from png_file import write_png  # noqa: E402

SIZE = 32
CX, CY = 16.0, 24.0  # the diamond's centre
HALF_W, HALF_H = 16.0, 8.0
SUB = 4  # samples per pixel each way

# Map steps of the eight directions (0 = the row above, then clockwise), as the game has them.
STEPS = [(0, -1), (1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1)]

# The game's turn table entries: piece: [(heading on arrival, heading on leaving)].
TURNS = {
    1: [(0, 0), (4, 4)], 2: [(2, 2), (6, 6)], 3: [(0, 1), (5, 4)], 6: [(1, 2), (6, 5)],
    7: [(2, 3), (7, 6)], 8: [(3, 4), (0, 7)], 9: [(4, 5), (7, 0)], 10: [(5, 6), (2, 1)],
    11: [(6, 7), (3, 2)], 14: [(7, 0), (4, 3)], 15: [(1, 1), (5, 5)], 16: [(3, 3), (7, 7)],
}
# Pieces that carry only the corner of a diagonal track passing by: the corner it crosses.
CORNERS = {4: 3, 5: 7, 12: 1, 13: 5}

GRASS = (86, 142, 62)
BALLAST = (132, 118, 98)
SLEEPER = (92, 64, 40)
RAIL = (196, 200, 208)


def screen_offset(dx, dy, scale=1.0):
    """Screen offset of a map offset in cells: 16 px right and 8 down per column."""
    return (HALF_W * (dx - dy) * scale, HALF_H * (dx + dy) * scale)


def side_point(direction):
    """Where track leaving toward a direction crosses the cell's edge (or corner)."""
    ox, oy = screen_offset(*STEPS[direction], scale=0.5)
    return (CX + ox, CY + oy)


def inside_diamond(x, y):
    return abs(x - CX) / HALF_W + abs(y - CY) / HALF_H < 1.0


# ---- track: centre lines as polylines, painted by distance

def bezier(a, c, b, count=24):
    pts = []
    for i in range(count + 1):
        t = i / count
        pts.append(((1 - t) ** 2 * a[0] + 2 * (1 - t) * t * c[0] + t * t * b[0],
                    (1 - t) ** 2 * a[1] + 2 * (1 - t) * t * c[1] + t * t * b[1]))
    return pts


def extended(points, by=10.0):
    """Runs each end on along its tangent, so the edge of the cell, not a cap, ends the track."""
    def beyond(p, q):
        dx, dy = p[0] - q[0], p[1] - q[1]
        n = math.hypot(dx, dy) or 1.0
        return (p[0] + dx / n * by, p[1] + dy / n * by)
    return [beyond(points[0], points[1])] + points + [beyond(points[-1], points[-2])]


def track_paths(piece):
    if piece in CORNERS:
        # The diagonal track through this corner runs straight across it.
        corner = side_point(CORNERS[piece])
        dx, dy = screen_offset(*STEPS[(CORNERS[piece] + 2) % 8])
        return [[(corner[0] - dx, corner[1] - dy), (corner[0] + dx, corner[1] + dy)]]
    pairs = set()
    for arrive, leave in TURNS.get(piece, []):
        pairs.add(frozenset(((arrive + 4) % 8, leave)))
    paths = []
    for pair in sorted(pairs, key=sorted):
        a, b = sorted(pair)
        paths.append(extended(bezier(side_point(a), (CX, CY), side_point(b))))
    return paths


def nearest_on_path(path, x, y):
    """Distance to the polyline and the length along it to the nearest point."""
    best, best_along, along = 1e9, 0.0, 0.0
    for (x0, y0), (x1, y1) in zip(path, path[1:]):
        sx, sy = x1 - x0, y1 - y0
        seg = math.hypot(sx, sy)
        t = 0.0 if seg == 0 else max(0.0, min(1.0, ((x - x0) * sx + (y - y0) * sy) / (seg * seg)))
        px, py = x0 + sx * t, y0 + sy * t
        d = math.hypot(x - px, y - py)
        if d < best:
            best, best_along = d, along + seg * t
        along += seg
    return best, best_along


def track_colour(paths, x, y):
    colour = None
    for path in paths:
        d, along = nearest_on_path(path, x, y)
        if d < 4.5:
            colour = BALLAST
            if d < 3.8 and (along % 4.0) < 1.6:
                colour = SLEEPER
            if abs(d - 2.4) < 0.6:
                return RAIL
    return colour


def ground_picture(piece=None):
    paths = track_paths(piece) if piece is not None else []
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            # The diamond's edge stays hard, so neighbouring cells meet without a seam.
            if not inside_diamond(px + 0.5, py + 0.5):
                row.append((0, 0, 0, 0))
                continue
            # A little fixed speckle keeps the grass from looking flat.
            shade = ((px * 7 + py * 13) % 5) * 3 - 6
            acc = [0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    c = track_colour(paths, x, y) if paths else None
                    if c is None:
                        c = tuple(max(0, min(255, v + shade)) for v in GRASS)
                    for i in range(3):
                        acc[i] += c[i]
            n = SUB * SUB
            row.append((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), 255))
        rows.append(row)
    return rows


# ---- solids: boxes in map space, seen from above

def box_faces(centre, axis, half_length, half_width, bottom, top):
    """The visible faces of a box standing on the cell: (polygon, shade)."""
    ax, ay = axis
    px, py = -ay, ax
    corners = []
    for s in (-1, 1):
        for w in (-1, 1):
            corners.append((centre[0] + ax * half_length * s + px * half_width * w,
                            centre[1] + ay * half_length * s + py * half_width * w))
    # Order round the box.
    ring = [corners[0], corners[1], corners[3], corners[2]]

    def project(point, height):
        ox, oy = screen_offset(point[0], point[1])
        return (CX + ox, CY + oy - height)

    faces = []
    for i in range(4):
        p, q = ring[i], ring[(i + 1) % 4]
        mx, my = (p[0] + q[0]) / 2 - centre[0], (p[1] + q[1]) / 2 - centre[1]
        # Faces turned toward the viewer (map x + y growing) show; light comes from the left.
        if mx + my > 1e-9:
            shade = 0.62 if mx > my else 0.8
            faces.append(([project(p, bottom), project(q, bottom), project(q, top), project(p, top)], shade))
    faces.append(([project(c, top) for c in ring], 1.0))
    return faces


def in_polygon(poly, x, y):
    sign = 0
    for (x0, y0), (x1, y1) in zip(poly, poly[1:] + poly[:1]):
        cross = (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0)
        if cross != 0:
            s = 1 if cross > 0 else -1
            if sign and s != sign:
                return False
            sign = s
    return True


def solid_picture(parts, base=None):
    """parts: (faces, colour) drawn in order, later over earlier; base: a picture under them."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    hit = None
                    for faces, colour in parts:
                        for poly, shade in faces:
                            if in_polygon(poly, x, y):
                                hit = tuple(min(255, v * shade) for v in colour)
                    if hit is not None:
                        for i in range(3):
                            acc[i] += hit[i]
                        acc[3] += 255
            if acc[3] == 0:
                row.append(base[py][px] if base else (0, 0, 0, 0))
                continue
            cover = acc[3] / 255
            colour = [acc[i] / cover for i in range(3)]
            alpha = acc[3] / (SUB * SUB)
            if base and base[py][px][3]:
                under = base[py][px]
                k = alpha / 255
                colour = [colour[i] * k + under[i] * (1 - k) for i in range(3)]
                alpha = 255
            row.append((round(colour[0]), round(colour[1]), round(colour[2]), round(alpha)))
        rows.append(row)
    return rows


TRAIN_AXES = [(0.0, 1.0), (1.0, 0.0), (math.sqrt(0.5), -math.sqrt(0.5)), (math.sqrt(0.5), math.sqrt(0.5))]


def train_picture(axis):
    body = box_faces((0.0, 0.0), axis, 0.4, 0.17, 1.5, 8.5)
    roof = box_faces((0.0, 0.0), axis, 0.2, 0.12, 8.5, 12.0)
    return solid_picture([(body, (204, 52, 40)), (roof, (48, 60, 92))])


def station_picture():
    platform = box_faces((0.0, 0.0), (1.0, 0.0), 0.42, 0.42, 0.0, 2.5)
    house = box_faces((-0.08, -0.08), (1.0, 0.0), 0.24, 0.2, 2.5, 11.0)
    roof = box_faces((-0.08, -0.08), (1.0, 0.0), 0.28, 0.24, 11.0, 13.0)
    return solid_picture([(platform, (170, 170, 160)), (house, (222, 208, 170)), (roof, (120, 56, 44))],
                         base=ground_picture())


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "graph")
    os.makedirs(out, exist_ok=True)
    pictures = {"space.png": ground_picture()}
    for piece in range(1, 17):
        pictures["railway_%s.png" % chr(ord("a") + piece - 1)] = ground_picture(piece)
    pictures["station.png"] = station_picture()
    for index, axis in enumerate(TRAIN_AXES):
        pictures["train_%s.png" % "abcd"[index]] = train_picture(axis)
    for name, rows in pictures.items():
        write_png(os.path.join(out, name), SIZE, SIZE, rows)
    print("wrote %d pictures to %s" % (len(pictures), out))


if __name__ == "__main__":
    main()
