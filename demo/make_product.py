#!/usr/bin/env python3
"""Lays out the demo product's package folders, ready for `mksfx build`.

The small files (driver table, licence, readme, setup command) are kept in the repository as
they are; the bulk of the product (driver binaries, manuals, mode tables) is generated from a
fixed seed, so the installer comes out the same on every machine without megabytes in git.
Binary parts are random (they end up stored, since compressing them does not pay), the texts
and tables compress well; together they make a package of a few megabytes.

usage: make_product.py OUTDIR
"""
import os
import random
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Every file gets this time stamp (local time), so the installed files can be checked against it.
STAMP = time.mktime((2026, 3, 14, 12, 30, 0, 0, 0, -1))

WORDS = ("the driver display mode refresh palette adapter screen window desktop engine "
         "colour bitmap line fill blit accelerated hardware register memory aperture "
         "resolution pixel clock monitor timing option setting restart system font "
         "cursor pointer overlay buffer vertical horizontal frequency table entry").split()


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 16))]
    return " ".join(words).capitalize() + "."


def text_file(rng, size, title):
    lines = [title, "=" * len(title), ""]
    total = 0
    while total < size:
        para = " ".join(sentence(rng) for _ in range(rng.randint(2, 6)))
        while len(para) > 72:
            cut = para.rfind(" ", 0, 72)
            lines.append(para[:cut])
            para = para[cut + 1:]
        lines += [para, ""]
        total = sum(len(l) + 2 for l in lines)
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def binary_file(rng, size, compressible_share):
    """Random bytes with runs of repeated 'code' so a share of the file compresses."""
    out = bytearray(b"MZ" + bytes(62))
    pattern = bytes(rng.randrange(256) for _ in range(48))
    while len(out) < size:
        if rng.random() < compressible_share:
            out += pattern * rng.randint(2, 12)
        else:
            out += rng.randbytes(rng.randint(64, 512))
    return bytes(out[:size])


def mode_table(rng, rows):
    lines = ["; Gleamwright mode table: width height depth refresh clock", ""]
    for _ in range(rows):
        w, h = rng.choice([(640, 480), (800, 600), (1024, 768), (1152, 864), (1280, 1024), (1600, 1200)])
        lines.append(f"{w:5d} {h:5d} {rng.choice([8, 16, 24, 32]):3d} {rng.choice([60, 70, 72, 75, 85]):4d} "
                     f"{rng.randint(25000, 230000):7d}")
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    if os.path.exists(out):
        shutil.rmtree(out)
    shutil.copytree(os.path.join(HERE, "support"), os.path.join(out, "support"))
    shutil.copytree(os.path.join(HERE, "product"), os.path.join(out, "product"))
    shutil.copy(os.path.join(HERE, "gleamwright.ini"), out)

    rng = random.Random(7001)
    product = os.path.join(out, "product")
    user = os.path.join(product, "USERDIR")
    vantros = os.path.join(product, "OS2", "DRIVERS", "VANTROS")

    write(os.path.join(user, "readme.txt"), open(os.path.join(HERE, "support", "readme.txt"), "rb").read())
    write(os.path.join(user, "qvoption.exe"), binary_file(rng, 180_000, 0.5))
    write(os.path.join(user, "DLL", "GWQPMI.DLL"), binary_file(rng, 700_000, 0.4))
    write(os.path.join(user, "DLL", "GWQRES.DLL"), binary_file(rng, 90_000, 0.8))
    for n in range(1, 21):
        write(os.path.join(user, "docs", f"chapter{n:02d}.txt"), text_file(rng, 40_000, f"Chapter {n}"))
    write(os.path.join(product, "OS2", "gwqhelp.sys"), binary_file(rng, 24_000, 0.3))
    write(os.path.join(vantros, "GRAPHICS.BPD"), b"VANTROS BPD 1.0\r\nGWQPMI\r\n")
    for name in ("GWQBOCHS.DLL", "GWQRAGE.DLL", "GWQMGA.DLL", "GWQS3.DLL", "GWQ3DFX.DLL"):
        write(os.path.join(vantros, name), rng.randbytes(300_000))
    write(os.path.join(vantros, "CONFIG", "modes.tab"), mode_table(rng, 6000))
    write(os.path.join(vantros, "CONFIG", "vantros.cfg"),
          b"[vantros]\r\ndriver=GWQPMI\r\nmodes=MODES\r\noptions=OPTIONS\r\n")

    for root, dirs, files in os.walk(out):
        for name in dirs + files:
            os.utime(os.path.join(root, name), (STAMP, STAMP))


if __name__ == "__main__":
    main()
