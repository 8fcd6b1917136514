#!/usr/bin/env python3
"""Reads the pictures back with real decoders (ImageMagick, icnsutils when
present) and checks sizes, formats and the absence of metadata chunks.

    check_images.py SOURCE_DIR
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

root = sys.argv[1]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def png_chunks(path):
    data = open(path, "rb").read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: no PNG signature")
    chunks, at = [], 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length : at + 12 + length])[0]
        check(zlib.crc32(kind + body) == crc, f"{path}: bad CRC in {kind}")
        chunks.append((kind.decode("latin-1"), body))
        at += 12 + length
    return chunks


def rgba_pixels(path, frame=None):
    """Decodes with ImageMagick into raw RGBA."""
    source = path if frame is None else f"{path}[{frame}]"
    out = subprocess.run(["convert", source, "-depth", "8", "RGBA:-"], capture_output=True, check=True).stdout
    return out


def identify(path):
    out = subprocess.run(["identify", "-format", "%w %h %z %[channels]\n", path], capture_output=True, text=True, check=True)
    return [line.split() for line in out.stdout.splitlines() if line]


def check_rgba_png(path, size, strict_chunks):
    chunks = png_chunks(path)
    names = [c[0] for c in chunks]
    ihdr = chunks[0][1] if chunks and chunks[0][0] == "IHDR" else None
    check(ihdr is not None, f"{path}: first chunk is not IHDR")
    if ihdr:
        w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
        check((w, h) == (size, size), f"{path}: {w}x{h}, expected {size}x{size}")
        check(depth == 8 and colour == 6, f"{path}: bit depth {depth}, colour type {colour}, expected 8-bit RGBA")
        check(interlace == 0, f"{path}: interlaced")
    if strict_chunks:
        check(set(names) == {"IHDR", "IDAT", "IEND"}, f"{path}: chunks {names}, expected only IHDR, IDAT, IEND")
    for name in names:
        check(name not in ("tEXt", "zTXt", "iTXt", "eXIf", "tIME"), f"{path}: metadata chunk {name}")
    info = identify(path)
    check(info and info[0][:3] == [str(size), str(size), "8"], f"{path}: ImageMagick reads {info}")
    pixels = rgba_pixels(path)
    check(len(pixels) == size * size * 4, f"{path}: decodes to {len(pixels)} bytes")
    return pixels


def colours(pixels):
    return {pixels[i : i + 4] for i in range(0, len(pixels), 4)}


# The page logo: the bolt's face and bevel colours on a transparent background.
logo = check_rgba_png(os.path.join(root, "web/assets/logo.png"), 200, strict_chunks=True)
found = colours(logo)
check(bytes.fromhex("8c52ffff") in found, "logo.png: no pixel of the face colour #8c52ff")
check(bytes.fromhex("b4b4b4ff") in found, "logo.png: no pixel of the bevel colour #b4b4b4")
for x, y in ((0, 0), (199, 0), (0, 199), (199, 199)):
    check(logo[(y * 200 + x) * 4 + 3] == 0, f"logo.png: corner {x},{y} is not transparent")

icons = os.path.join(root, "config/icons")
small = check_rgba_png(os.path.join(icons, "32x32.png"), 32, strict_chunks=True)
check_rgba_png(os.path.join(icons, "128x128.png"), 128, strict_chunks=True)
check_rgba_png(os.path.join(icons, "128x128@2x.png"), 256, strict_chunks=True)

# The default window icon compiled into the program is the same 32-pixel picture.
source = open(os.path.join(root, "src/context/window_icon.cpp")).read()
array = re.search(r"window_icon_rgba\[4096\] = \{(.*?)\};", source, re.S)
check(array is not None, "window_icon.cpp: no 4096-byte array")
if array:
    compiled = bytes(int(v, 16) for v in re.findall(r"0x[0-9a-f]{2}", array.group(1)))
    check(compiled == small, "window_icon.cpp differs from icons/32x32.png: run tools/make_icons.sh")

# icon.ico: six images, 32, 16, 24, 48, 64, 256 pixels, 32 bits a pixel.
ico_path = os.path.join(icons, "icon.ico")
ico = open(ico_path, "rb").read()
reserved, kind, count = struct.unpack("<HHH", ico[:6])
check((reserved, kind, count) == (0, 1, 6), f"icon.ico: header {reserved, kind, count}")
sizes = [32, 16, 24, 48, 64, 256]
for i in range(min(count, 6)):
    w, h, _, _, planes, bits, length, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i : 22 + 16 * i])
    w, h = w or 256, h or 256
    check((w, h) == (sizes[i], sizes[i]), f"icon.ico image {i}: {w}x{h}, expected {sizes[i]}")
    check(bits == 32, f"icon.ico image {i}: {bits} bits a pixel")
    check(offset + length <= len(ico), f"icon.ico image {i}: runs past the end")
frames = identify(ico_path)
check([f[:2] for f in frames] == [[str(s), str(s)] for s in sizes], f"icon.ico: ImageMagick reads {frames}")
for i, s in enumerate(sizes):
    check(len(rgba_pixels(ico_path, i)) == s * s * 4, f"icon.ico image {i}: does not decode")

# icon.icns: a well-formed container; its images decoded where icnsutils is installed.
icns_path = os.path.join(icons, "icon.icns")
icns = open(icns_path, "rb").read()
check(icns[:4] == b"icns" and struct.unpack(">I", icns[4:8])[0] == len(icns), "icon.icns: bad header")
at, types = 8, []
while at + 8 <= len(icns):
    t, length = struct.unpack(">4sI", icns[at : at + 8])
    check(length >= 8, f"icon.icns: element {t} of length {length}")
    types.append(t.decode("latin-1"))
    at += max(length, 8)
check(at == len(icns), "icon.icns: elements do not fill the file")
check({"il32", "it32", "ic08"} <= set(types), f"icon.icns: elements {types}")
if subprocess.run(["sh", "-c", "command -v icns2png"], capture_output=True).returncode == 0:
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["icns2png", "-x", "-o", tmp, icns_path], capture_output=True, check=True)
        extracted = sorted(int(re.search(r"_(\d+)x\d+", f).group(1)) for f in os.listdir(tmp) if f.endswith(".png"))
        check({16, 32, 128, 256, 512} <= set(extracted), f"icon.icns: decodes to sizes {extracted}")
else:
    print("icon.icns: icns2png (icnsutils) not installed, images not decoded")

for failure in failures:
    print("FAIL:", failure)
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
