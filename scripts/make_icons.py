#!/usr/bin/env python3
"""Turns the icon sources res/image/svg/*.svg into the shipped res/image/*.ico.

Each icon holds PNG images of several sizes (rendered by rsvg-convert from
librsvg2-bin). Run it after changing a source and commit the results:

    python3 scripts/make_icons.py
"""
import struct
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ROOT / "res" / "image" / "svg"
TARGETS = ROOT / "res" / "image"
SIZES = [16, 24, 32, 48, 64]
# The window icon and the about box picture are also shown large.
LARGE_SIZES = {"logo": [128, 256]}


def render(svg: Path, size: int) -> bytes:
    return subprocess.run(
        ["rsvg-convert", "--width", str(size), "--height", str(size), "--format", "png", str(svg)],
        check=True, capture_output=True).stdout


def ico(images: list) -> bytes:
    """An ICO file whose entries are PNG images: [(size, png bytes), ...]."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        # A size of 256 is written as 0.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def main() -> int:
    sources = sorted(SOURCES.glob("*.svg"))
    if not sources:
        print(f"no icon sources in {SOURCES}", file=sys.stderr)
        return 1
    for svg in sources:
        sizes = SIZES + LARGE_SIZES.get(svg.stem, [])
        target = TARGETS / (svg.stem + ".ico")
        target.write_bytes(ico([(size, render(svg, size)) for size in sizes]))
        print(target.relative_to(ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
