#!/usr/bin/env python3
"""The layers run one way: src/ may use webshell/ and win/, webshell/ uses
win/ only, and win/ uses neither. Checks every quoted #include of webshell/
and win/ against the folders it may reach; exits 1 with the offending lines,
and also when it read no include of a layer at all (a wrong root, or a moved
folder, would otherwise pass with nothing checked).

    check_includes.py SOURCE_ROOT
"""
import pathlib
import re
import sys

ALLOWED = {
    "webshell": ("webshell", "win"),
    "win": ("win",),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def resolve(root, source, name):
    """Where a quoted include lands: beside the file, then the source root,
    then the program's own include root (src/), as the compiler would look
    if src/ were on the path."""
    for base in (source.parent, root, root / "src"):
        candidate = (base / name).resolve()
        if candidate.exists():
            return candidate
    # Not in the tree (a generated header): judged by its spelling alone.
    return (root / name).resolve()


def offences(root, read):
    for layer, allowed in ALLOWED.items():
        read[layer] = 0
        for source in sorted((root / layer).rglob("*")):
            if source.suffix not in (".cpp", ".hpp", ".h", ".inl"):
                continue
            for name in INCLUDE.findall(source.read_text(encoding="utf-8")):
                read[layer] += 1
                target = resolve(root, source, name)
                try:
                    top = target.relative_to(root).parts[0]
                except ValueError:
                    continue
                if top not in allowed:
                    yield f"{source.relative_to(root)}: #include \"{name}\" reaches {top}/"


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    read = {}
    found = list(offences(root, read))
    for line in found:
        print(line)
    for layer in (layer for layer, count in read.items() if count == 0):
        print(f"{layer}/: no quoted include read under {root}")
    print(f"{len(found)} include(s) against the layers, of {sum(read.values())} read")
    return 1 if found or 0 in read.values() else 0


if __name__ == "__main__":
    sys.exit(main())
