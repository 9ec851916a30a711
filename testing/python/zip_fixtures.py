"""Builds the ZIP fixtures of the package tests into a folder, with real tools: 7-Zip (7zz)
for stored, deflate, Deflate64, bzip2, LZMA and XZ entries and for encryption, python's
zipfile for hostile names, and the zstd program's output wrapped in ZIP records for
Zstandard entries (no packaged tool writes those).

    python3 zip_fixtures.py OUT_FOLDER

Writes OUT_FOLDER/content (the files that the method archives hold) and the archives.
Also importable: `build(folder)`, `write_raw_zip(path, entries)`.
"""
import bz2
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

SEVEN_ZIP_METHODS = {"stored": "Copy", "deflate": "Deflate", "deflate64": "Deflate64",
                     "bzip2": "BZip2", "lzma": "LZMA", "xz": "XZ"}
ZSTD_METHOD = 93


def content_files():
    """Name -> bytes: text, incompressible data, long runs (lengths up to 65538 in
    Deflate64), a block repeated more than 32 KiB later (distances beyond deflate's window),
    an empty file, a file of several MiB, a nested file, and a name outside ASCII."""
    rng = random.Random(6)
    block = bytes(rng.getrandbits(8) for _ in range(40000))
    text = "".join(f"line {i}: the quick brown fox jumps over the lazy dog\n"
                   for i in range(3000)).encode()
    return {
        "patch/FFT_Quorvale.ppf": b"PPF30" + text[:20000] + block[:5000],
        "random.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
        "zeros.bin": bytes(300000),
        "far_repeat.bin": block + text[:3000] + block,
        "notes/readme.txt": text,
        "empty.txt": b"",
        # Larger than one output buffer: written out on a helper thread, buffer by buffer.
        "large.bin": (text + block[:1000]) * 16,
        "deep/er/still/\u00e9t\u00e9.txt": "\u00e9t\u00e9 \u2603".encode(),
    }


def bzip2_content():
    """About 1.2 MiB: a dozen blocks at bzip2's smallest block size."""
    rng = random.Random(12)
    text = "".join(f"{i}: block data for the bzip2 reader\n" for i in range(20000)).encode()
    return text + bytes(rng.getrandbits(8) for _ in range(200000)) + text[::-1] + bytes(50000)


def write_content(folder):
    for name, data in content_files().items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def seven_zip(archive, source, *switches):
    subprocess.run(["7zz", "a", "-tzip", "-bd", "-y", *switches, os.path.abspath(archive), "."],
                   cwd=source, check=True, stdout=subprocess.DEVNULL)


def write_raw_zip(path, entries):
    """entries: (name bytes, method, flags, compressed data, CRC-32, uncompressed size)."""
    out = bytearray()
    central = bytearray()
    for name, method, flags, data, crc, size in entries:
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, flags, method, 0, 0x21, crc,
                           len(data), size, len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, flags, method, 0, 0x21,
                               crc, len(data), size, len(name), 0, 0, 0, 0, 0, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(out), 0)
    with open(path, "wb") as f:
        f.write(bytes(out + central + end))


def write_zip64(path, name, data):
    """One deflated entry whose sizes and offset live in Zip64 fields, with the Zip64 end
    record and its locator, as archives beyond 4 GiB have them."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = c.compress(data) + c.flush()
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF,
                        0xFFFFFFFF, len(name), 20) + name + struct.pack("<HHQQ", 1, 16, len(data),
                                                                        len(packed))
    extra = struct.pack("<HHQQQ", 1, 24, len(data), len(packed), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0x21, crc,
                          0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0,
                          0xFFFFFFFF) + name + extra
    cd_offset = len(local) + len(packed)
    end64_offset = cd_offset + len(central)
    end64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, len(central),
                        cd_offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end64_offset, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(path, "wb") as f:
        f.write(local + packed + central + end64 + locator + end)


def write_oversized_windows(folder):
    """Entries whose data asks for a 1 GiB window (LZMA, XZ) or a 256 MiB one (Zstandard),
    each declaring 200 MiB of output; the data itself is a small text."""
    text = b"a small text behind a large window\n" * 30
    declared = 200 << 20
    raw = lzma.compress(text, format=lzma.FORMAT_RAW,
                        filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 20}])
    props = lzma._encode_filter_properties({"id": lzma.FILTER_LZMA1, "dict_size": 1 << 30})
    lzma_entry = b"\x10\x02\x05\x00" + props + raw
    # An XZ block header names its dictionary in one byte (40: 4 GiB less one, 36: 1 GiB)
    # and ends in its CRC-32.
    xz = bytearray(lzma.compress(text, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32,
                                 filters=[{"id": lzma.FILTER_LZMA2, "dict_size": 1 << 20}]))
    header_size = (xz[12] + 1) * 4
    assert xz[14:16] == b"\x21\x01", "one LZMA2 filter"
    xz[16] = 36
    xz[12 + header_size - 4:12 + header_size] = struct.pack(
        "<I", zlib.crc32(bytes(xz[12:12 + header_size - 4])))
    zstd_long = subprocess.run(["zstd", "-q", "-c", "--long=28"], input=text, check=True,
                               stdout=subprocess.PIPE).stdout
    for name, method, data in [("lzma_window.zip", 14, lzma_entry),
                               ("xz_window.zip", 95, bytes(xz)),
                               ("zstd_window.zip", ZSTD_METHOD, zstd_long)]:
        write_raw_zip(os.path.join(folder, name),
                      [(b"big.bin", method, 0, data, zlib.crc32(text), declared)])


def zstd_bytes(data, level=19):
    return subprocess.run(["zstd", "-q", "-c", f"-{level}"], input=data, check=True,
                          stdout=subprocess.PIPE).stdout


def zstd_entry(name, data, level=19):
    return (name.encode(), ZSTD_METHOD, 0x0800, zstd_bytes(data, level), zlib.crc32(data),
            len(data))


def build(folder):
    content = os.path.join(folder, "content")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(content)
    write_content(content)

    for key, method in SEVEN_ZIP_METHODS.items():
        seven_zip(os.path.join(folder, key + ".zip"), content, "-mm=" + method)
    write_raw_zip(os.path.join(folder, "zstd.zip"),
                  [zstd_entry(name, data) for name, data in content_files().items()])

    # Encrypted entries: ZipCrypto and AES, as 7-Zip writes them.
    seven_zip(os.path.join(folder, "zipcrypto.zip"), content, "-psecret", "-mem=ZipCrypto")
    seven_zip(os.path.join(folder, "aes.zip"), content, "-psecret", "-mem=AES256")

    # A stored entry whose data no longer matches its CRC-32.
    data = b"a stored text whose last byte will change\n" * 10
    write_raw_zip(os.path.join(folder, "bad_crc.zip"),
                  [(b"ok.txt", 0, 0, b"fine", zlib.crc32(b"fine"), 4),
                   (b"damaged.txt", 0, 0, data[:-1] + b"?", zlib.crc32(data), len(data))])
    # Deflate data cut short, with the sizes of the whole.
    whole = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = whole.compress(content_files()["notes/readme.txt"]) + whole.flush()
    text = content_files()["notes/readme.txt"]
    write_raw_zip(os.path.join(folder, "truncated.zip"),
                  [(b"readme.txt", 8, 0, deflated[: len(deflated) // 2], zlib.crc32(text),
                    len(text))])
    # An entry that decompresses to more than it declares.
    write_raw_zip(os.path.join(folder, "too_long.zip"),
                  [(b"long.txt", 8, 0, deflated, zlib.crc32(text), 100)])
    # bzip2 data of many 100k blocks (decoded on several threads), of two streams one after
    # the other, and of many blocks with one damaged, from python's bz2 module.
    big = bzip2_content()
    many = bz2.compress(big, 1)
    write_raw_zip(os.path.join(folder, "bzip2_blocks.zip"),
                  [(b"big.bin", 12, 0, many, zlib.crc32(big), len(big))])
    half = len(big) // 2
    write_raw_zip(os.path.join(folder, "bzip2_streams.zip"),
                  [(b"big.bin", 12, 0, bz2.compress(big[:half], 1) + bz2.compress(big[half:], 1),
                    zlib.crc32(big), len(big))])
    damaged = bytearray(many)
    damaged[len(many) // 2] ^= 0x55
    write_raw_zip(os.path.join(folder, "bzip2_damaged.zip"),
                  [(b"big.bin", 12, 0, bytes(damaged), zlib.crc32(big), len(big))])
    # Long runs: blocks whose output is many times their size.
    runs = bytes(11 << 20) + big[:300000] + bytes(6 << 20)
    write_raw_zip(os.path.join(folder, "bzip2_runs.zip"),
                  [(b"runs.bin", 12, 0, bz2.compress(runs, 1), zlib.crc32(runs), len(runs))])
    write_oversized_windows(folder)
    # A method nobody reads (PPMd).
    write_raw_zip(os.path.join(folder, "ppmd.zip"), [(b"x.txt", 98, 0, b"\0" * 8, 0, 8)])
    # Names in code page 437 (no UTF-8 flag): 0x82 is "é", 0xE1 is "ß".
    write_raw_zip(os.path.join(folder, "cp437.zip"),
                  [(b"caf\x82 \xe1.txt", 0, 0, b"x", zlib.crc32(b"x"), 1)])

    # Names that try to leave the folder, beside ones that stay, in python's zipfile.
    with zipfile.ZipFile(os.path.join(folder, "escapes.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name in ["../x.txt", "/x.txt", "C:x.txt", "c:\\x.txt", "\\\\server\\share\\x.txt",
                     "//server/share/x.txt", "\\x.txt", "a/../../x.txt", "a\\..\\..\\x.txt",
                     "a/../inside.txt", "back\\slash\\name.txt", "dir/",
                     "dir/./kept.txt", "Patch.PPF"]:
            z.writestr(zipfile.ZipInfo(name), b"content of " + name.encode("utf-8", "replace"))

    # A folder name as long as a name may be, for unpacking where the real path runs long.
    with zipfile.ZipFile(os.path.join(folder, "long_folder.zip"), "w") as z:
        z.writestr("f" * 200 + "/inside.txt", b"in a long folder")

    # A NUL inside a name (python's zipfile cuts names there, so written by hand).
    write_raw_zip(os.path.join(folder, "nul_name.zip"),
                  [(b"nul\0x.txt", 0, 0, b"x", zlib.crc32(b"x"), 1),
                   (b"after.txt", 0, 0, b"y", zlib.crc32(b"y"), 1)])
    write_zip64(os.path.join(folder, "zip64.zip"), b"big/entry.txt", b"zip64 records\n" * 100)

    # PPF files at several depths below the top of the unpacked folder.
    with zipfile.ZipFile(os.path.join(folder, "ppf_level4.zip"), "w") as z:
        z.writestr("a/b/c/found.ppf", b"PPF30")
        z.writestr("a/b/c/d/too_deep.ppf", b"PPF30")
    with zipfile.ZipFile(os.path.join(folder, "ppf_level5.zip"), "w") as z:
        z.writestr("a/b/c/d/too_deep.ppf", b"PPF30")
        z.writestr("a/readme.txt", b"no patch here")

    with open(os.path.join(folder, "not_a_zip.zip"), "wb") as f:
        f.write(b"<html>Not found</html>\n")
    return folder


if __name__ == "__main__":
    build(sys.argv[1])
