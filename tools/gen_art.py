#!/usr/bin/python3
# Draws Korvane's artwork: the two icons (app.ico, disabled.ico) and the help picture at 100 %
# (layout.bmp) and at each larger display scale (layout-<percent>.png), and the digests of
# the help picture's pixels at each scale (picture_digests.h), which the tests compare the
# window with.
# Usage: gen_art.py OUTDIR. The output is byte-for-byte reproducible; res/ holds the committed copy.
import hashlib
import math
import os
import struct
import sys
import zlib

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SANS = os.path.join(FONT_DIR, "DejaVuSans.ttf")
SANS_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")

SS = 8  # supersampling factor for everything drawn as shapes

# ---------------------------------------------------------------------------
# File writers. Both formats are written by hand so that the exact layout
# (uncompressed DIBs, bottom-up rows) never depends on Pillow's encoders.


def bmp_bytes(img):
    """24-bit bottom-up BMP with a BITMAPINFOHEADER."""
    width, height = img.size
    stride = (width * 3 + 3) & ~3
    raw = img.convert("RGB").tobytes("raw", "BGR")
    pixels = bytearray()
    for row_number in range(height - 1, -1, -1):
        line = raw[row_number * width * 3:(row_number + 1) * width * 3]
        pixels += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    return header + info + bytes(pixels)


def ico_dib(img):
    """One icon image: BITMAPINFOHEADER, 32bpp BGRA bottom-up, then the 1bpp AND mask."""
    width, height = img.size
    rgba = img.convert("RGBA")
    px = rgba.load()
    xor = bytearray()
    mask_row = ((width + 31) // 32) * 4
    mask = bytearray()
    for row_number in range(height - 1, -1, -1):
        bits = bytearray(mask_row)
        for column in range(width):
            red, green, blue, alpha = px[column, row_number]
            if alpha == 0:
                red = green = blue = 0
                bits[column >> 3] |= 0x80 >> (column & 7)  # transparent for viewers that ignore alpha
            xor += bytes((blue, green, red, alpha))
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + bytes(xor) + bytes(mask)


def ico_bytes(images):
    dibs = [ico_dib(im) for im in images]
    out = struct.pack("<HHH", 0, 1, len(dibs))
    offset = 6 + 16 * len(dibs)
    for im, dib in zip(images, dibs):
        width, height = im.size
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(dib), offset)
        offset += len(dib)
    return out + b"".join(dibs)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# How far a filtered byte is from zero either way, for choosing each row's filter.
DISTANCE = bytes(min(value, 256 - value) for value in range(256))


def png_bytes(img):
    """8-bit RGB PNG, not interlaced: each row filtered with None, Sub or Up, whichever
    leaves the smallest bytes, in one zlib stream in one IDAT chunk."""
    img = img.convert("RGB")
    width, height = img.size
    left = Image.new("RGB", (width, height), (0, 0, 0))
    left.paste(img.crop((0, 0, width - 1, height)), (1, 0))
    above = Image.new("RGB", (width, height), (0, 0, 0))
    above.paste(img.crop((0, 0, width, height - 1)), (0, 1))
    planes = [img.tobytes()] + [ImageChops.subtract_modulo(img, prior).tobytes() for prior in (left, above)]
    stride = width * 3
    rows = bytearray()
    for row_number in range(height):
        candidates = [plane[row_number * stride:(row_number + 1) * stride] for plane in planes]
        costs = [sum(row.translate(DISTANCE)) for row in candidates]
        kind = costs.index(min(costs))
        rows.append(kind)
        rows += candidates[kind]
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + png_chunk(b"IEND", b""))


DIGESTS_HEADER = """\
// Written by tools/gen_art.py with the pictures beside it; `make art-check` checks it
// against them. The help picture as drawn for each display scale: its DPI, file and size,
// and the SHA-256 of its pixels as rows of red, green and blue bytes, top row first,
// with nothing between the rows.
#pragma once

struct DrawnPictureDigest {
  unsigned dpi;
  const char* file;
  int width, height;
  const char* sha256;
};

constexpr DrawnPictureDigest DRAWN_PICTURE_DIGESTS[] = {
"""


def pixel_digest(img):
    """SHA-256 of the picture's rows of red, green, blue bytes, top row first."""
    return hashlib.sha256(img.convert("RGB").tobytes()).hexdigest()


def digests_bytes(pictures):
    """The digests header for [(dpi, file name, picture), ...]."""
    rows = "".join('    {%d, "%s", %d, %d, "%s"},\n' % (dpi, name, img.size[0], img.size[1], pixel_digest(img))
                   for dpi, name, img in pictures)
    return (DIGESTS_HEADER + rows + "};\n").encode("ascii")


# ---------------------------------------------------------------------------
# Icons: a silver sphere with an X, computed per sample and box-filtered down.


def clamp(value, lo=0.0, hi=1.0):
    return lo if value < lo else hi if value > hi else value


def mix(start, end, along):
    return tuple(start[channel] + (end[channel] - start[channel]) * along for channel in range(3))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    along = clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    ex, ey = px - ax - along * dx, py - ay - along * dy
    return math.sqrt(ex * ex + ey * ey)


def powi(base, exponent):
    # Integer powers by multiplication keep the result identical on every libm.
    result = 1.0
    for _ in range(exponent):
        result *= base
    return result


def sphere_icon(size, x_dark, x_mid, x_light, glow):
    samples = size * SS
    pix = 1.0 / (size / 2.0)          # one output pixel in sphere units
    radius = 1.0 - 0.35 * pix         # keep the rim just inside the square
    # Thicker strokes at small sizes so the X still reads at 16 px.
    half_w = 0.17 + 0.5 * pix
    reach = 0.56
    light = (-0.32, -0.72, 0.62)
    ll = math.sqrt(sum(component * component for component in light))
    light = tuple(component / ll for component in light)
    half = (light[0], light[1], light[2] + 1.0)  # halfway to the viewer, for the highlight
    hl = math.sqrt(sum(component * component for component in half))
    half = tuple(component / hl for component in half)
    data = bytearray()
    for row_number in range(samples):
        sphere_y = ((row_number + 0.5) / samples) * 2.0 - 1.0
        for column in range(samples):
            sphere_x = ((column + 0.5) / samples) * 2.0 - 1.0
            rr = math.sqrt(sphere_x * sphere_x + sphere_y * sphere_y)
            if rr > radius:
                data += b"\0\0\0\0"
                continue
            nx, ny = sphere_x / radius, sphere_y / radius
            nz = math.sqrt(max(0.0, 1.0 - nx * nx - ny * ny))
            diff = clamp(nx * light[0] + ny * light[1] + nz * light[2])
            spec = powi(clamp(nx * half[0] + ny * half[1] + nz * half[2]), 24)
            # Polished-metal look: a brighter sky reflected above the equator.
            sky = 0.10 * clamp(-ny * 1.4 + 0.2)
            shade = 0.40 + 0.50 * diff + sky
            col = (shade * 200 + 16, shade * 204 + 16, shade * 212 + 20)
            col = mix(col, (255, 255, 255), 0.85 * spec)
            edge = (radius - rr) / pix
            if edge < 1.0:  # dark rim so the disc stays crisp on light backgrounds
                col = mix((70, 72, 78), col, clamp(edge * 0.6))

            # The X: two strokes, outlined, lit across their width, glowing at the centre.
            stroke_distance = min(seg_dist(sphere_x, sphere_y, -reach, -reach, reach, reach),
                    seg_dist(sphere_x, sphere_y, -reach, reach, reach, -reach))
            if stroke_distance < half_w + 0.9 * pix:
                if stroke_distance < half_w:
                    across = stroke_distance / half_w
                    body = mix(x_light, x_mid, clamp(across * 1.1))
                    body = mix(body, x_dark, clamp((across - 0.55) * 1.6))
                    # Light comes from the upper left here too.
                    lit = 0.25 * clamp(-(sphere_x + sphere_y) * 0.6) * (1 - across)
                    body = mix(body, (255, 255, 255), lit)
                    glow_weight = clamp(1.0 - rr / 0.42)
                    body = mix(body, glow, glow_weight * glow_weight * (3 - 2 * glow_weight))
                    blend = clamp((half_w - stroke_distance) / (0.6 * pix))
                    col = mix(mix(col, x_dark, 0.9), body, blend)
                else:
                    blend = clamp((half_w + 0.9 * pix - stroke_distance) / (0.6 * pix))
                    col = mix(col, x_dark, 0.9 * blend)
            data += bytes(int(clamp(component, 0, 255) + 0.5) for component in col) + b"\xff"
    big = Image.frombytes("RGBA", (samples, samples), bytes(data))
    return big.resize((size, size), Image.BOX)


# The small-icon sizes of the display scales from 100 % to 400 % (16 to 64 px: 28 at 175 %,
# 36 at 225 %), and 48 for the large icon at 100 %.
ICON_SIZES = (64, 48, 40, 36, 32, 28, 24, 20, 16)


def write_icon(path, dark, mid, light_c, glow):
    images = [sphere_icon(size, dark, mid, light_c, glow) for size in ICON_SIZES]
    with open(path, "wb") as file:
        file.write(ico_bytes(images))


# ---------------------------------------------------------------------------
# Help picture: a gamepad drawn from simple shapes on a canvas of `px` canvas pixels per
# picture pixel, box-filtered down to the picture's size at its scale; labels and title
# drawn at that size. Coordinates below are in picture pixels at 100 %.

# The picture's size at 100 %.
WIDTH, HEIGHT = 400, 240
# The display scales above 100 % that Windows offers up to 300 %, each drawn as
# layout-<percent>.png; 100 % is layout.bmp.
SCALES = (125, 150, 175, 200, 225, 250, 300)
BLUE = (64, 64, 192)      # mouse functions
PURPLE = (171, 55, 200)   # keyboard keys
GREEN = (58, 162, 58)     # media-mode functions
SLASH = (70, 70, 70)
LINE = (80, 80, 80)
TITLE = (162, 163, 255)


class Canvas:
    """The pad drawn at `px` canvas pixels per picture pixel: 8 for the picture at 100 %, so
    that picture stays what it always was, and enough above it for at least 8 samples per
    output pixel at every larger scale."""

    def __init__(self, px):
        self.px = px
        self.size = (WIDTH * px, HEIGHT * px)
        self.img = Image.new("RGB", self.size, (255, 255, 255))

    def at(self, value):
        """A picture coordinate or length in canvas pixels."""
        return int(round(value * self.px))

    def fill(self, mask, colour):
        self.img.paste(Image.new("RGB", self.img.size, colour), (0, 0), mask)

    def fill_image(self, mask, img):
        self.img.paste(img, (0, 0), mask)


def offset_path(pts, grow):
    """Move every point of a smooth closed clockwise outline along its outward normal."""
    if grow == 0:
        return pts
    out = []
    count = len(pts)
    for index in range(count):
        (ax, ay), (bx, by) = pts[index - 1], pts[(index + 1) % count]
        tx, ty = bx - ax, by - ay
        tl = math.sqrt(tx * tx + ty * ty) or 1.0
        # Clockwise on screen (y down): the outward normal is (ty, -tx).
        out.append((pts[index][0] + grow * ty / tl, pts[index][1] - grow * tx / tl))
    return out


def draw_shapes(canvas, shapes, grow=0.0):
    """Mask of a union of shapes, each grown outwards by `grow` picture pixels."""
    at = canvas.at
    mask = Image.new("L", canvas.size, 0)
    draw = ImageDraw.Draw(mask)
    for shape in shapes:
        kind = shape[0]
        if kind == "ellipse":
            _, cx, cy, rx, ry = shape
            draw.ellipse((at(cx - rx - grow), at(cy - ry - grow), at(cx + rx + grow), at(cy + ry + grow)),
                         fill=255)
        elif kind == "rrect":
            _, x0, y0, x1, y1, corner = shape
            draw.rounded_rectangle((at(x0 - grow), at(y0 - grow), at(x1 + grow), at(y1 + grow)),
                                   radius=at(corner + grow), fill=255)
        elif kind == "stroke":
            _, curve, radius = shape
            radius += grow
            for point_x, point_y in bezier_points(curve, 96):
                draw.ellipse((at(point_x - radius), at(point_y - radius), at(point_x + radius), at(point_y + radius)),
                             fill=255)
        elif kind == "path":
            outline = offset_path(shape[1], grow)
            draw.polygon([(at(point_x), at(point_y)) for point_x, point_y in outline], fill=255)
    return mask


def gradient(canvas, top, bottom, y0, y1):
    """Full-canvas vertical gradient between two colours over picture rows y0..y1."""
    column = Image.new("RGB", (1, canvas.size[1]))
    pixels = column.load()
    for row_number in range(canvas.size[1]):
        along = clamp((row_number / canvas.px - y0) / max(1e-6, (y1 - y0)))
        pixels[0, row_number] = tuple(int(round(channel)) for channel in mix(top, bottom, along))
    return column.resize(canvas.size, Image.NEAREST)


def bevel(canvas, mask, strength, radius):
    """Lighten the upper-left inner edge of a shape and darken its lower-right one."""
    spread = radius * canvas.px
    blurred = mask.filter(ImageFilter.GaussianBlur(spread))
    off = int(round(spread * 0.6))
    lit = ImageChops.multiply(ImageChops.subtract(blurred, ImageChops.offset(blurred, off, off)), mask)
    dim = ImageChops.multiply(ImageChops.subtract(ImageChops.offset(blurred, off, off), blurred), mask)
    lit = lit.point(lambda level: min(255, int(level * strength * 2)))
    dim = dim.point(lambda level: min(255, int(level * strength * 2)))
    canvas.fill(lit, (255, 255, 255))
    canvas.fill(dim, (60, 60, 66))


def part(canvas, shapes, top, bottom, y0, y1, outline=(110, 110, 116), bev=0.5, bev_r=3.0):
    """A shaded, outlined part of the pad."""
    canvas.fill(draw_shapes(canvas, shapes, 0.5), outline)
    inner = draw_shapes(canvas, shapes, -0.5)
    canvas.fill_image(inner, gradient(canvas, top, bottom, y0, y1))
    if bev:
        bevel(canvas, inner, bev, bev_r)


def disc(canvas, cx, cy, radius, top, bottom, outline, bev=0.6):
    part(canvas, [("ellipse", cx, cy, radius, radius)], top, bottom, cy - radius, cy + radius, outline, bev,
         max(1.0, radius * 0.35))


# Where the controls sit; lines and labels refer to these.
LSTICK = (112, 82)
RSTICK = (208, 110)
DPAD = (146, 110)
GUIDE = (176, 70)
BACK_BTN = (156, 85)
START_BTN = (196, 85)
FACE = (240, 83.5)
FACE_STEP = 12.5
FACE_R = 6.0
BTN_Y = (FACE[0], FACE[1] - FACE_STEP)
BTN_X = (FACE[0] - FACE_STEP, FACE[1])
BTN_B = (FACE[0] + FACE_STEP, FACE[1])
BTN_A = (FACE[0], FACE[1] + FACE_STEP)

L_TRIGGER = ("rrect", 100, 38, 134, 56, 8)
R_TRIGGER = ("rrect", 218, 38, 252, 56, 8)
# Bumpers hug the shoulders: a thick stroke along a curve.
L_BUMPER = ("stroke", ((142, 47.5), (118, 45.5), (95, 45.5), (82.5, 58)), 4.2)
R_BUMPER = ("stroke", ((210, 47.5), (234, 45.5), (257, 45.5), (269.5, 58)), 4.2)

# Right half of the outline as cubic segments, clockwise from the top centre;
# the left half is its mirror image about x = 176.
BODY_RIGHT = [
    ((176, 52), (200, 51.5), (226, 50), (246, 51)),    # top edge
    ((246, 51), (266, 52), (276, 68), (276, 86)),      # shoulder
    ((276, 86), (276, 106), (254, 126), (244, 147)),   # outer side of the grip
    ((244, 147), (238, 160), (232, 167), (222, 167)),  # grip bottom
    ((222, 167), (210, 167), (204, 158), (202, 147)),  # inner side of the grip
    ((202, 147), (199, 134), (192, 127), (176, 127)),  # notch between the grips
]


def bezier_points(seg, steps):
    """Points along one cubic segment, from its start up to (not including) its end."""
    p0, p1, p2, p3 = seg
    pts = []
    for step in range(steps):
        along = step / steps
        remaining = 1.0 - along
        weight0 = remaining * remaining * remaining
        weight1 = 3 * remaining * remaining * along
        weight2 = 3 * remaining * along * along
        weight3 = along * along * along
        pts.append((weight0 * p0[0] + weight1 * p1[0] + weight2 * p2[0] + weight3 * p3[0],
                    weight0 * p0[1] + weight1 * p1[1] + weight2 * p2[1] + weight3 * p3[1]))
    return pts


def bezier_outline(right, steps=48):
    pts = []
    for seg in right:
        pts += bezier_points(seg, steps)
    pts.append(right[-1][3])
    mirrored = [(352 - point_x, point_y) for point_x, point_y in reversed(pts[1:-1])]
    return pts + mirrored


BODY = [("path", bezier_outline(BODY_RIGHT))]


def draw_pad(canvas):
    # Soft shadow under the whole pad lifts it off the page.
    at = canvas.at
    shadow = draw_shapes(canvas, BODY, 0.0).filter(ImageFilter.GaussianBlur(1.5 * canvas.px))
    shadow = ImageChops.offset(shadow, at(1), at(1.5)).point(lambda level: level * 28 // 255)
    canvas.fill(shadow, (0, 0, 0))

    for trig in (L_TRIGGER, R_TRIGGER):
        part(canvas, [trig], (214, 214, 218), (160, 160, 166), 38, 56)
    for bump in (L_BUMPER, R_BUMPER):
        part(canvas, [bump], (236, 236, 240), (178, 178, 184), 45, 62, bev=0.7, bev_r=2.0)

    part(canvas, BODY, (246, 246, 248), (196, 196, 202), 54, 167, bev=0.55, bev_r=6.0)

    # Wells the sticks and the pad sit in.
    for centre in (LSTICK, RSTICK, DPAD):
        disc(canvas, centre[0], centre[1], 13.5, (170, 170, 176), (226, 226, 230), (150, 150, 156), bev=0)
    for centre in (LSTICK, RSTICK):
        disc(canvas, centre[0], centre[1], 10.5, (150, 150, 156), (92, 92, 98), (70, 70, 76), bev=0.7)
        disc(canvas, centre[0], centre[1] - 0.5, 7.0, (112, 112, 118), (150, 150, 156), (86, 86, 92), bev=0)

    cx, cy = DPAD
    arm, half = 10.0, 3.6
    cross = [("rrect", cx - arm, cy - half, cx + arm, cy + half, 1.5),
             ("rrect", cx - half, cy - arm, cx + half, cy + arm, 1.5)]
    part(canvas, cross, (150, 150, 156), (96, 96, 102), cy - arm, cy + arm, (66, 66, 72), bev=0.7, bev_r=1.5)
    disc(canvas, cx, cy, 2.2, (110, 110, 116), (140, 140, 146), (96, 96, 102), bev=0)

    # Face buttons: glossy colour with a darker rim.
    for (bx, by), top, bottom, rim in (
            (BTN_A, (130, 214, 110), (40, 140, 40), (30, 100, 30)),
            (BTN_B, (246, 120, 110), (190, 30, 30), (130, 20, 20)),
            (BTN_X, (120, 160, 246), (30, 70, 190), (20, 46, 130)),
            (BTN_Y, (255, 232, 120), (214, 164, 0), (150, 112, 0))):
        disc(canvas, bx, by, FACE_R, top, bottom, rim, bev=0.8)

    # Guide button: a ring of green light around a silver cap.
    gx, gy = GUIDE
    disc(canvas, gx, gy, 9.0, (120, 200, 110), (40, 130, 40), (40, 100, 40), bev=0)
    disc(canvas, gx, gy, 6.6, (250, 250, 252), (176, 176, 182), (120, 120, 126), bev=0.8)

    for bx, by in (BACK_BTN, START_BTN):
        part(canvas, [("ellipse", bx, by, 4.4, 3.4)], (150, 150, 156), (80, 80, 86), by - 3.4, by + 3.4,
             (60, 60, 66), bev=0.6, bev_r=1.2)
    # Arrows on BACK (left) and START (right).
    draw = ImageDraw.Draw(canvas.img)
    bx, by = BACK_BTN
    draw.polygon([(at(bx - 2.0), at(by)), (at(bx + 1.4), at(by - 1.8)), (at(bx + 1.4), at(by + 1.8))],
                 fill=(235, 235, 240))
    bx, by = START_BTN
    draw.polygon([(at(bx + 2.0), at(by)), (at(bx - 1.4), at(by - 1.8)), (at(bx - 1.4), at(by + 1.8))],
                 fill=(235, 235, 240))


def draw_leader(canvas, points):
    draw = ImageDraw.Draw(canvas.img)
    pts = [(canvas.at(point_x), canvas.at(point_y)) for point_x, point_y in points]
    draw.line(pts, fill=LINE, width=canvas.px, joint="curve")


def edge_point(centre, radius, towards):
    """Point on a control's rim facing `towards`, so a line stops at the control."""
    dx, dy = towards[0] - centre[0], towards[1] - centre[1]
    ratio = radius / math.sqrt(dx * dx + dy * dy)
    return (centre[0] + dx * ratio, centre[1] + dy * ratio)


def leaders(canvas):
    # (label end of the line, ..., control end). Each label owns one line.
    # The pad is drawn half a pixel down and right (see layout_picture), so aim there.
    to = lambda centre, radius, frm: edge_point((centre[0] + 0.5, centre[1] + 0.5), radius, frm)
    GAP_YB = (FACE[0] + FACE_STEP / 2 + 0.5, FACE[1] - FACE_STEP / 2 + 0.5)
    lines = [
        [(75.5, 17.5), (104, 39.5)],                                   # Slow -> left trigger
        [(74.5, 33.5), (88, 47.5)],                                    # Back -> left bumper
        [(150, 26.5), to(BACK_BTN, 4.5, (150, 26.5))],                 # Back Space -> BACK
        [(210, 25.5), to(START_BTN, 4.5, (210, 25.5))],                # Enter -> START
        [(276.5, 15.5), (249, 39.5)],                                  # Alt -> right trigger
        [(277.5, 37.5), (265, 48.5)],                                  # Forward -> right bumper
        [(276.5, 60.5), to(BTN_Y, FACE_R + 0.5, (276.5, 60.5))],       # Escape -> Y
        # X sits behind Y and B as seen from its label: pass through the gap between them.
        [(276.5, 73), GAP_YB, to(BTN_X, FACE_R + 0.5, GAP_YB)],        # Windows Logo key -> X
        [(280.5, 106.5), to(BTN_B, FACE_R + 0.5, (280.5, 106.5))],    # Right Click -> B
        [(281.5, 123.5), to(BTN_A, FACE_R + 0.5, (281.5, 123.5))],    # Left Click -> A
        [(240.5, 151.5), to(RSTICK, 11, (240.5, 151.5))],              # right stick labels
        [(240.5, 166.5), to(RSTICK, 11, (240.5, 166.5))],
        [(240.5, 181.5), to(RSTICK, 11, (240.5, 181.5))],
        [(88, 166), to(LSTICK, 11, (88, 166))],                        # Mouse Move -> left stick
        [(162, 175), to(DPAD, 11, (162, 175))],                        # Arrow Keys -> d-pad
    ]
    for pts in lines:
        draw_leader(canvas, pts)


# Labels: (x, y of the capitals' top-left ink, [(text, colour), ...]).
LABELS = [
    (47, 12, [("Slow", BLUE)]),
    (46, 28, [("Back", BLUE)]),
    (15, 40, [("Prev Track", GREEN)]),
    (108, 16, [("Back Space", PURPLE)]),
    (204, 15, [("Enter", PURPLE)]),
    (279, 11, [("Alt", PURPLE)]),
    (280, 33, [("Forward", BLUE), (" / ", SLASH), ("Next Track", GREEN)]),
    (279, 56, [("Escape", PURPLE)]),
    (279, 69, [("Windows Logo key", PURPLE)]),
    (283, 103, [("Right Click", BLUE)]),
    (284, 120, [("Left Click", BLUE)]),
    (243, 147, [("Up,Down: Wheel Rotation", BLUE)]),
    (243, 162, [("Left,Right: Wheel Tilt", BLUE)]),
    (243, 177, [("Click: Wheel Click", BLUE), (" / ", SLASH), ("Pause", GREEN)]),
    (39, 168, [("Mouse Move", BLUE)]),
    (149, 177, [("Arrow Keys", PURPLE)]),
]


def ink_box(font, text, margin=20):
    """Ink bounds of `text` relative to the point it is drawn at."""
    width = int(font.getlength(text)) + 4 * margin
    im = Image.new("L", (width, font.size * 2 + 2 * margin), 0)
    ImageDraw.Draw(im).text((margin, margin), text, font=font, fill=255)
    x0, y0, x1, y1 = im.getbbox()
    return x0 - margin, y0 - margin, x1 - margin, y1 - margin


def label_font(cap):
    """DejaVu Sans at the smallest pixel size whose capitals are `cap` px of ink."""
    for size in range(8, 8 * cap):
        font = ImageFont.truetype(SANS, size, layout_engine=ImageFont.Layout.BASIC)
        _, top, _, bottom = ink_box(font, "H")
        if bottom - top >= cap:
            return font, top
    raise SystemExit("gen_art: no DejaVu Sans size gives %d px capitals" % cap)


def draw_labels(img, scale):
    font, cap_top = label_font(round(8 * scale))
    draw = ImageDraw.Draw(img)
    for left, top, runs in LABELS:
        left, top = round(left * scale), round(top * scale)
        pen = left - ink_box(font, runs[0][0][0])[0]
        for text, colour in runs:
            draw.text((pen, top - cap_top), text, font=font, fill=colour)
            pen += font.getlength(text)


def draw_title(img, scale):
    # Rendered large, then fitted exactly into its box, with a soft dark shadow.
    box = tuple(round(value * scale) for value in (155, 210, 374, 227))  # right/bottom exclusive
    big = ImageFont.truetype(SANS_BOLD, 200, layout_engine=ImageFont.Layout.BASIC)
    text = "Korvane Ver.1.1"
    mask = Image.new("L", (2200, 300), 0)
    ImageDraw.Draw(mask).text((20, 20), text, font=big, fill=255)
    mask = mask.crop(mask.getbbox())
    bw, bh = box[2] - box[0], box[3] - box[1]
    small = mask.resize((bw, bh), Image.BOX)
    shadow = Image.new("L", img.size, 0)
    drop = round(2 * scale)
    shadow.paste(small, (box[0] + drop, box[1] + drop))
    shadow = shadow.filter(ImageFilter.GaussianBlur(0.8 * scale)).point(lambda value: min(255, value * 3 // 4))
    img.paste(Image.new("RGB", img.size, (50, 50, 70)), (0, 0), shadow)
    full = Image.new("L", img.size, 0)
    full.paste(small, (box[0], box[1]))
    img.paste(Image.new("RGB", img.size, TITLE), (0, 0), full)


def draw_button_letters(canvas):
    px = canvas.px
    font = ImageFont.truetype(SANS_BOLD, 64 * px // SS, layout_engine=ImageFont.Layout.BASIC)
    for (bx, by), letter, shade in ((BTN_A, "A", (20, 80, 20)), (BTN_B, "B", (110, 16, 16)),
                                    (BTN_X, "X", (16, 36, 110)), (BTN_Y, "Y", (120, 86, 0))):
        x0, y0, x1, y1 = ink_box(font, letter, 100)
        # Centre the letter's ink on the button; a dark copy under it keeps it legible.
        ox = canvas.at(bx) - (x0 + x1) / 2
        oy = canvas.at(by) - (y0 + y1) / 2
        draw = ImageDraw.Draw(canvas.img)
        draw.text((ox + px * 0.5, oy + px * 0.5), letter, font=font, fill=shade)
        draw.text((ox, oy), letter, font=font, fill=(255, 255, 255))


def pad_canvas(px):
    """The pad, its button letters and the leader lines at `px` canvas pixels per picture pixel."""
    canvas = Canvas(px)
    draw_pad(canvas)
    draw_button_letters(canvas)
    # Outlines straddle the shapes' edges by half a pixel; this shift makes the pad's
    # ink cover exactly the columns 76..276 and rows 38..167 (the border is white, so wrapping is harmless).
    canvas.img = ImageChops.offset(canvas.img, px // 2, px // 2)
    leaders(canvas)
    return canvas.img


def layout_picture(canvas, scale):
    """The help picture at `scale` (1 for 100 %), WIDTH x HEIGHT times the scale, from a pad canvas."""
    img = canvas.resize((round(WIDTH * scale), round(HEIGHT * scale)), Image.BOX)
    draw_labels(img, scale)
    draw_title(img, scale)
    return img


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: gen_art.py OUTDIR\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    write_icon(os.path.join(out, "app.ico"),
               (20, 90, 24), (44, 170, 44), (120, 230, 110), (220, 255, 210))
    write_icon(os.path.join(out, "disabled.ico"),
               (110, 14, 14), (206, 36, 36), (250, 110, 100), (255, 214, 206))
    pictures = [(96, "layout.bmp", layout_picture(pad_canvas(SS), 1))]
    with open(os.path.join(out, "layout.bmp"), "wb") as file:
        file.write(bmp_bytes(pictures[0][2]))
    # One canvas for every larger scale: 24 canvas pixels per picture pixel give at
    # least 8 samples per output pixel up to 300 %.
    canvas = pad_canvas(3 * SS)
    for percent in SCALES:
        pictures.append((96 * percent // 100, "layout-%d.png" % percent, layout_picture(canvas, percent / 100)))
        with open(os.path.join(out, pictures[-1][1]), "wb") as file:
            file.write(png_bytes(pictures[-1][2]))
    with open(os.path.join(out, "picture_digests.h"), "wb") as file:
        file.write(digests_bytes(pictures))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
