#!/usr/bin/env python3
"""Makes the embedded asset table from the page folder.

    embed_assets.py WEB_DIR OUT_CPP [BROTLI [SHELL_SCRIPT]]

Every file below WEB_DIR becomes one entry: key "/" + its path with "/" as
separator, data the file as one complete Brotli stream (window 22 bits,
quality 11), compressed by Debian's brotli program. The entries are written
as constant arrays, so they lie in the program's read-only data.

With SHELL_SCRIPT, the table also carries the content-security hash that goes
with every page: the SHA-256 of that script of the shell, as a hash source.
"""
import base64
import hashlib
import os
import subprocess
import sys


def page_files(web_dir):
    for root, dirs, files in os.walk(web_dir):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            yield "/" + os.path.relpath(path, web_dir).replace(os.sep, "/"), path


def compress(brotli, path):
    with open(path, "rb") as f:
        return subprocess.run([brotli, "-c", "-q", "11", "-w", "22"], stdin=f, capture_output=True, check=True).stdout


def cpp_string(text):
    out = []
    for b in text.encode("utf-8"):
        c = chr(b)
        out.append(c if 0x20 <= b < 0x7F and c not in '"\\?' else f"\\{b:03o}")
    return '"' + "".join(out) + '"'


def main():
    web_dir, out_path = sys.argv[1], sys.argv[2]
    brotli = sys.argv[3] if len(sys.argv) > 3 else "brotli"
    hashes = "{}"
    if len(sys.argv) > 4:
        with open(sys.argv[4], "rb") as f:
            digest = base64.b64encode(hashlib.sha256(f.read()).digest()).decode("ascii")
        hashes = "std::span<const webshell::CspHash>(csp_hashes)"
        csp_table = (
            "constexpr webshell::CspHash csp_hashes[] = {\n"
            f"    {{webshell::CspHash::Kind::script, \"'sha256-{digest}'\"}},\n}};\n"
        )
    else:
        csp_table = ""
    arrays, entries = [], []
    for i, (key, path) in enumerate(page_files(web_dir)):
        data = compress(brotli, path)
        rows = ",\n".join("    " + ", ".join(str(b) for b in data[j : j + 24]) for j in range(0, len(data), 24))
        arrays.append(f"// {key}: {os.path.getsize(path)} bytes plain\nconstexpr std::uint8_t asset_{i}[{len(data)}] = {{\n{rows}\n}};\n")
        entries.append(f"    {{std::string_view({cpp_string(key)}, {len(key.encode('utf-8'))}), asset_{i}}},")
    if entries:
        table = "constexpr webshell::AssetEntry table[] = {\n" + "\n".join(entries) + "\n};\n"
        result = "std::span<const webshell::AssetEntry>(table)"
    else:
        table = ""
        result = "{}"
    text = (
        "// Made by tools/embed_assets.py from web/ when the program is built; do not edit.\n"
        '#include "context/context.hpp"\n\n'
        "#include <cstdint>\n\n"
        "namespace context {\n\n"
        "namespace {\n\n" + "\n".join(arrays) + "\n" + table + "\n" + csp_table + "\n}  // namespace\n\n"
        "std::span<const webshell::AssetEntry> embedded_asset_table() noexcept { return " + result + "; }\n\n"
        "std::span<const webshell::CspHash> embedded_csp_hashes() noexcept { return " + hashes + "; }\n\n"
        "}  // namespace context\n"
    )
    tmp = out_path + ".tmp"
    with open(tmp, "w", newline="\n") as f:
        f.write(text)
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main()
