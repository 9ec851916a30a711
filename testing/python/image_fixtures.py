"""Game images and PPF patches for integration tests: images mastered by genisoimage from a
small PSP-like tree, patches written from the PPF format's layout."""

import hashlib
import os
import struct
import subprocess


def make_game_image(folder, name="game.iso", umd_data="ULUS-10297|0001|G", extra=None,
                    tool=("genisoimage",), options=()):
    """Masters PSP_GAME/ and UMD_DATA.BIN (plus `extra` {relative path: bytes}, and no
    UMD_DATA.BIN when `umd_data` is None) into folder/name with `tool` (genisoimage, or
    ("xorriso", "-as", "mkisofs")) and its extra `options`; returns the image's path."""
    tree = os.path.join(folder, name + ".tree")
    files = {"PSP_GAME/PARAM.SFO": b"PSF\x00" + bytes(range(256)) * 8}
    if umd_data is not None:
        files["UMD_DATA.BIN"] = umd_data.encode()
    files.update(extra or {})
    for rel, content in files.items():
        path = os.path.join(tree, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    image = os.path.join(folder, name)
    subprocess.run([*tool, "-quiet", "-V", "QV_TEST", *options, "-o", image, tree], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return image


def md5_of(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "md5").hexdigest()


def clean_options(image):
    """Driver options that make `image` the clean release image."""
    return ["--clean-image-size", str(os.path.getsize(image)), "--clean-image-md5", md5_of(image)]


def find(image, needle):
    """Byte offset of the first occurrence of `needle` in the image."""
    with open(image, "rb") as f:
        data = f.read()
    at = data.find(needle)
    assert at >= 0, needle
    return at


def ppf(records, version=3, description="Quorvale test patch", image_size=0, block_check=False,
        undo=False, diz=None):
    """A PPF file's bytes: records are (offset, data) pairs. Version 3 may carry the
    validation block and undo data (zeros here); `diz` adds a FILE_ID.DIZ text at the end."""
    out = b"PPF" + str(version).encode() + b"0" + bytes([version - 1])
    out += description.encode().ljust(50, b" ")
    if version == 2:
        out += struct.pack("<I", image_size) + b"\0" * 1024
    elif version == 3:
        out += bytes([0, int(block_check), int(undo), 0])  # image type, flags, unused
        if block_check:
            out += b"\0" * 1024
    for offset, data in records:
        out += struct.pack("<Q" if version == 3 else "<I", offset) + bytes([len(data)]) + data
        if undo:
            out += bytes(len(data))
    if diz is not None:
        out += b"@BEGIN_FILE_ID.DIZ" + diz + b"@END_FILE_ID.DIZ"
        if version == 2:
            out += struct.pack("<I", len(diz))
        elif version == 3:
            out += struct.pack("<H", len(diz))
    return out


def apply(image, records, out):
    """What a correct patcher writes: the image with each record's bytes in place."""
    with open(image, "rb") as f:
        data = bytearray(f.read())
    for offset, chunk in records:
        data[offset:offset + len(chunk)] = chunk
    with open(out, "wb") as f:
        f.write(data)
