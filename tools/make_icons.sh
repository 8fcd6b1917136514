#!/usr/bin/env bash
# Draws every picture of the program from config/icons/bolt.svg: the page
# logo, the bundle icons, the executable's icon and the default window icon.
# Run by hand after changing the drawing; the results are committed, so the
# build needs no image tools. Needs librsvg2-bin, imagemagick, icoutils and
# icnsutils.
set -euo pipefail
cd "$(dirname "$0")/.."
src=config/icons/bolt.svg
out=config/icons
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One square PNG, 8-bit RGBA, not interlaced, with no chunk beyond the image
# itself (no text, time, EXIF, XMP, gamma or colour-space chunks).
png() {  # size target
  rsvg-convert -w "$1" -h "$1" "$src" -o "$tmp/raw.png"
  convert "$tmp/raw.png" -strip -interlace none -define png:exclude-chunks=all \
    -define png:bit-depth=8 -define png:color-type=6 "PNG32:$2"
}

for size in 16 24 32 48 64 128 256 512; do png "$size" "$tmp/$size.png"; done

png 200 web/assets/logo.png
cp "$tmp/32.png" "$out/32x32.png"
cp "$tmp/128.png" "$out/128x128.png"
cp "$tmp/256.png" "$out/128x128@2x.png"

# The executable's icon: six images in this order, all 32 bits a pixel; the
# 256-pixel one stored as PNG, as Windows expects for that size.
icotool -c -o "$out/icon.ico" "$tmp/32.png" "$tmp/16.png" "$tmp/24.png" "$tmp/48.png" "$tmp/64.png" -r "$tmp/256.png"

png2icns "$out/icon.icns" "$tmp/16.png" "$tmp/32.png" "$tmp/128.png" "$tmp/256.png" "$tmp/512.png" >/dev/null

# The default window icon: the 32-pixel picture as raw RGBA, compiled in.
convert "$tmp/32.png" -depth 8 "RGBA:$tmp/32.rgba"
python3 tools/rgba_to_cpp.py "$tmp/32.rgba" 32 32 src/context/window_icon.cpp
