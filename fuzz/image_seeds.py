#!/usr/bin/env python3
"""Writes the seeds of the image library's fuzz targets from the test fixtures:

    python3 fuzz/image_seeds.py

iso_read_fuzz: images mastered by genisoimage and xorriso, trimmed to the sectors the reader
looks at (descriptor, root directory, UMD_DATA.BIN, moved together) and given in the target's
input form (one form byte, then the image from sector 16 on). ppf_read_fuzz: PPF 1.0, 2.0 and
3.0 files with and without FILE_ID.DIZ, validation block and undo data. ppf_apply_fuzz: the
image length as two little-endian bytes, then a patch that fits (or nearly fits) it.
"""
import math
import os
import shutil
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testing", "python"))
import image_fixtures as fx  # noqa: E402

SECTOR = 2048
PVD = 16 * SECTOR
GENISOIMAGE = ("genisoimage",)
XORRISO = ("xorriso", "-as", "mkisofs")


def le32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def put_both_endian(data, at, value):
    struct.pack_into("<I", data, at, value)
    struct.pack_into(">I", data, at + 4, value)


def sectors(length):
    return max(1, math.ceil(length / SECTOR))


def trimmed(image_path):
    """The image from sector 16 on, holding only the descriptor, the root directory and
    UMD_DATA.BIN, with the extents and the volume size changed to match."""
    with open(image_path, "rb") as f:
        data = f.read()
    pvd = bytearray(data[PVD:PVD + SECTOR])
    root_at, root_len = le32(pvd, 158) * SECTOR, le32(pvd, 166)
    root = bytearray(data[root_at:root_at + sectors(root_len) * SECTOR])
    next_sector = 17 + sectors(root_len)
    umd = b""
    p = 0
    while p < root_len:
        length = root[p]
        if length == 0:
            p = (p // SECTOR + 1) * SECTOR
            continue
        name = bytes(root[p + 33:p + 33 + root[p + 32]])
        if p == 0:
            put_both_endian(root, p + 2, 17)  # the root's own "." record
        if name.startswith(b"UMD_DATA.BIN"):
            at, size = le32(root, p + 2) * SECTOR, le32(root, p + 10)
            umd = data[at:at + sectors(size) * SECTOR]
            put_both_endian(root, p + 2, next_sector)
        p += length
    put_both_endian(pvd, 158, 17)
    put_both_endian(pvd, 80, next_sector + len(umd) // SECTOR)
    return bytes(pvd) + bytes(root) + umd


def iso_seeds(work):
    many = {f"A{1000 + i}": b"x" for i in range(150)}
    masterings = {
        "genisoimage": (GENISOIMAGE, (), {}, "ULUS-10297|0001|G"),
        "genisoimage-joliet-rockridge": (GENISOIMAGE, ("-J", "-R"), {}, "ULUS-10297|0001|G"),
        "genisoimage-root-over-three-sectors": (GENISOIMAGE, ("-d",), many, "ULUS-10297|x"),
        "genisoimage-no-umd-data": (GENISOIMAGE, (), {}, None),
        "xorriso": (XORRISO, (), {}, "ULUS-10297|0001|G"),
        "xorriso-joliet-rockridge": (XORRISO, ("-J", "-R"), {}, " ULUS-10297 |abc|1"),
    }
    seeds = {}
    for name, (tool, options, extra, umd_data) in masterings.items():
        image = fx.make_game_image(work, name + ".iso", umd_data=umd_data, extra=extra,
                                   tool=tool, options=options)
        seeds[name] = b"\0" + trimmed(image)
    # One whole image as the tool wrote it, its volume size left to the target.
    image = fx.make_game_image(work, "whole.iso", options=("-no-pad",))
    with open(image, "rb") as f:
        seeds["genisoimage-whole-unpadded"] = b"\1" + f.read()[PVD:]
    return seeds


def ppf_seeds():
    records = [(0x10, b"abc"), (0x20, b""), (0x800, bytes(range(40)))]
    diz = b"Quorvale test patch\r\nversion 1\r\n"
    return {
        "ppf1": fx.ppf(records, version=1),
        "ppf1-diz": fx.ppf(records, version=1, diz=diz),
        "ppf2": fx.ppf(records, version=2, image_size=4096),
        "ppf2-diz": fx.ppf(records, version=2, image_size=4096, diz=diz),
        "ppf3": fx.ppf(records + [(1 << 33, b"far")]),
        "ppf3-diz": fx.ppf(records, diz=diz),
        "ppf3-block-check": fx.ppf(records, block_check=True),
        "ppf3-undo-diz": fx.ppf(records, undo=True, diz=diz),
        "ppf3-block-check-undo": fx.ppf(records, block_check=True, undo=True),
    }


def apply_seeds():
    image_len = struct.pack("<H", 4096)
    fits = [(0, b"PPF"), (4093, b"end"), (100, b"x" * 255), (100, b"later")]
    return {
        "ppf1": image_len + fx.ppf(fits, version=1),
        "ppf2": image_len + fx.ppf(fits, version=2, image_size=4096),
        "ppf2-other-size": image_len + fx.ppf(fits, version=2, image_size=4095),
        "ppf3-diz": image_len + fx.ppf(fits, diz=b"notes"),
        "ppf3-one-past-the-end": image_len + fx.ppf([(4094, b"end")]),
        "ppf3-undo": image_len + fx.ppf(fits, undo=True),
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    work = tempfile.mkdtemp(prefix="qv-image-seeds-")
    try:
        write("iso_read_fuzz", iso_seeds(work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    write("ppf_read_fuzz", ppf_seeds())
    write("ppf_apply_fuzz", apply_seeds())


if __name__ == "__main__":
    main()
