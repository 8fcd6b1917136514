#!/usr/bin/env python3
"""Writes raw RGBA pixels as the C++ constant of the default window icon."""
import sys


def main() -> None:
    raw_path, width, height, out_path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    data = open(raw_path, "rb").read()
    if len(data) != width * height * 4:
        sys.exit(f"{raw_path}: {len(data)} bytes, expected {width * height * 4}")
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join(f"0x{b:02x}" for b in data[i : i + 16]) + ",")
    body = "\n".join(rows)
    text = f"""// Made by tools/make_icons.sh from config/icons/bolt.svg; do not edit.
#include "context/context.hpp"

#include <cstdint>

namespace context {{

namespace {{
// {width} x {height} pixels, RGBA, rows top to bottom.
constexpr std::uint8_t window_icon_rgba[{len(data)}] = {{
{body}
}};
}}  // namespace

webshell::Image default_window_icon() noexcept {{
    return webshell::Image{{window_icon_rgba, sizeof window_icon_rgba, {width}, {height}}};
}}

}}  // namespace context
"""
    with open(out_path, "w", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
