#!/usr/bin/env python3
"""Takes the client's button and menu icons from the freedesktop icon theme Debian installs
(Adwaita's rendered symbolic icons), tinted for the client's colours with ImageMagick, and the
chat page's icon font from fonts-fork-awesome; writes them and a Qt resource file listing them
into the folder given.

Usage: import_theme_icons.py <convert> <icon theme folder> <icon font file> <out folder>"""

import os
import shutil
import subprocess
import sys

DARK = "#505050"
LIGHT = "#B1B3B6"

# Resource path: (theme icon name, size, tint). Only the icons the client refers to.
ICONS = {
    "icons/settings.png": ("emblem-system", 16, DARK),
    "icons/signout.png": ("system-log-out", 16, DARK),
    "icons/paperclip.png": ("mail-attachment", 16, DARK),
    "icons/emoticon.png": ("face-smile", 16, DARK),
    "icons/search.png": ("system-search", 16, DARK),
    "icons/room_menu.png": ("open-menu", 16, DARK),
    "video/start_audio.png": ("call-start", 24, DARK),
    "video/start_video.png": ("camera-video", 24, DARK),
    "combobox/arrow.png": ("pan-down", 16, LIGHT),
    "combobox/arrow_hover.png": ("pan-down", 16, "#FFFFFF"),
}

FONT_CSS = """@font-face {
    font-family: "brevant-icons";
    src: url("qrc:/font/brevant-icons.ttf") format("truetype");
}
"""


def theme_icon(theme, name, size):
    folder = os.path.join(theme, f"{size}x{size}")
    for context in sorted(os.listdir(folder)):
        path = os.path.join(folder, context, f"{name}-symbolic.symbolic.png")
        if os.path.exists(path):
            return path
    sys.exit(f"the icon theme {theme} has no {size}px icon {name}")


def main(convert, theme, font, out):
    files = []
    for path, (name, size, tint) in ICONS.items():
        target = os.path.join(out, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        # The symbolic icons are black shapes on transparency: the tint replaces the colour, the
        # alpha channel keeps the shape.
        subprocess.run([convert, theme_icon(theme, name, size), "-fill", tint, "-colorize", "100",
                        "PNG32:" + target], check=True)
        files.append(path)
    os.makedirs(os.path.join(out, "font"), exist_ok=True)
    shutil.copyfile(font, os.path.join(out, "font/brevant-icons.ttf"))
    with open(os.path.join(out, "font/brevant-icons.css"), "w") as f:
        f.write(FONT_CSS)
    files += ["font/brevant-icons.ttf", "font/brevant-icons.css"]

    entries = "".join(f"    <file>{path}</file>\n" for path in files)
    with open(os.path.join(out, "theme_icons.qrc"), "w") as f:
        f.write(f'<!DOCTYPE RCC><RCC version="1.0">\n<qresource prefix="/">\n{entries}</qresource>\n</RCC>\n')


if __name__ == "__main__":
    main(*sys.argv[1:5])
