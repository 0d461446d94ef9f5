#!/usr/bin/env python3
"""Writes the two program files of the example project.

app.hex  - an Intel HEX image of 10 KiB at flash address 0x000000
data.bin - a raw binary table of 6000 bytes, placed at 0x010000 by the project

The content is a fixed pseudo-random sequence, so the files are the same on
every run and the read-back of a download can be compared with them.
"""
import os
import sys


def sequence(seed, size):
    """Bytes of a 32-bit xorshift generator."""
    out = bytearray()
    x = seed
    while len(out) < size:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out += x.to_bytes(4, "little")
    return bytes(out[:size])


def hex_record(kind, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, kind]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\n"


def intel_hex(base, data):
    lines = []
    upper = None
    for offset in range(0, len(data), 16):
        address = base + offset
        if address >> 16 != upper:
            upper = address >> 16
            lines.append(hex_record(4, 0, upper.to_bytes(2, "big")))
        lines.append(hex_record(0, address & 0xFFFF, data[offset:offset + 16]))
    lines.append(hex_record(1, 0, b""))
    return "".join(lines)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(folder, "app.hex"), "w", newline="\n") as f:
        f.write(intel_hex(0x000000, sequence(0x3860ABCD, 10 * 1024)))
    with open(os.path.join(folder, "data.bin"), "wb") as f:
        f.write(sequence(0x38105EED, 6000))


if __name__ == "__main__":
    main()
