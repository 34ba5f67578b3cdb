#!/usr/bin/env python3
"""Draws the demo board's own POST pictures as PPM files: the logo, a badging picture and
the corner picture of the POST text screen. make-pictures.sh turns them into the JPEG and
BMP files the firmware carries."""
import math
import sys


def write_ppm(path, width, height, pixel):
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        row = bytearray()
        for y in range(height):
            for x in range(width):
                row += bytes(pixel(x, y))
        out.write(row)


def logo(x, y, width=640, height=240):
    # A ring beside three bars rising to the right, on a dark blue field that brightens
    # towards the middle.
    cx, cy = 120, height // 2
    d = math.hypot(x - cx, y - cy)
    if 70 <= d <= 95:
        return (240, 160, 30)
    for i, top in enumerate((150, 110, 70)):
        left = 240 + i * 120
        if left <= x < left + 90 and top <= y < height - 40:
            return (40 + i * 70, 190, 230 - i * 40)
    glow = max(0, 60 - int(abs(y - cy) / 3))
    return (10, 20 + glow // 2, 60 + glow)


def near_segment(x, y, a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width


def badge(x, y):
    # A green tick in a white box with a grey border.
    if x < 3 or y < 3 or x >= 117 or y >= 37:
        return (128, 128, 128)
    if near_segment(x, y, (42, 20), (54, 30), 3) or near_segment(x, y, (54, 30), (78, 9), 3):
        return (20, 160, 60)
    return (250, 250, 250)


def corner(x, y):
    # Stripes of the logo's colours for the text screen's top left.
    band = (x + y) // 12 % 3
    return [(240, 160, 30), (40, 190, 230), (10, 30, 90)][band]


if __name__ == "__main__":
    out = sys.argv[1]
    write_ppm(out + "/logo.ppm", 640, 240, logo)
    write_ppm(out + "/badge.ppm", 120, 40, badge)
    write_ppm(out + "/corner.ppm", 160, 57, corner)
