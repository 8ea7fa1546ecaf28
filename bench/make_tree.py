#!/usr/bin/env python3
"""Builds a reproducible test tree for the benchmarks: N files (default 200,000) in
nested folders, sizes spread from empty to a few MB (sparse, so the tree needs almost
no disk), names with several extensions, a fixed random seed.

  make_tree.py DEST [--files N] [--seed S] [--descript-ion] [--flat]

With --flat all N files are one-byte files in DEST itself (one folder of N files, the
shape of a photo dump or a mail archive).

With --descript-ion every folder gets a descript.ion describing each of its files.
A marker file DEST/.bench-tree records the parameters; an existing tree made with the
same parameters is reused.
"""
import argparse
import os
import random
import shutil
import sys

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike "
         "november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee "
         "zulu concert holiday report invoice letter photo track album draft final notes").split()
EXTS = [".txt", ".jpg", ".mp3", ".html", ".dat", ".zip", ".png", ".pdf", ".c", ".log"]


def build(dest, files, seed, descript, flat=False):
    rng = random.Random(seed)
    marker = os.path.join(dest, ".bench-tree")
    want = f"files={files} seed={seed} descript={int(descript)}" + (" flat=1" if flat else "") + "\n"
    if os.path.isfile(marker) and open(marker).read() == want:
        return
    if os.path.exists(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    if flat:
        names = []
        for i in range(files):
            name = f"{rng.choice(WORDS)}-{i:06d}{rng.choice(EXTS)}"
            with open(os.path.join(dest, name), "wb") as f:
                f.write(b"x")
            names.append(name)
        if descript:
            with open(os.path.join(dest, "descript.ion"), "w", newline="") as f:
                for n in names:
                    f.write(f"{n} {rng.choice(WORDS).title()} {rng.choice(WORDS)} file\r\n")
        with open(marker, "w") as f:
            f.write(want)
        return
    # Folders first: a random tree of about files/20 folders, at most 6 levels deep.
    folders = [dest]
    frontier = [(dest, 0)]
    target_dirs = max(1, files // 20)
    while len(folders) < target_dirs and frontier:
        parent, depth = frontier.pop(rng.randrange(len(frontier)))
        for _ in range(rng.randint(1, 8)):
            if len(folders) >= target_dirs:
                break
            name = f"{rng.choice(WORDS)}_{len(folders)}"
            path = os.path.join(parent, name)
            os.mkdir(path)
            folders.append(path)
            if depth + 1 < 6:
                frontier.append((path, depth + 1))
    per_folder = {f: [] for f in folders}
    for i in range(files):
        folder = folders[rng.randrange(len(folders))]
        name = f"{rng.choice(WORDS)}-{rng.choice(WORDS)}_{i}{rng.choice(EXTS)}"
        size = int(2 ** rng.uniform(0, 22)) if rng.random() > 0.02 else 0
        fd = os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644)
        if size:
            os.ftruncate(fd, size)
        os.close(fd)
        per_folder[folder].append(name)
    if descript:
        for folder, names in per_folder.items():
            with open(os.path.join(folder, "descript.ion"), "w", newline="") as f:
                for n in names:
                    f.write(f"{n} {rng.choice(WORDS).title()} {rng.choice(WORDS)} file\r\n")
    with open(marker, "w") as f:
        f.write(want)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--files", type=int, default=200000)
    ap.add_argument("--seed", type=int, default=20261216)
    ap.add_argument("--descript-ion", action="store_true")
    ap.add_argument("--flat", action="store_true", help="all files in DEST itself, one byte each")
    a = ap.parse_args()
    build(a.dest, a.files, a.seed, a.descript_ion, a.flat)
    print(a.dest)


if __name__ == "__main__":
    sys.exit(main())
