#!/usr/bin/env python3
"""What takes the room in a program, from the GNU linker's map (-Wl,-Map): the bytes each
library and each archive member puts into the program, largest first.

    bench/size-map.py build/win32/Setup.map [members to list]
"""
import collections
import re
import sys

OWN_CODE = "program code (link-time optimised)"


def contributions(path):
    """(library, member) -> bytes of every input section placed in the output; and the
    program's own code (optimised at link time) by section."""
    text = open(path, encoding="utf-8", errors="replace").read()
    text = text.split("Linker script and memory map", 1)[-1]
    sizes = collections.Counter()
    own_sections = collections.Counter()
    section = None
    for line in text.splitlines():
        # An input section on one line, or its name alone with the numbers on the next.
        whole = re.match(r"^ (\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", line)
        if whole:
            section, size, source = whole.groups()
        else:
            alone = re.match(r"^ (\.\S+)\s*$", line)
            if alone:
                section = alone.group(1)
                continue
            rest = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", line)
            if not (rest and section):
                section = None
                continue
            size, source = rest.groups()
        name, section = section, None
        if int(size, 16) == 0:
            continue
        library, _, member = source.partition("(")
        library = library.rsplit("/", 1)[-1]
        # Optimised at link time, the program's own code (app, download, platform) comes
        # out of the compiler as temporary objects with made-up names.
        if library.endswith(".ltrans.o"):
            library = OWN_CODE
            own_sections[name.split("$", 1)[0]] += int(size, 16)
        sizes[(library, member.rstrip(")"))] += int(size, 16)
    return sizes, own_sections


def main():
    sizes, own_sections = contributions(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    libraries = collections.Counter()
    for (library, _), size in sizes.items():
        libraries[library] += size
    print(f"| library | bytes |\n|---|---:|")
    for library, size in libraries.most_common():
        print(f"| {library} | {size} |")
    print(f"| (all) | {sum(libraries.values())} |\n")
    print(f"| largest members | bytes |\n|---|---:|")
    for (library, member), size in sizes.most_common(count):
        print(f"| {library}({member}) | {size} |" if member else f"| {library} | {size} |")
    if own_sections:
        print(f"\n| {OWN_CODE}, by section | bytes |\n|---|---:|")
        for section, size in own_sections.most_common():
            print(f"| {section} | {size} |")


main()
