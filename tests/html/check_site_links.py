#!/usr/bin/env python3
"""Publishes a folder with every shipped template in every page mode it is offered for
and checks what a reader can reach.

For each (template, mode) it runs the real program, then
  * follows every href and src of every page written: a relative address must name an
    existing file or folder, a fragment an id or name in the page it points to; a bare
    "#" is a dead link;
  * checks every catalogue record a page carries as data: each file's address (its
    folder's address and its name) must exist;
  * walks the links from index.html: every page written must be reachable;
  * runs tidy (when installed) on every page: no errors or warnings.

  check_site_links.py FOLIDEX SAMPLE_DIR SETTINGS_INI TEMPLATE_DIR WORK_DIR

Every template is run in every mode. A template that declares a mode ("page mode:
one-file" before its HEAD marker) must be written in that mode and the run must say so
when another was asked for. Exit status 1 with a list of faults, 0 when all is well.
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import urllib.parse

MODES = {
    "one-file": "OnePage=1\nLimitedEntriesPerPage=0\nOnePagePerDir=0\nOneFileLayout={t}\n",
    "paged": "OnePage=0\nLimitedEntriesPerPage=1\nOnePagePerDir=0\nEntriesPerPage=2\n"
             "PrevNextLayout={t}\n",
    "per-folder": "OnePage=0\nLimitedEntriesPerPage=0\nOnePagePerDir=1\nRootLayout={t}\n"
                  "OtherLayout={t}\n",
}
MODE_KEYS = ("OnePage", "LimitedEntriesPerPage", "OnePagePerDir", "EntriesPerPage",
             "OneFileLayout", "PrevNextLayout", "RootLayout", "OtherLayout", "HTMLLayout")


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []      # (attribute, value)
        self.targets = set()  # ids and names
        self.data_blocks = []
        self._in_data = False
        self._buf = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for key in ("id", "name"):
            if a.get(key):
                self.targets.add(a[key])
        for key in ("href", "src"):
            if key in a and a[key] is not None:
                self.links.append((key, a[key]))
        if tag == "script" and a.get("type") == "application/json":
            self._in_data = True
            self._buf = []

    def handle_endtag(self, tag):
        if tag == "script" and self._in_data:
            self._in_data = False
            self.data_blocks.append("".join(self._buf))

    def handle_data(self, data):
        if self._in_data:
            self._buf.append(data)


def modes_of(template_path):
    """Every page mode: the program can be asked for any template in any mode."""
    return list(MODES)


def declared_mode(template_path):
    """The page mode a template is made for ("page mode: MODE" on a line before its
    HEAD marker), or None when it is made for every mode."""
    with open(template_path, encoding="utf-8") as f:
        for line in f:
            low = line.lower()
            if "<!---head--->" in low:
                break
            m = re.search(r"page mode:\s*(\S+)", low)
            if m:
                return m.group(1)
    return None


def marked_copy(template_path, mark):
    """The template with an HTML comment line after its <head> line (else after its
    HEAD marker), so that the pages show they were written from it."""
    with open(template_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    at = None
    for i, line in enumerate(lines):
        low = line.lower()
        if at is None and "<!---head--->" in low:
            at = i + 1
        elif at is not None and re.search(r"<head[\s>]", low):
            at = i + 1
            break
        elif "<!---headlines--->" in low:
            break
    lines.insert(at if at is not None else 0, mark)
    return "\n".join(lines)


def settings_for(base_ini, mode, template, section="Sample"):
    """The settings with the page mode and template of the run in the option set the run
    uses (section), in place of what that set said about them."""
    out, current = [], None
    for line in base_ini.splitlines():
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            current = stripped[1:-1].strip().lower()
            out.append(line)
            if current == section.lower():
                out.extend(MODES[mode].format(t=template).splitlines())
            continue
        if current == section.lower() and stripped.split("=", 1)[0].strip() in MODE_KEYS:
            continue
        out.append(line)
    return "\n".join(out) + "\n"


def check_site(site, faults, label):
    pages = {}
    for name in os.listdir(site):
        if name.lower().endswith((".html", ".htm")):
            p = Page()
            with open(os.path.join(site, name), encoding="utf-8", errors="replace") as f:
                p.feed(f.read())
            pages[name] = p
    if "index.html" not in pages:
        faults.append(f"{label}: no index.html")
        return
    edges = {n: set() for n in pages}
    targets_wanted = []
    for name, page in pages.items():
        for attr, value in page.links:
            if value == "#" or value == "":
                faults.append(f"{label}: {name}: dead link {attr}=\"{value}\"")
                continue
            url = urllib.parse.urlsplit(value)
            if url.scheme in ("http", "https", "mailto", "ftp", "news"):
                continue
            if url.scheme not in ("", "file"):
                faults.append(f"{label}: {name}: address with scheme {url.scheme!r}: {value}")
                continue
            path = urllib.parse.unquote(url.path)
            if url.scheme == "file":
                target = path
            elif path == "":
                target = os.path.join(site, name)
            else:
                target = os.path.normpath(os.path.join(site, path))
            if not os.path.exists(target):
                faults.append(f"{label}: {name}: broken link {value}")
                continue
            in_site = os.path.dirname(os.path.abspath(target)) == os.path.abspath(site)
            base = os.path.basename(target)
            if in_site and base in pages:
                edges[name].add(base)
                if url.fragment:
                    targets_wanted.append((name, base, url.fragment))
        for block in page.data_blocks:
            check_records(site, name, block, faults, label)
    for name, base, frag in targets_wanted:
        if urllib.parse.unquote(frag) not in pages[base].targets:
            faults.append(f"{label}: {name}: no anchor #{frag} in {base}")
    seen, todo = {"index.html"}, ["index.html"]
    while todo:
        for nxt in edges[todo.pop()]:
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    for name in sorted(set(pages) - seen):
        faults.append(f"{label}: page {name} cannot be reached from index.html")


def check_markup(site, faults, label):
    """Each page must be valid HTML as tidy reads it. Addresses keep their UTF-8
    letters (valid in HTML5 addresses), which tidy's URI check would flag."""
    tidy = shutil.which("tidy")
    if not tidy:
        return
    for name in sorted(os.listdir(site)):
        if not name.lower().endswith((".html", ".htm")):
            continue
        r = subprocess.run([tidy, "-q", "-e", "--fix-uri", "no", os.path.join(site, name)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for line in r.stdout.splitlines():
            if line.strip():
                faults.append(f"{label}: {name}: tidy: {line.strip()}")


def check_records(site, page, block, faults, label):
    """Records: [0, path, folder address, size, date, description] opens a folder,
    [name, size, date, description, rank] is an entry of the last folder opened."""
    try:
        records = json.loads(block)
    except ValueError as e:
        faults.append(f"{label}: {page}: data block is not JSON: {e}")
        return
    folder = None
    for r in records:
        if not isinstance(r, list):
            continue
        if r and r[0] == 0:
            folder = r[2]
            target = os.path.join(site.encode(), urllib.parse.unquote_to_bytes(folder))
        elif folder is not None:
            name = urllib.parse.unquote_to_bytes(r[5]) if len(r) > 5 else r[0].encode()
            target = os.path.join(site.encode(), urllib.parse.unquote_to_bytes(folder.rstrip("/")),
                                  name)
        else:
            faults.append(f"{label}: {page}: entry record before any folder record")
            return
        if not os.path.exists(target):
            faults.append(f"{label}: {page}: record names a missing file: {target!r}")


def main():
    folidex, sample, settings, template_dir, work = sys.argv[1:6]
    with open(settings, encoding="utf-8") as f:
        base_ini = f.read()
    templates = sorted(t for t in os.listdir(template_dir) if t.endswith((".html", ".htm")))
    if not templates:
        print("no templates found in " + template_dir)
        return 1
    faults = []
    checked = 0
    for t in templates:
        for mode in modes_of(os.path.join(template_dir, t)):
            label = f"{t} in the {mode} mode"
            run = os.path.join(work, f"{t}-{mode}")
            shutil.rmtree(run, ignore_errors=True)
            os.makedirs(os.path.join(run, "home", "templates"))
            # The program folder's templates come first: the one under test is used, and
            # its pages say so.
            mark = f"<!-- checked: {t} -->"
            with open(os.path.join(run, "home", "templates", t), "w", encoding="utf-8") as f:
                f.write(marked_copy(os.path.join(template_dir, t), mark))
            os.makedirs(os.path.join(run, "site"))
            with open(os.path.join(run, "home", "folidex.ini"), "w", encoding="utf-8") as f:
                f.write(settings_for(base_ini, mode, t))
            r = subprocess.run([folidex, "--home", os.path.join(run, "home"),
                                "/scan:" + os.path.abspath(sample),
                                "/save:" + os.path.join(run, "site", "index.html"), "/ini:Sample"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if r.returncode != 0:
                faults.append(f"{label}: the run failed ({r.returncode}): {r.stdout.strip()}")
                continue
            # A template made for one mode only is written in that mode, and the run
            # says so when it was asked for another.
            made_for = declared_mode(os.path.join(template_dir, t))
            says = f"is made for the {made_for} page mode only" in r.stdout
            if made_for and made_for != mode and not says:
                faults.append(f"{label}: the run does not say it used the {made_for} mode")
            if (not made_for or made_for == mode) and "page mode only" in r.stdout:
                faults.append(f"{label}: the run changed the page mode: {r.stdout.strip()}")
            with open(os.path.join(run, "site", "index.html"), encoding="utf-8",
                      errors="replace") as f:
                if mark not in f.read():
                    faults.append(f"{label}: index.html was not written from {t}")
            check_site(os.path.join(run, "site"), faults, label)
            check_markup(os.path.join(run, "site"), faults, label)
            checked += 1
    for f in faults:
        print(f)
    print(f"{checked} sites checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
