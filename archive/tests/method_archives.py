"""Makes the archives of every compression method that 7-Zip writes, once per build, for the
reader's method tests: a folder of sample files (text, noise inside text, a long run of
zeros, a file small enough for a single piece) packed by `7zz a -tzip` with each method's
switches.

    python3 method_archives.py OUT_FOLDER

Writes OUT_FOLDER/in (the files packed) and OUT_FOLDER/NAME.zip for each NAME below.
"""
import concurrent.futures
import os
import random
import subprocess
import sys

KiB = 1 << 10
MiB = 1 << 20

# Archive name -> 7-Zip's switches.
ARCHIVES = {
    "copy": ["-mm=Copy"],
    "deflate": ["-mm=Deflate"],
    "deflate64": ["-mm=Deflate64"],
    "bzip2": ["-mm=BZip2"],
    "bzip2_900k": ["-mm=BZip2", "-mx=9"],  # 900 kB blocks, decoded side by side
    "lzma": ["-mm=LZMA"],
    # A 64 KiB dictionary, far smaller than the files.
    "lzma_small_dictionary": ["-mm=LZMA", "-md=64k", "-mlc=1", "-mlp=2", "-mpb=1"],
    "xz": ["-mm=XZ"],
}


def text(n):
    """Numbered lines of patch notes, cut at `n` bytes."""
    lines = []
    size = i = 0
    while size < n:
        line = f"{i}: patch note about job balance, map timers and the lobby\n"
        lines.append(line)
        size += len(line)
        i += 1
    return "".join(lines).encode()[:n]


def sample_files():
    mixed = text(3 * MiB)
    noise = random.Random(5).randbytes(2 * MiB)
    return {
        "mixed.bin": mixed[:MiB] + noise + mixed[MiB:],
        "text.txt": text(200 * KiB),
        "zeros.bin": bytes(12 * MiB),
        "small.txt": text(500),
    }


def main():
    out = os.path.abspath(sys.argv[1])
    source = os.path.join(out, "in")
    os.makedirs(source, exist_ok=True)
    for name, data in sample_files().items():
        with open(os.path.join(source, name), "wb") as f:
            f.write(data)

    def pack(name):
        subprocess.run(["7zz", "a", "-tzip", "-bd", "-y", *ARCHIVES[name],
                        os.path.join(out, name + ".zip"), "."],
                       cwd=source, check=True, stdout=subprocess.DEVNULL)

    # Four at a time: the build runs beside this.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for done in [pool.submit(pack, name) for name in ARCHIVES]:
            done.result()


if __name__ == "__main__":
    main()
