#!/usr/bin/python3
"""Draw the panel's ten images into resources/images/.

Everything is drawn at four times the final size and scaled down with a
Lanczos filter, which gives clean anti-aliased edges at every size the panel
shows them (31 pixels for the indicators). Run again after changing a drawing;
the output is deterministic. Needs Debian's python3-pil and fonts-dejavu-core.
Afterwards redraw the start-up copies in images/small/ with scale_images
(tools/README.md).
"""

import math
import os

from PIL import Image, ImageDraw, ImageFilter, ImageFont

SS = 4  # supersampling factor
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")

CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)


def canvas(w, h):
    return Image.new("RGBA", (w * SS, h * SS), CLEAR)


def finish(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def save_rgba(img, name):
    img.save(os.path.join(OUT, name), optimize=True)


def disc_mask(size, cx, cy, r):
    m = Image.new("L", size, 0)
    ImageDraw.Draw(m).ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)
    return m


def radial_fill(size, cx, cy, r, inner, outer):
    """Colour layer going from inner at (cx, cy) to outer at distance r."""
    grad = Image.radial_gradient("L")  # 0 at centre, 255 at radius 128
    d = int(2 * r)
    grad = grad.resize((d, d), Image.BICUBIC)
    mask = Image.new("L", size, 255)
    mask.paste(grad, (int(cx - r), int(cy - r)))
    return Image.composite(Image.new("RGBA", size, outer), Image.new("RGBA", size, inner), mask)


def vertical_fill(size, top, bottom, y0, y1):
    """Colour layer going from top at y0 to bottom at y1."""
    grad = Image.linear_gradient("L").resize((size[0], max(1, int(y1 - y0))), Image.BICUBIC)
    mask = Image.new("L", size, 0)
    mask.paste(255, (0, int(y1), size[0], size[1]))
    mask.paste(grad, (0, int(y0)))
    return Image.composite(Image.new("RGBA", size, bottom), Image.new("RGBA", size, top), mask)


def diagonal_fill(size, light, dark):
    """Colour layer lit from the top left."""
    grad = Image.linear_gradient("L").rotate(45, resample=Image.BICUBIC, expand=True)
    g = grad.size[0]
    grad = grad.crop((g // 2 - 90, g // 2 - 90, g // 2 + 90, g // 2 + 90)).resize(size, Image.BICUBIC)
    return Image.composite(Image.new("RGBA", size, dark), Image.new("RGBA", size, light), grad)


def paint(img, layer, mask):
    """Composite layer onto img where mask is set."""
    layer = layer.copy()
    alpha = Image.new("L", img.size, 0)
    alpha.paste(layer.getchannel("A"), (0, 0), mask)
    layer.putalpha(alpha)
    img.alpha_composite(layer)


def soft_highlight(img, box, clip, opacity, blur):
    """A blurred white ellipse, kept inside clip: the gloss of a dome."""
    spot = Image.new("L", img.size, 0)
    ImageDraw.Draw(spot).ellipse(box, fill=opacity)
    spot = spot.filter(ImageFilter.GaussianBlur(blur))
    alpha = Image.new("L", img.size, 0)
    alpha.paste(spot, (0, 0), clip)
    white = Image.new("RGBA", img.size, WHITE)
    white.putalpha(alpha)
    img.alpha_composite(white)


def thick_line(draw, points, width, fill):
    """Polyline with round caps and joins."""
    draw.line(points, fill=fill, width=int(width), joint="curve")
    r = width / 2
    for x, y in (points[0], points[-1]):
        draw.ellipse((x - r, y - r, x + r, y + r), fill=fill)


def drop_shadow(img, shape_mask, offset, blur, opacity):
    shadow = shape_mask.filter(ImageFilter.GaussianBlur(blur)).point(lambda v: v * opacity // 255)
    layer = Image.new("RGBA", img.size, (0, 0, 0, 255))
    moved = Image.new("L", img.size, 0)
    moved.paste(shadow, offset)
    layer.putalpha(moved)
    img.alpha_composite(layer)


# --- LEDs -------------------------------------------------------------------

LED_COLOURS = {
    # name: (centre, edge)
    "LED_Grey.png": ((205, 208, 210, 255), (78, 80, 84, 255)),
    "LED_Green.png": ((150, 255, 120, 255), (6, 105, 10, 255)),
    "LED_Red.png": ((255, 110, 90, 255), (120, 6, 4, 255)),
}


def led(centre, edge):
    img = canvas(300, 300)
    size = img.size
    c = size[0] / 2
    bezel_r = c - 3 * SS
    # metal bezel, lit from the top left, then a dark gap around the dome
    paint(img, diagonal_fill(size, (235, 237, 240, 255), (70, 72, 76, 255)), disc_mask(size, c, c, bezel_r))
    paint(img, diagonal_fill(size, (60, 62, 66, 255), (190, 192, 196, 255)), disc_mask(size, c, c, bezel_r * 0.9))
    paint(img, Image.new("RGBA", size, (25, 25, 28, 255)), disc_mask(size, c, c, bezel_r * 0.85))
    dome_r = bezel_r * 0.81
    dome = disc_mask(size, c, c, dome_r)
    paint(img, radial_fill(size, c + dome_r * 0.12, c + dome_r * 0.18, dome_r * 1.15, centre, edge), dome)
    # broad gloss on the upper half and a small bright spot
    soft_highlight(img, (c - dome_r * 0.68, c - dome_r * 0.9, c + dome_r * 0.58, c - dome_r * 0.05), dome, 150, 14 * SS)
    soft_highlight(img, (c - dome_r * 0.5, c - dome_r * 0.66, c - dome_r * 0.12, c - dome_r * 0.38), dome, 230, 5 * SS)
    return finish(img, 300, 300)


# --- green badges -----------------------------------------------------------


def green_disc(img, cx, cy, r):
    size = img.size
    paint(img, Image.new("RGBA", size, (14, 92, 20, 255)), disc_mask(size, cx, cy, r))
    inner = r * 0.955
    face = disc_mask(size, cx, cy, inner)
    paint(img, radial_fill(size, cx, cy - inner * 0.35, inner * 1.45, (120, 220, 100, 255), (24, 130, 34, 255)), face)
    soft_highlight(img, (cx - inner * 0.75, cy - inner * 0.95, cx + inner * 0.75, cy - inner * 0.05), face, 80, r * 0.08)


def ok_badge():
    img = canvas(256, 256)
    s = img.size[0]
    green_disc(img, s / 2, s / 2, s / 2 - 2 * SS)
    pts = [(0.27 * s, 0.52 * s), (0.43 * s, 0.68 * s), (0.74 * s, 0.34 * s)]
    tick = Image.new("L", img.size, 0)
    thick_line(ImageDraw.Draw(tick), pts, 0.12 * s, 255)
    drop_shadow(img, tick, (0, int(0.015 * s)), 0.015 * s, 90)
    paint(img, Image.new("RGBA", img.size, WHITE), tick)
    return finish(img, 256, 256)


def arrow_badge():
    img = canvas(527, 527)
    s = img.size[0]
    green_disc(img, s / 2, s / 2, s / 2 - 3 * SS)
    arrow = Image.new("L", img.size, 0)
    d = ImageDraw.Draw(arrow)
    w = 0.13 * s
    thick_line(d, [(0.24 * s, 0.5 * s), (0.66 * s, 0.5 * s)], w, 255)
    thick_line(d, [(0.5 * s, 0.3 * s), (0.72 * s, 0.5 * s), (0.5 * s, 0.7 * s)], w, 255)
    drop_shadow(img, arrow, (0, int(0.015 * s)), 0.015 * s, 90)
    paint(img, Image.new("RGBA", img.size, WHITE), arrow)
    return finish(img, 527, 527)


def help_badge():
    img = canvas(527, 550)
    w, h = img.size
    r = w / 2 - 3 * SS
    green_disc(img, w / 2, h / 2, r)
    font = ImageFont.truetype(BOLD, int(r * 1.3))
    mark = Image.new("L", img.size, 0)
    d = ImageDraw.Draw(mark)
    x0, y0, x1, y1 = d.textbbox((0, 0), "?", font=font)
    d.text((w / 2 - (x0 + x1) / 2, h / 2 - (y0 + y1) / 2), "?", font=font, fill=255)
    drop_shadow(img, mark, (0, int(0.015 * w)), 0.015 * w, 90)
    paint(img, Image.new("RGBA", img.size, WHITE), mark)
    small = finish(img, 527, 550)
    # a palette image keeps its alpha in a tRNS chunk
    return small.quantize(colors=256, method=Image.Quantize.LIBIMAGEQUANT)


# --- warning triangle -------------------------------------------------------


def rounded_triangle(size, pts, radius):
    """Mask of the triangle pts with corners rounded by radius."""
    cx = sum(p[0] for p in pts) / 3
    cy = sum(p[1] for p in pts) / 3
    inner = []
    for x, y in pts:
        # pull each corner in so that growing the triangle by radius lands on pts
        dx, dy = x - cx, y - cy
        dist = math.hypot(dx, dy)
        k = (dist - 2 * radius) / dist  # inradius/circumradius of an equilateral is 1/2
        inner.append((cx + dx * k, cy + dy * k))
    m = Image.new("L", size, 0)
    d = ImageDraw.Draw(m)
    d.polygon(inner, fill=255)
    thick_line(d, inner + [inner[0]], 2 * radius, 255)
    for x, y in inner:
        d.ellipse((x - radius, y - radius, x + radius, y + radius), fill=255)
    return m


def error_sign():
    img = canvas(512, 512)
    s = img.size[0]
    m = 6 * SS
    side = s - 2 * m
    tri_h = side * math.sqrt(3) / 2
    top = (s - tri_h) / 2
    pts = [(s / 2, top), (s - m, top + tri_h), (m, top + tri_h)]
    paint(img, Image.new("RGBA", img.size, (130, 10, 6, 255)), rounded_triangle(img.size, pts, 0.07 * s))
    cx, cy = s / 2, top + tri_h * 2 / 3
    inset = [(cx + (x - cx) * 0.94, cy + (y - cy) * 0.94) for x, y in pts]
    face = rounded_triangle(img.size, inset, 0.06 * s)
    paint(img, vertical_fill(img.size, (250, 90, 70, 255), (190, 22, 14, 255), top, top + tri_h), face)
    soft_highlight(img, (s * 0.3, top + tri_h * 0.05, s * 0.7, top + tri_h * 0.55), face, 60, 0.04 * s)
    mark = Image.new("L", img.size, 0)
    d = ImageDraw.Draw(mark)
    # the bar narrows towards its foot, the dot sits below it
    bar_top, bar_bottom = top + tri_h * 0.3, top + tri_h * 0.7
    d.polygon([(s / 2 - 0.05 * s, bar_top), (s / 2 + 0.05 * s, bar_top),
               (s / 2 + 0.028 * s, bar_bottom), (s / 2 - 0.028 * s, bar_bottom)], fill=255)
    d.ellipse((s / 2 - 0.05 * s, bar_top - 0.05 * s, s / 2 + 0.05 * s, bar_top + 0.05 * s), fill=255)
    d.ellipse((s / 2 - 0.028 * s, bar_bottom - 0.028 * s, s / 2 + 0.028 * s, bar_bottom + 0.028 * s), fill=255)
    dot_y = top + tri_h * 0.82
    d.ellipse((s / 2 - 0.055 * s, dot_y - 0.055 * s, s / 2 + 0.055 * s, dot_y + 0.055 * s), fill=255)
    drop_shadow(img, mark, (0, int(0.01 * s)), 0.012 * s, 90)
    paint(img, Image.new("RGBA", img.size, WHITE), mark)
    return finish(img, 512, 512)


# --- window icon ------------------------------------------------------------


def sine_wave():
    img = canvas(80, 80)
    s = img.size[0]
    d = ImageDraw.Draw(img)
    pts = []
    for i in range(201):
        t = i / 200
        pts.append((s * (0.1 + 0.8 * t), s * (0.5 - 0.3 * math.sin(2 * math.pi * t))))
    thick_line(d, pts, 0.08 * s, (0, 0, 0, 255))
    return finish(img, 80, 80)


# --- logos ------------------------------------------------------------------

NAVY = (18, 44, 92, 255)
AMBER = (245, 160, 20, 255)


def spaced_text(draw, x, y, text, font, tracking, fill):
    for ch in text:
        draw.text((x, y), ch, font=font, fill=fill)
        x += draw.textlength(ch, font=font) + tracking


def spaced_width(draw, text, font, tracking):
    return sum(draw.textlength(ch, font=font) for ch in text) + tracking * (len(text) - 1)


def maker_logo():
    img = canvas(566, 254)
    w, h = img.size
    d = ImageDraw.Draw(img)
    # the mark: a navy lens with an amber V and the beam it bends
    r = 0.25 * h
    cx, cy = w / 2, 0.06 * h + r
    paint(img, radial_fill(img.size, cx - r * 0.3, cy - r * 0.4, r * 1.6, (50, 96, 170, 255), NAVY),
          disc_mask(img.size, cx, cy, r))
    thick_line(d, [(cx - r * 0.48, cy - r * 0.42), (cx, cy + r * 0.5), (cx + r * 0.48, cy - r * 0.42)], r * 0.24, AMBER)
    thick_line(d, [(cx - r * 0.95, cy - r * 0.05), (cx + r * 0.95, cy - r * 0.05)], r * 0.07, WHITE)
    # the word, spread over the full width under the mark
    text, tracking = "VELTRANCE", 0.012 * w
    size = 10
    while spaced_width(d, text, ImageFont.truetype(BOLD, size + 4), tracking) < w * 0.94:
        size += 4
    font = ImageFont.truetype(BOLD, size)
    x0, y0, x1, y1 = d.textbbox((0, 0), "V", font=font)
    tw = spaced_width(d, text, font, tracking)
    ty = cy + r + 0.08 * h
    spaced_text(d, (w - tw) / 2, ty - y0, text, font, tracking, NAVY)
    # an amber rule under the word ties it to the mark
    rule_y = ty + (y1 - y0) + 0.05 * h
    d.rectangle(((w - tw) / 2, rule_y, (w + tw) / 2, rule_y + 0.02 * h), fill=AMBER)
    return finish(img, 566, 254)


def lgpl_logo():
    img = canvas(147, 51)
    w, h = img.size
    d = ImageDraw.Draw(img)
    red = (166, 36, 28, 255)
    # emblem: three books on a shelf, on a rounded red tile
    m = 0.08 * h
    tile = (m, m, h - m, h - m)
    d.rounded_rectangle(tile, radius=0.18 * h, fill=red)
    t = h - 2 * m
    base = m + 0.8 * t
    d.rectangle((m + 0.14 * t, base, m + 0.86 * t, base + 0.06 * t), fill=WHITE)
    d.rectangle((m + 0.18 * t, m + 0.22 * t, m + 0.32 * t, base), fill=WHITE)
    d.rectangle((m + 0.37 * t, m + 0.14 * t, m + 0.51 * t, base), fill=WHITE)
    d.polygon([(m + 0.58 * t, base), (m + 0.71 * t, base), (m + 0.84 * t, m + 0.3 * t), (m + 0.71 * t, m + 0.26 * t)],
              fill=WHITE)
    # the words, with "v3" in the emblem's colour
    left = h + 0.02 * w
    avail = w - left - 0.03 * w
    size = 10
    while d.textlength("LGPLv3", font=ImageFont.truetype(BOLD, size + 2)) < avail:
        size += 2
    font = ImageFont.truetype(BOLD, size)
    x0, y0, x1, y1 = d.textbbox((0, 0), "LGPL", font=font)
    y = (h - (y1 - y0)) / 2 - y0
    d.text((left, y), "LGPL", font=font, fill=(40, 40, 40, 255))
    d.text((left + d.textlength("LGPL", font=font), y), "v3", font=font, fill=red)
    return finish(img, 147, 51)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (centre, edge) in LED_COLOURS.items():
        save_rgba(led(centre, edge), name)
    save_rgba(ok_badge(), "OK.png")
    save_rgba(error_sign(), "Error.png")
    save_rgba(arrow_badge(), "Arrow.png")
    help_badge().save(os.path.join(OUT, "HelpIcon.png"), optimize=True)
    save_rgba(sine_wave(), "Sine-Wave Inv.png")
    save_rgba(maker_logo(), "Logo.png")
    save_rgba(lgpl_logo(), "lgplv3-147x51.png")


if __name__ == "__main__":
    main()
