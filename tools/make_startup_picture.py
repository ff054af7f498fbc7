#!/usr/bin/env python3
"""Draws the log terminal's start-up picture: a shaded globe in a tilted orbit ring.

The terminal shows the picture in a 1-point font, so it only has to read as a shape from afar.
The frame (indent, line length, background count) is fixed; the drawing inside it is free.

    python3 tools/make_startup_picture.py resources/startup_picture.txt
"""
import math
import sys

LEADING_EMPTY_LINES = 6
ROWS = 75
INDENT = 145
COLS = 150
BACKGROUND = ":"
BACKGROUND_COUNT = 7528
TOP_MARGIN = 6
BOTTOM_MARGIN = 5
# Darkest to lightest; the space is the glint where the light hits the globe.
SHADES = "@8OCoc. "

CENTRE_ROW = (TOP_MARGIN + ROWS - BOTTOM_MARGIN - 1) / 2.0
CENTRE_COL = (COLS - 1) / 2.0


def globe_shade(row, col):
    # Character cells are about twice as tall as wide, hence the halved column distance.
    x = (col - CENTRE_COL) / 42.0
    y = (row - CENTRE_ROW) / 20.0
    d = x * x + y * y
    if d > 1.0:
        return None
    z = math.sqrt(1.0 - d)
    light = (-0.5, -0.55, 0.67)
    norm = math.sqrt(sum(c * c for c in light))
    lum = max(0.0, (x * light[0] + y * light[1] + z * light[2]) / norm)
    return SHADES[min(len(SHADES) - 1, int(lum * len(SHADES)))]


def on_ring(row, col):
    # A flattened ellipse, tilted a little, drawn as a band two cells thick.
    t = math.radians(-12)
    x = (col - CENTRE_COL)
    y = (row - CENTRE_ROW) * 2.0
    u = x * math.cos(t) - y * math.sin(t)
    v = x * math.sin(t) + y * math.cos(t)
    r = math.sqrt((u / 70.0) ** 2 + (v / 22.0) ** 2)
    return 0.88 <= r <= 1.0


def ring_in_front(row, col):
    # The lower half of the ring passes in front of the globe, the upper half behind it.
    return row >= CENTRE_ROW - (col - CENTRE_COL) * 0.2


def draw():
    grid = [[BACKGROUND] * COLS for _ in range(ROWS)]
    for row in range(TOP_MARGIN, ROWS - BOTTOM_MARGIN):
        for col in range(1, COLS - 1):
            shade = globe_shade(row, col)
            ring = on_ring(row, col)
            if ring and (shade is None or ring_in_front(row, col)):
                grid[row][col] = "8"
            elif shade is not None:
                grid[row][col] = shade
    return grid


def fit_background(grid):
    """Moves cells between background and drawing until the background count is exact."""
    inner = [(r, c) for r in range(TOP_MARGIN, ROWS - BOTTOM_MARGIN) for c in range(1, COLS - 1)]
    # Nearest the centre first, so added dots hug the shape and removed cells come off its rim.
    by_distance = sorted(
        inner, key=lambda rc: (((rc[1] - CENTRE_COL) / 2.0) ** 2 + (rc[0] - CENTRE_ROW) ** 2, rc))
    count = sum(line.count(BACKGROUND) for line in grid)
    if count > BACKGROUND_COUNT:
        for r, c in by_distance:
            if count == BACKGROUND_COUNT:
                break
            if grid[r][c] == BACKGROUND:
                grid[r][c] = "."
                count -= 1
    else:
        for r, c in reversed(by_distance):
            if count == BACKGROUND_COUNT:
                break
            if grid[r][c] != BACKGROUND:
                grid[r][c] = BACKGROUND
                count += 1
    return grid


def render(grid):
    lines = [" " * INDENT + "".join(line) for line in grid]
    return "\n" * LEADING_EMPTY_LINES + "\n".join(lines)


def check(text):
    assert len(text) == 22205, len(text)
    assert text.startswith("\n" * LEADING_EMPTY_LINES)
    lines = text[LEADING_EMPTY_LINES:].split("\n")
    assert len(lines) == ROWS
    picture = ""
    for i, line in enumerate(lines):
        assert len(line) == INDENT + COLS
        assert line[:INDENT] == " " * INDENT
        body = line[INDENT:]
        assert set(body) <= set(" .:coCO8@"), i
        assert body[0] == BACKGROUND and body[-1] == BACKGROUND
        if i < TOP_MARGIN or i >= ROWS - BOTTOM_MARGIN:
            assert body == BACKGROUND * COLS, i
        picture += body
    assert picture.count(BACKGROUND) == BACKGROUND_COUNT, picture.count(BACKGROUND)


def main():
    text = render(fit_background(draw()))
    check(text)
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/startup_picture.txt"
    with open(out, "w", newline="\n", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()
