#!/usr/bin/env python3
"""Publishes the same folders with two builds of folidex and reports every difference
between their output, apart from the time of the run.

  compare_pages.py OLD_FOLIDEX NEW_FOLIDEX WORK_DIR [--big TREE_DIR]

Runs every shipped template in every page mode over
examples/sample-cd/ (settings from examples/sample-settings.ini), the gallery and music
option sets as scripts/sample.sh runs them, and with --big the benchmark tree (made by
bench/make_tree.py --descript-ion) in the one-file mode with descriptions on. Pages are
compared as text with the clock times of the run masked (HH:MM:SS); every other file
(thumbnails, icons, the error log) byte for byte. Exit status 1 when anything differs.
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "html"))
from check_site_links import MODES, modes_of, settings_for  # noqa: E402

TIME = re.compile(rb"\b\d{1,2}:\d{2}:\d{2}\b")
# The error log's first line and the pages' footers carry the date of the run too.
TODAY = None


def run(folidex, home, args):
    r = subprocess.run([folidex, "--home", home] + args, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return r.returncode, TIME.sub(b"HH:MM:SS", r.stdout)


def publish(label, folidex, ini_text, args, work, side):
    site = os.path.join(work, label, side)
    shutil.rmtree(site, ignore_errors=True)
    home = os.path.join(site, "home")
    out = os.path.join(site, "site")
    os.makedirs(os.path.join(home, "templates"))
    os.makedirs(out)
    with open(os.path.join(home, "folidex.ini"), "w", encoding="utf-8") as f:
        f.write(ini_text)
    code, text = run(folidex, home, [a.replace("{out}", out) for a in args])
    # The output folder's own name is the only thing that may differ in what is printed.
    return code, text.replace(site.encode(), b"{site}"), out


def normalised(path):
    with open(path, "rb") as f:
        data = f.read()
    data = TIME.sub(b"HH:MM:SS", data)
    if TODAY:
        data = data.replace(TODAY, b"TODAY")
    return data


def compare_trees(a, b, label, faults):
    for dirpath, dirnames, filenames in os.walk(a):
        rel = os.path.relpath(dirpath, a)
        other = os.path.join(b, rel)
        if not os.path.isdir(other):
            faults.append(f"{label}: folder {rel} only in the old output")
            continue
        only_new = set(os.listdir(other)) - set(filenames) - set(dirnames)
        for n in sorted(only_new):
            faults.append(f"{label}: {os.path.join(rel, n)} only in the new output")
        for n in filenames:
            if n == ".folidex-pages":
                continue  # hashes of the pages compared here, times of the run included
            pa, pb = os.path.join(dirpath, n), os.path.join(other, n)
            if not os.path.exists(pb):
                faults.append(f"{label}: {os.path.join(rel, n)} only in the old output")
            elif n.lower().endswith((".html", ".htm", ".txt", ".js", ".css", ".bbs")):
                if normalised(pa) != normalised(pb):
                    faults.append(f"{label}: {os.path.join(rel, n)} differs")
            elif not filecmp.cmp(pa, pb, shallow=False):
                faults.append(f"{label}: {os.path.join(rel, n)} differs (bytes)")


def main():
    global TODAY
    old, new, work = (os.path.abspath(p) for p in sys.argv[1:4])
    big = sys.argv[sys.argv.index("--big") + 1] if "--big" in sys.argv else None
    import datetime
    TODAY = datetime.date.today().isoformat().encode()
    sample = os.path.join(ROOT, "examples", "sample-cd")
    templates_dir = os.path.join(ROOT, "data", "templates")
    with open(os.path.join(ROOT, "examples", "sample-settings.ini"), encoding="utf-8") as f:
        base_ini = f.read()
    with open(os.path.join(ROOT, "examples", "gallery-settings.ini"), encoding="utf-8") as f:
        gallery_ini = f.read()

    runs = []
    for t in sorted(os.listdir(templates_dir)):
        if not t.endswith((".html", ".htm")):
            continue
        for mode in modes_of(os.path.join(templates_dir, t)):
            runs.append((f"{t}-{mode}", settings_for(base_ini, mode, t),
                         ["/scan:" + sample, "/save:{out}/index.html", "/ini:Sample"]))
    runs.append(("music", base_ini, ["/scan:" + sample, "/save:{out}/music.html", "/ini:Music"]))
    runs.append(("gallery", gallery_ini,
                 ["/scan:" + sample, "/save:{out}/gallery.html", "/ini:Gallery"]))
    runs.append(("summary", base_ini, ["--scan=" + sample, "--summary", "--ini=Sample"]))
    if big:
        runs.append(("big-tree", "[General]\nSearchDescriptions=1\nCheckForUpdates=0\n"
                     "[Ini]\nCount=1\nIni1=Bench\nSelected=Bench\n[Bench]\nSearchdepth=99\n"
                     "OnlyDirs=0\nSearchfilesCount=1\nSearchfiles0=*.*\nOnePage=1\n"
                     "LimitedEntriesPerPage=0\nOnePagePerDir=0\nOneFileLayout=default.html\n",
                     ["/scan:" + os.path.abspath(big), "/save:{out}/index.html"]))

    faults = []
    for label, ini_text, args in runs:
        code_a, text_a, out_a = publish(label, old, ini_text, args, work, "old")
        code_b, text_b, out_b = publish(label, new, ini_text, args, work, "new")
        if code_a != code_b:
            faults.append(f"{label}: exit status {code_a} before, {code_b} now")
        if text_a != text_b:
            faults.append(f"{label}: the program's output differs:\n--- old\n"
                          f"{text_a.decode(errors='replace')}\n--- new\n"
                          f"{text_b.decode(errors='replace')}")
        compare_trees(out_a, out_b, label, faults)
        compare_trees(out_b, out_a, label + " (reverse)", [])
        print(f"{label}: {'same' if not any(f.startswith(label + ':') for f in faults) else 'DIFFERS'}")
    for f in faults:
        print(f)
    print(f"{len(runs)} runs compared, {len(faults)} differences")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
