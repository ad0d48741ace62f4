#!/usr/bin/env python3
"""Draws the client's small images (emoticons, file-type, presence and application icons, the
sign-in window's background and logo, the search tab's icon and loading spinner, the call
buttons and the call window's icons), writes the emoji name list and a Qt resource file
listing them, into the folder given."""

import math
import os
import struct
import sys
import unicodedata
import zlib

# ---- drawing: shapes are signed distance functions in unit coordinates (0..1 across the image)


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def capsule(ax, ay, bx, by, r):
    def sdf(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - r
    return sdf


def box(x0, y0, x1, y1, radius=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
    return sdf


def arc(cx, cy, r, width, lower=True):
    band = ring(cx, cy, r, width)
    return lambda x, y: max(band(x, y), (cy - y) if lower else (y - cy))


def half_disc(cx, cy, r):
    d = disc(cx, cy, r)
    return lambda x, y: max(d(x, y), cy - y)


def render(size, layers):
    pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    for sdf, (r, g, b) in layers:
        for py in range(size):
            for px in range(size):
                distance = sdf((px + 0.5) / size, (py + 0.5) / size) * size
                coverage = max(0.0, min(1.0, 0.5 - distance))
                if coverage == 0.0:
                    continue
                p = pixels[py * size + px]
                alpha = coverage + p[3] * (1 - coverage)
                for i, c in enumerate((r, g, b)):
                    p[i] = (c * coverage + p[i] * p[3] * (1 - coverage)) / alpha
                p[3] = alpha
    return pixels


def png(size, pixels):
    rows = b"".join(
        b"\0" + bytes(round(v if i < 3 else v * 255) for p in pixels[y * size:(y + 1) * size] for i, v in enumerate(p))
        for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def gif(size, frames, palette, delay_cs):
    """An endlessly looping GIF of frames (lists of palette indices, 0 transparent) with four
    colours. The LZW stream starts its table anew every two pixels, so every code is 3 bits."""
    def sub_blocks(data):
        return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\0"

    def lzw(indices):
        clear, end = 4, 5
        codes = []
        for i in range(0, len(indices), 2):
            codes += [clear] + indices[i:i + 2]
        codes.append(end)
        bits = sum(code << (3 * n) for n, code in enumerate(codes))
        return bits.to_bytes((3 * len(codes) + 7) // 8, "little")

    colours = b"".join(bytes(c) for c in palette)
    out = b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF1, 0, 0) + colours
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        out += b"\x21\xf9\x04" + struct.pack("<BHBB", 0x09, delay_cs, 0, 0)
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, size, size, 0) + b"\x02" + sub_blocks(lzw(frame))
    return out + b"\x3b"


def spinner_frames(size, count):
    """Eight dots round a circle, the brightest one a step further in each frame."""
    levels = [(200, 200, 200), (140, 140, 140), (70, 70, 70)]
    frames = []
    for f in range(count):
        layers = []
        for i in range(8):
            angle = 2 * math.pi * i / 8
            age = (f - i) % count
            shade = levels[0] if age > 2 else levels[2 - age]
            layers.append((disc(0.5 + 0.34 * math.cos(angle), 0.5 + 0.34 * math.sin(angle), 0.09), shade))
        frame = []
        for p in render(size, layers):
            if p[3] < 0.5:
                frame.append(0)
            else:
                frame.append(1 + min(range(3), key=lambda k: abs(levels[k][0] - p[0])))
        frames.append(frame)
    return frames


# ---- the pictures

DARK = (60, 40, 10)
RED = (220, 50, 50)
WHITE = (255, 255, 255)
YELLOW = (255, 204, 51)
GREEN = (60, 180, 75)
GREY = (150, 150, 150)
BLUE = (45, 110, 200)

EYES = [(disc(0.35, 0.38, 0.06), DARK), (disc(0.65, 0.38, 0.06), DARK)]
WINK = [(disc(0.35, 0.38, 0.06), DARK), (capsule(0.58, 0.39, 0.72, 0.39, 0.03), DARK)]
SMILE = (arc(0.5, 0.52, 0.22, 0.07), DARK)
FROWN = (arc(0.5, 0.8, 0.2, 0.07, lower=False), DARK)
STRAIGHT = (capsule(0.33, 0.68, 0.67, 0.68, 0.035), DARK)
OPEN = (ring(0.5, 0.68, 0.09, 0.06), DARK)
BIG = (half_disc(0.5, 0.56, 0.24), DARK)
TONGUE = (disc(0.58, 0.77, 0.08), RED)


def face(features, skin=YELLOW):
    return [(disc(0.5, 0.5, 0.47), (140, 90, 0)), (disc(0.5, 0.5, 0.42), skin)] + features


def thumb(up):
    tip, base = (0.22, 0.5) if up else (0.78, 0.5)
    return [(box(0.3, 0.4, 0.75, 0.9, 0.08) if up else box(0.3, 0.1, 0.75, 0.6, 0.08), BLUE),
            (capsule(0.4, tip, 0.4, base, 0.09), BLUE)]


EMOTICONS = {
    "smile": face(EYES + [SMILE]),
    "frown": face(EYES + [FROWN]),
    "wink": face(WINK + [SMILE]),
    "tongue": face(EYES + [SMILE, TONGUE]),
    "oops": face(EYES + [OPEN, (disc(0.2, 0.55, 0.06), RED), (disc(0.8, 0.55, 0.06), RED)]),
    "gasp": face(EYES + [OPEN]),
    "kiss": face(EYES + [(disc(0.5, 0.7, 0.08), RED)]),
    "angry": face(EYES + [FROWN, (capsule(0.25, 0.25, 0.42, 0.32, 0.03), DARK),
                          (capsule(0.75, 0.25, 0.58, 0.32, 0.03), DARK)], skin=(235, 110, 70)),
    "cool": face([(box(0.2, 0.3, 0.8, 0.46, 0.05), DARK), SMILE]),
    "straightface": face(EYES + [STRAIGHT]),
    "winktongue": face(WINK + [SMILE, TONGUE]),
    "footinmouth": face(EYES + [OPEN, (disc(0.5, 0.68, 0.06), (140, 90, 0))]),
    "embarrassed": face(EYES + [SMILE, (disc(0.22, 0.56, 0.07), (240, 120, 140)),
                                (disc(0.78, 0.56, 0.07), (240, 120, 140))]),
    "innocent": face(EYES + [SMILE]) + [(ring(0.5, 0.08, 0.12, 0.05), (120, 170, 255))],
    "thumbs_up": thumb(True),
    "slant": face(EYES + [(capsule(0.35, 0.72, 0.65, 0.62, 0.035), DARK)]),
    "cry": face(EYES + [FROWN, (disc(0.3, 0.55, 0.06), (80, 150, 255))]),
    "sealed": face(EYES + [STRAIGHT, (capsule(0.42, 0.62, 0.42, 0.74, 0.025), DARK),
                           (capsule(0.58, 0.62, 0.58, 0.74, 0.025), DARK)]),
    "bigsmile": face(EYES + [BIG]),
    "thumbs_down": thumb(False),
}

FILE_TYPES = {
    "image": GREEN, "code": (90, 90, 110), "file": (200, 200, 200), "audio": (150, 80, 200),
    "video": RED, "flash": (240, 120, 30), "illustrator": (200, 130, 30), "pdf": (200, 30, 30),
    "photoshop": (40, 140, 230), "zip": (150, 110, 60), "excel": (30, 130, 70), "word": BLUE,
    "text": (120, 120, 120),
}


def page(colour):
    return [(box(0.16, 0.04, 0.84, 0.96, 0.06), GREY), (box(0.2, 0.08, 0.8, 0.92, 0.04), WHITE),
            (box(0.2, 0.6, 0.8, 0.92, 0.04), colour)]


def phone(colour, screen=None):
    layers = [(box(0.28, 0.08, 0.72, 0.92, 0.1), colour)]
    return layers + ([(box(0.36, 0.2, 0.64, 0.7), screen)] if screen else [])


PRESENCE = {
    "offline": [(ring(0.5, 0.5, 0.36, 0.14), GREY)],
    "available": [(disc(0.5, 0.5, 0.42), GREEN)],
    "away": [(disc(0.5, 0.5, 0.42), YELLOW)],
    "dnd": [(disc(0.5, 0.5, 0.42), RED), (capsule(0.3, 0.5, 0.7, 0.5, 0.07), WHITE)],
    "android": phone(GREEN),
    "iphone": phone((40, 40, 40), (200, 200, 200)),
    "sms": phone(BLUE, WHITE),
    "guest-available": [(disc(0.5, 0.5, 0.42), GREEN), (ring(0.5, 0.5, 0.2, 0.1), WHITE)],
    "guest-away": [(disc(0.5, 0.5, 0.42), YELLOW), (ring(0.5, 0.5, 0.2, 0.1), WHITE)],
}


def app_icon(colour):
    return [(box(0.04, 0.04, 0.96, 0.96, 0.18), colour), (disc(0.5, 0.46, 0.28), WHITE),
            (capsule(0.36, 0.62, 0.26, 0.8, 0.06), WHITE)]


SIGN_IN_BACKGROUND = (32, 78, 127)

APP_ICONS = {
    "zindle": (BLUE, (16, 24, 32, 128, 256)),
    "zindle-attention": ((240, 130, 20), (16, 32, 128)),
    "zindle-disconnected": (GREY, (16, 24, 32)),
}

# Pictures of the chat page: the mark of a message not sent, the preview toggle and backgrounds.
CHAT_PAGE = {
    "icons/yield": [(disc(0.5, 0.5, 0.46), (240, 170, 30)), (capsule(0.5, 0.22, 0.5, 0.56, 0.07), WHITE),
                    (disc(0.5, 0.76, 0.08), WHITE)],
    "icons/arrow_drawer": [(capsule(0.2, 0.65, 0.5, 0.35, 0.07), GREY), (capsule(0.5, 0.35, 0.8, 0.65, 0.07), GREY)],
    "icons/arrow_drawer_down": [(capsule(0.2, 0.35, 0.5, 0.65, 0.07), GREY), (capsule(0.5, 0.65, 0.8, 0.35, 0.07), GREY)],
    "webbg/sidebar_header_bg": [(box(0, 0, 1, 1), (236, 236, 236)), (box(0, 0.9, 1, 1), (214, 214, 214))],
    "webbg/at_bg": [(box(0, 0, 1, 1), (66, 130, 193))],
    "webbg/preview_bg": [(box(0, 0, 1, 1), (248, 248, 248))],
}

# Pictures of the main window's lobby and side tab list: search field, button borders, tab close
# marks and fades, room and lobby icons.
TAB_BACKGROUND = (49, 57, 71)
TAB_CURRENT = (36, 43, 55)
PEOPLE = [(disc(0.36, 0.34, 0.14), None), (half_disc(0.36, 0.86, 0.26), None),
          (disc(0.68, 0.38, 0.12), None), (half_disc(0.7, 0.86, 0.2), None)]
LOCK = [(ring(0.5, 0.38, 0.17, 0.09), None), (box(0.24, 0.44, 0.76, 0.86, 0.06), None)]


def coloured(layers, colour):
    return [(sdf, colour) for sdf, _ in layers]


def cross(colour):
    return [(capsule(0.25, 0.25, 0.75, 0.75, 0.07), colour), (capsule(0.25, 0.75, 0.75, 0.25, 0.07), colour)]


def fade(colour):
    return [(box(x / 8, 0, (x + 1) / 8, 1), tuple(round(c * x / 7 + 90 * (1 - x / 7)) for c in colour))
            for x in range(8)]


SHELL = {
    "icons/lobby_search": [(ring(0.42, 0.42, 0.24, 0.08), GREY), (capsule(0.6, 0.6, 0.84, 0.84, 0.06), GREY)],
    "button_border/presence-widget": [(box(0, 0, 1, 1), (63, 71, 86))],
    "icons/close_light": cross((177, 179, 182)),
    "icons/close_dark": cross(WHITE),
    "icons/tabview-gradient": fade(TAB_BACKGROUND),
    "icons/tabview-gradient-selected": fade(TAB_CURRENT),
    "icons/people_dark": coloured(PEOPLE, (70, 70, 70)),
    "icons/lock_white_background": [(box(0, 0, 1, 1, 0.2), WHITE)] + coloured(LOCK, (70, 70, 70)),
    "icons/people": coloured(PEOPLE, (200, 200, 200)),
    "icons/lock": coloured(LOCK, (200, 200, 200)),
    "icons/lobby": [(box(0.14, 0.2, 0.86, 0.84, 0.08), (200, 200, 200)), (box(0.24, 0.32, 0.76, 0.72), TAB_BACKGROUND)],
}

# Rounded button backgrounds of the message input row: normal, under the mouse, pressed.
BUTTON_STATES = {
    "send": ((90, 150, 210), (110, 170, 230), (60, 120, 180)),
    "attachment": ((236, 236, 236), (248, 248, 248), (214, 214, 214)),
    "emoticon": ((236, 236, 236), (248, 248, 248), (214, 214, 214)),
}
SHELL.update({f"button_border/{name}{state}": [(box(0.02, 0.02, 0.98, 0.98, 0.3), colour)]
              for name, colours in BUTTON_STATES.items()
              for state, colour in zip(("", "-hover", "-pushed"), colours)})

# Buttons of the incoming-call window: answer with audio or video, decline.
HANDSET = [(arc(0.5, 0.36, 0.22, 0.1), WHITE), (disc(0.28, 0.4, 0.07), WHITE), (disc(0.72, 0.4, 0.07), WHITE)]
CALL_BUTTONS = {
    "accept_audio": [(disc(0.5, 0.5, 0.48), GREEN)] + HANDSET,
    "accept_video": [(disc(0.5, 0.5, 0.48), GREEN), (box(0.24, 0.36, 0.62, 0.64, 0.05), WHITE),
                     (box(0.62, 0.42, 0.76, 0.58), WHITE)],
    "decline_call": [(disc(0.5, 0.5, 0.48), RED), (arc(0.5, 0.72, 0.22, 0.1, lower=False), WHITE),
                     (disc(0.28, 0.68, 0.07), WHITE), (disc(0.72, 0.68, 0.07), WHITE)],
}

def frame(x0, y0, x1, y1, width):
    outer, inner = box(x0, y0, x1, y1), box(x0 + width, y0 + width, x1 - width, y1 - width)
    return lambda x, y: max(outer(x, y), -inner(x, y))


def polygon(points):
    def sdf(x, y):
        distance, inside = float("inf"), False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            distance = min(distance, math.hypot(x - ax - t * dx, y - ay - t * dy))
            if (ay > y) != (by > y) and x < ax + (y - ay) * dx / dy:
                inside = not inside
        return -distance if inside else distance
    return sdf


STAR = polygon([(0.5 + (0.46 if i % 2 == 0 else 0.19) * math.sin(i * math.pi / 5),
                 0.53 - (0.46 if i % 2 == 0 else 0.19) * math.cos(i * math.pi / 5)) for i in range(10)])
SLASH = (capsule(0.18, 0.18, 0.82, 0.82, 0.05), RED)


def monitor(colour):
    return [(frame(0.14, 0.2, 0.86, 0.68, 0.07), colour), (box(0.44, 0.68, 0.56, 0.78), colour),
            (box(0.3, 0.78, 0.7, 0.84), colour)]


def camera(colour):
    return [(box(0.12, 0.3, 0.64, 0.7, 0.06), colour),
            (polygon([(0.66, 0.5), (0.88, 0.32), (0.88, 0.68)]), colour)]


def microphone(colour):
    return [(capsule(0.5, 0.22, 0.5, 0.5, 0.12), colour), (arc(0.5, 0.5, 0.22, 0.06), colour),
            (box(0.47, 0.72, 0.53, 0.84), colour), (box(0.36, 0.82, 0.64, 0.87), colour)]


def full_screen(colour):
    corners = [((0.16, 0.16), (0.4, 0.16), (0.16, 0.4)), ((0.84, 0.16), (0.6, 0.16), (0.84, 0.4)),
               ((0.16, 0.84), (0.4, 0.84), (0.16, 0.6)), ((0.84, 0.84), (0.6, 0.84), (0.84, 0.6))]
    return [(capsule(cx, cy, ex, ey, 0.05), colour) for (cx, cy), *ends in corners for ex, ey in ends]


def gear(colour):
    teeth = [(capsule(0.5 + 0.2 * math.cos(a), 0.5 + 0.2 * math.sin(a), 0.5 + 0.36 * math.cos(a),
                      0.5 + 0.36 * math.sin(a), 0.07), colour) for a in (i * math.pi / 4 for i in range(8))]
    return teeth + [(ring(0.5, 0.5, 0.2, 0.12), colour)]


# The call window: toolbar buttons (each with a lighter variant under the mouse), the muted and
# camera-off marks, the rating stars and the picture of an empty group video.
HOVER = (130, 190, 255)
TOOLBAR_BUTTONS = {
    "share_screen": monitor, "share_screen_on": lambda c: monitor(GREEN if c == WHITE else HOVER),
    "camera": camera, "camera_off": lambda c: camera(c) + [SLASH],
    "mic": microphone, "mic_off": lambda c: microphone(c) + [SLASH],
    "full_screen": full_screen, "settings": gear,
    "hang_up": lambda c: ([(disc(0.5, 0.5, 0.46), RED if c == WHITE else (240, 100, 100))]
                          + CALL_BUTTONS["decline_call"][1:]),
}
CALL_MARKS = {
    "mic_muted": microphone(WHITE) + [SLASH],
    "camera_disabled": camera(WHITE) + [SLASH],
    "star_empty": [(STAR, GREY)],
    "star_full": [(STAR, YELLOW)],
}
ALONE = [(disc(0.5, 0.34, 0.16), GREY), (half_disc(0.5, 0.86, 0.3), GREY)]

SEARCH_ICON = [(ring(0.42, 0.42, 0.26, 0.1), GREY), (capsule(0.62, 0.62, 0.86, 0.86, 0.07), GREY)]

EMOJI_RANGES = [(0x2600, 0x27BF), (0x1F300, 0x1F64F), (0x1F680, 0x1F6FF), (0x1F900, 0x1F9FF), (0x1FA70, 0x1FAFF)]
# Short names people type between colons (":smile:"), beside the full Unicode names.
EMOJI_SHORT_NAMES = {
    "SMILE": 0x1F604, "GRIN": 0x1F601, "JOY": 0x1F602, "WINK": 0x1F609, "BLUSH": 0x1F60A,
    "SUNGLASSES": 0x1F60E, "CRY": 0x1F622, "ANGRY": 0x1F620, "THINKING": 0x1F914,
    "HEART": 0x2764, "THUMBSUP": 0x1F44D, "THUMBSDOWN": 0x1F44E, "CLAP": 0x1F44F, "WAVE": 0x1F44B,
    "FIRE": 0x1F525, "TADA": 0x1F389, "ROCKET": 0x1F680, "EYES": 0x1F440,
}


def main(out):
    files = []

    def write(path, data):
        os.makedirs(os.path.dirname(os.path.join(out, path)), exist_ok=True)
        with open(os.path.join(out, path), "wb") as f:
            f.write(data)
        files.append(path)

    for name, layers in EMOTICONS.items():
        write(f"emoticons/{name}.png", png(20, render(20, layers)))
    for name, colour in FILE_TYPES.items():
        write(f"filetype/{name}.png", png(32, render(32, page(colour))))
    for name, layers in PRESENCE.items():
        write(f"presence/{name}.png", png(16, render(16, layers)))
    for name, layers in CHAT_PAGE.items():
        write(f"{name}.png", png(16, render(16, layers)))
    for name, layers in SHELL.items():
        write(f"{name}.png", png(16, render(16, layers)))
    for name, (colour, sizes) in APP_ICONS.items():
        for size in sizes:
            write(f"icons/hicolor/{size}x{size}/{name}.png", png(size, render(size, app_icon(colour))))
    for name, layers in CALL_BUTTONS.items():
        write(f"video/{name}.png", png(48, render(48, layers)))
    for name, layers_of in TOOLBAR_BUTTONS.items():
        write(f"video/toolbar/{name}.png", png(32, render(32, layers_of(WHITE))))
        write(f"video/toolbar/{name}_hover.png", png(32, render(32, layers_of(HOVER))))
    for name, layers in CALL_MARKS.items():
        write(f"video/{name}.png", png(24, render(24, layers)))
    write("video/forever_alone.png", png(128, render(128, ALONE)))
    # The sign-in window: a plain tile behind its pages and the logo above the form.
    write("lobby/login_bg.png", png(16, render(16, [(box(0, 0, 1, 1), SIGN_IN_BACKGROUND)])))
    write("lobby/login_logo.png", png(96, render(96, app_icon(BLUE))))
    # The search tab: its icon in the conversation list and the spinner of a loading page.
    write("icons/tabview_search.png", png(16, render(16, SEARCH_ICON)))
    write("icons/spinner.gif", gif(32, spinner_frames(32, 8), [(255, 255, 255), (200, 200, 200),
                                                                (140, 140, 140), (70, 70, 70)], 10))

    lines = []
    for first, last in EMOJI_RANGES:
        for code in range(first, last + 1):
            name = unicodedata.name(chr(code), None)
            if name:
                lines.append(f"{chr(code)} {name}\n")
    lines += [f"{chr(code)} {name}\n" for name, code in EMOJI_SHORT_NAMES.items()]
    write("emoticons/emoji.txt", "".join(lines).encode("utf-8"))

    entries = "".join(f"    <file>{path}</file>\n" for path in files)
    with open(os.path.join(out, "zindle_resources.qrc"), "w") as f:
        f.write(f'<!DOCTYPE RCC><RCC version="1.0">\n<qresource prefix="/">\n{entries}</qresource>\n</RCC>\n')


if __name__ == "__main__":
    main(sys.argv[1])
