#!/usr/bin/env python3
"""Writes service/hot-text.ld: the linker script that puts the code a mail
cycle runs together at the front of KavrinSrv's text.

The kernel maps a program's code in windows of 64 KB around each page it
runs, so code that runs scattered among code that never does keeps the whole
text resident. The script lists the input sections that hold a function the
service ran: the .text of each object file with one (the project compiles
without a section per function), and each function of the C++ runtime and
each inline or template function (sections of their own) that ran.

Usage, from the source folder, with a build configured with KAVRIN_BENCH:
  KAVRIN_BENCH_CALLGRIND=/tmp/cg build/bench/cycle --benchmark_filter='BM_Instructions/./0/0'
  scripts/hot-text.py build/service/KavrinSrv build/service/KavrinSrv.map \\
      /tmp/cg/kavrin-pop3-small.out /tmp/cg/kavrin-imap-small.out > service/hot-text.ld

The map is the one the build writes beside the program. Sections the list
names that a later build no longer has are passed over by the linker; code
added since lands behind the list, so the list is renewed now and then.
"""
import bisect
import re
import subprocess
import sys


def ran_functions(callgrind_files):
    names = set()
    for path in callgrind_files:
        out = subprocess.run(["callgrind_annotate", "--threshold=100", path],
                             check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r"^\s*[0-9,]+ \([ 0-9.]+%\)\s+(.*)$", line)
            if not m:
                continue
            name = re.sub(r" \[[^\]]*\]$", "", m.group(1))
            # "file:function" or "???:function"
            names.add(name.split(":", 1)[1] if re.match(r"^[^ (]*:[^:]", name) else name)
    return names


def ran_addresses(binary, names):
    out = subprocess.run(["nm", "-C", "-S", binary], check=True, capture_output=True, text=True).stdout
    addresses = []
    for line in out.splitlines():
        m = re.match(r"([0-9a-f]+) [0-9a-f]+ [tTwW] (.*)$", line)
        if m and m.group(2) in names:
            addresses.append(int(m.group(1), 16))
    return sorted(addresses)


def text_sections(map_file):
    lines = open(map_file).read().split("\n")
    start = lines.index("Linker script and memory map")
    sections, in_text, pending = [], False, None
    for line in lines[start:]:
        if re.match(r"^\.text[.\w]*(\s|$)", line):
            in_text = True
            continue
        if re.match(r"^\.[a-z]", line):
            in_text = False
        if not in_text:
            continue
        m = re.match(r"^ (\.text\S*)\s*$", line)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r"^ (\.text\S*)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)", line)
        if m:
            name, pending = m.group(1) or pending, None
            size = int(m.group(3), 16)
            if name and size:
                sections.append((int(m.group(2), 16), size, name, m.group(4)))
    return sections


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    binary, map_file, callgrind_files = sys.argv[1], sys.argv[2], sys.argv[3:]
    addresses = ran_addresses(binary, ran_functions(callgrind_files))
    objects, functions, seen = [], [], set()
    for address, size, name, origin in text_sections(map_file):
        at = bisect.bisect_left(addresses, address)
        if at == len(addresses) or addresses[at] >= address + size:
            continue
        if name == ".text":
            m = re.match(r".*?([^/]+\.a)\((.+)\)$", origin)
            if not m:
                continue
            entry = "*%s:%s(.text)" % (m.group(1), m.group(2))
            target = objects
        else:
            entry = "*(%s)" % name
            target = functions
        if entry not in seen:
            seen.add(entry)
            target.append(entry)
    print("/* The code a mail cycle runs, placed together at the front of the text")
    print("   (written by scripts/hot-text.py, which says why and how). */")
    print("SECTIONS\n{\n  .text.cycle :\n  {")
    for entry in sorted(objects) + sorted(functions):
        print("    " + entry)
    print("  }\n}\nINSERT BEFORE .text;")


if __name__ == "__main__":
    main()
