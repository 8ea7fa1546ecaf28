#!/usr/bin/env python3
"""Prints the lower-case table of src/text/case_map.cpp: every code point's simple
lower-case mapping (one code point to one), as runs of code points that share one
distance to their lower case, one after another or every second one.

Run: python3 scripts/make-lower-case-table.py > /tmp/table.inc, then paste it over the
table in src/text/case_map.cpp. The table follows the Unicode version of the Python
that makes it (it says which in its first line)."""
import sys
import unicodedata

pairs = []
for c in range(0x110000):
    if 0xD800 <= c <= 0xDFFF:
        continue
    low = chr(c).lower()
    if c == 0x130:  # full mapping "i" + combining dot; the simple one is "i"
        low = "i"
    if len(low) == 1 and ord(low) != c:
        pairs.append((c, ord(low)))

runs = []  # [first, last, delta, step]
for c, low in pairs:
    d = low - c
    if runs:
        first, last, delta, step = runs[-1]
        if delta == d and ((step == 0 and c - last in (1, 2)) or (step and c - last == step)):
            runs[-1] = [first, c, d, step or c - last]
            continue
    runs.append([c, c, d, 0])

print(f"// Unicode {unicodedata.unidata_version}: {len(pairs)} letters in {len(runs)} runs.")
for first, last, delta, step in runs:
    print(f"    {{0x{first:04X}, 0x{last:04X}, {delta}, {step or 1}}},")
