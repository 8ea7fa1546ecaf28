#!/usr/bin/env python3
"""Builds a reproducible tree of music and picture files for the information-search
benchmark: N files (default 20,000) in folders of 200, a third each MP3, FLAC and
JPEG, made from small originals that real tools produce (lame, id3v2, flac,
ImageMagick), each copy with its own tag text or picture size in the header, a
fixed random seed. Every fourth MP3 has only an ID3v2 tag, the others an ID3v1 tag.

  make_media_tree.py DEST [--files N] [--seed S]

A marker file DEST/.bench-tree records the parameters; an existing tree made with the
same parameters is reused.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import tempfile

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike "
         "november oscar papa quebec romeo sierra tango uniform victor whiskey").split()


def originals(work):
    def run(*args):
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wav = os.path.join(work, "t.wav")
    run("sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "0.5", "sine", "440")
    v1 = os.path.join(work, "v1.mp3")
    run("lame", "--quiet", "-b", "32", wav, v1)
    run("id3v2", "-1", "-t", "Title", "-a", "Artist", "-A", "Album", "-y", "2024", "-g", "13", v1)
    v2 = os.path.join(work, "v2.mp3")
    run("lame", "--quiet", "-b", "32", wav, v2)
    run("id3v2", "-2", "-t", "Title", "-a", "Artist", "-A", "Album", "-y", "2024", v2)
    fl = os.path.join(work, "t.flac")
    run("flac", "--silent", "--no-padding", "-T", "TITLE=Title", "-T", "ARTIST=Artist", "-o", fl, wav)
    jpg = os.path.join(work, "t.jpg")
    run("convert", "-size", "32x24", "gradient:red-blue", "-quality", "70", jpg)
    return [open(p, "rb").read() for p in (v1, v2, fl, jpg)]


def jpeg_with_size(data, w, h):
    # Rewrites the frame header's height and width (the decoder would then stop early;
    # the header reader only looks at the header).
    i = 2
    while i + 4 <= len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC2):
            return data[:i + 5] + struct.pack(">HH", h, w) + data[i + 9:]
        i += 2 + length
    return data


def build(dest, files, seed):
    marker = os.path.join(dest, ".bench-tree")
    want = f"media files={files} seed={seed}\n"
    if os.path.isfile(marker) and open(marker).read() == want:
        return
    if os.path.exists(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as work:
        v1, v2, flac, jpg = originals(work)
    for n in range(files):
        folder = os.path.join(dest, f"d{n // 200:03d}")
        os.makedirs(folder, exist_ok=True)
        name = f"{n:05d} {rng.choice(WORDS)} {rng.choice(WORDS)}"
        kind = n % 3
        if kind == 0:
            if n % 4 == 0:
                data, ext = v2, ".mp3"
            else:
                title = f"{rng.choice(WORDS)} {rng.choice(WORDS)}".encode()[:30].ljust(30, b" ")
                data, ext = v1[:-125] + title + v1[-95:], ".mp3"
        elif kind == 1:
            data, ext = flac, ".flac"
        else:
            data, ext = jpeg_with_size(jpg, rng.randint(16, 4000), rng.randint(16, 3000)), ".jpg"
        with open(os.path.join(folder, name + ext), "wb") as f:
            f.write(data)
    with open(marker, "w") as f:
        f.write(want)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=12)
    a = ap.parse_args()
    build(a.dest, a.files, a.seed)
