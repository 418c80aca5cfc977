#!/usr/bin/python3
"""Rastelle as a user runs it. ImageMagick's PNGs of every colour type and depth go through each
encoding and compression; Ghostscript and psrender draw the EPS, and every pixel must be within
one level of ImageMagick's own compositing over white. Then the bounding box, the options, the
usage text and the errors.
usage: check_rastelle.py RASTELLE PSRENDER"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

RASTELLE, PSRENDER = sys.argv[1:3]
failures = []


def fail(text):
    failures.append(text)
    print("FAILED:", text)


for tool in ("convert", "gs"):
    if not shutil.which(tool):
        print(f"{tool} is missing")
        sys.exit(1 if os.environ.get("CI") else 77)

work = tempfile.mkdtemp(prefix="rastelle-check-")


def path(name):
    return os.path.join(work, name)


def run(arguments, env=None):
    """Rastelle's exit code, standard error, and its output file's bytes when one is named."""
    process = subprocess.run([RASTELLE] + arguments, capture_output=True, env=env, timeout=120)
    return process.returncode, process.stderr.decode(errors="replace")


def read(name):
    with open(path(name), "rb") as file:
        return file.read()


def convert(arguments, name):
    """ImageMagick's image; arguments ending in a format such as "PNG8:" name the output's."""
    output = path(name)
    if arguments[-1].endswith(":"):
        arguments, output = arguments[:-1], arguments[-1] + output
    subprocess.run(["convert"] + arguments + [output], check=True, capture_output=True)


def header(name):
    """Width, height, bit depth, colour type and interlace of a PNG, and whether it has tRNS."""
    data = read(name)
    width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    return (width, height, depth, color, interlace), b"tRNS" in data


def rgb(png, *extra):
    """The 8-bit RGB samples of an image."""
    return subprocess.run(["convert", png] + list(extra) + ["-depth", "8", "rgb:-"],
                          check=True, capture_output=True).stdout


def worst_difference(expected, got):
    if len(expected) != len(got):
        return 256
    return max((abs(a - b) for a, b in zip(expected, got)), default=0)


def gs_render(eps, png):
    return subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                           "-dGraphicsAlphaBits=1", "-sDEVICE=png16m", "-sOutputFile=" + png, eps],
                          capture_output=True).returncode


def psrender(eps, png, width, height):
    """psrender's page of the EPS, cut to the image at the lower left corner."""
    status = subprocess.run([PSRENDER, "--safer", "-r", "72", "-o", png, eps],
                            capture_output=True).returncode
    if status:
        return status, b""
    return 0, rgb(png, "-gravity", "SouthWest", "-crop", f"{width}x{height}+0+0", "+repage")


# The images: a gradient, and the same with an alpha ramp across it.
SIZE = ["-size", "61x43"]
PLAIN = SIZE + ["gradient:red-blue"]
ALPHA = PLAIN + ["(", "-size", "61x43", "gradient:white-black", "-rotate", "90", "-resize",
                 "61x43!", ")", "-compose", "CopyOpacity", "-composite"]
GRAY = ["-colorspace", "gray"]
# A photograph, whose rows take every filter.
PHOTO = ["/usr/share/doc/texlive-doc/generic/lecturer/universe.jpg", "-resize", "97x83!"]
BINARY_ALPHA = ["-channel", "A", "-threshold", "50%", "+channel"]


def png_type(color, depth):
    return ["-define", f"png:color-type={color}", "-define", f"png:bit-depth={depth}"]


# name: ImageMagick's arguments, the header it must have made, whether it has tRNS
KINDS = {
    "gray1": (PLAIN + GRAY + ["-threshold", "50%"] + png_type(0, 1), (1, 0, 0), False),
    "gray2": (PLAIN + GRAY + png_type(0, 2), (2, 0, 0), False),
    "gray4": (PLAIN + GRAY + png_type(0, 4), (4, 0, 0), False),
    "gray8": (PLAIN + GRAY + png_type(0, 8), (8, 0, 0), False),
    "gray16": (PLAIN + GRAY + png_type(0, 16), (16, 0, 0), False),
    "gray16-trns": (ALPHA + GRAY + BINARY_ALPHA + ["-define", "png:color-type=0"], (16, 0, 0),
                    True),
    "gray-alpha8": (ALPHA + GRAY + png_type(4, 8), (8, 4, 0), False),
    "gray-alpha16": (ALPHA + GRAY + png_type(4, 16), (16, 4, 0), False),
    "palette1": (PLAIN + ["-colors", "2", "-depth", "1"] + png_type(3, 1), (1, 3, 0), False),
    "palette2": (PLAIN + ["-colors", "3"] + png_type(3, 2), (2, 3, 0), False),
    "palette4": (PLAIN + ["-colors", "12"] + png_type(3, 4), (4, 3, 0), False),
    "palette8": (PLAIN + ["-colors", "200"] + png_type(3, 8), (8, 3, 0), False),
    "palette8-trns": (ALPHA + ["-colors", "16", "PNG8:"], (8, 3, 0), True),
    "rgb8": (PLAIN + png_type(2, 8), (8, 2, 0), False),
    "rgb16": (PLAIN + png_type(2, 16), (16, 2, 0), False),
    "rgb16-interlaced": (PLAIN + ["-interlace", "PNG"] + png_type(2, 16), (16, 2, 1), False),
    "rgb16-trns": (ALPHA + BINARY_ALPHA + ["-define", "png:color-type=2"], (16, 2, 0), True),
    "rgba8": (ALPHA + png_type(6, 8), (8, 6, 0), False),
    "rgba16": (ALPHA + png_type(6, 16), (16, 6, 0), False),
    "rgba8-interlaced": (ALPHA + ["-interlace", "PNG"] + png_type(6, 8), (8, 6, 1), False),
    "photo-rgb8": (PHOTO + png_type(2, 8), (8, 2, 0), False),
    "photo-gray-alpha8": (PHOTO + ["-colorspace", "gray", "-alpha", "set", "-channel", "A", "-fx",
                                   "i/w", "+channel"] + png_type(4, 8), (8, 4, 0), False),
    "photo-rgba16": (PHOTO + ["-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel"] +
                     png_type(6, 16), (16, 6, 0), False),
}
OPTIONS = ["-a", "-h", "-b", "-n", "-l"]


def check_eps(label, eps, width, height, binary):
    """The header comments and the data lines of a written EPS."""
    data = read(eps)
    lines = data.split(b"\n")
    if lines[0] != b"%!PS-Adobe-3.0 EPSF-3.0":
        fail(f"{label}: first line {lines[0][:40]!r}")
    if f"%%BoundingBox: 0 0 {width} {height}".encode() not in lines:
        fail(f"{label}: no BoundingBox 0 0 {width} {height}")
    if (b"%%DocumentData: Binary" in lines) != binary:
        fail(f"{label}: DocumentData " + ("not " if binary else "") + "Binary")
    if not binary:
        start = data.index(b"QORImage\n", data.index(b"%%Page: 1 1")) + len(b"QORImage\n")
        end = data.index(b"\n%%EndQORImage", start)
        long = [line for line in data[start:end].split(b"\n") if len(line) > 70]
        if long:
            fail(f"{label}: a data line of {len(long[0])} columns")


def image_matrix():
    """Every kind of PNG through every encoding and compression, by Ghostscript and psrender."""
    pngs = dict(KINDS)
    pngtest = "/usr/share/doc/libpng-dev/examples/pngtest.png"
    if os.path.exists(pngtest):
        shutil.copy(pngtest, path("pngtest.png"))
    for name, (arguments, (depth, color, interlace), transparent) in pngs.items():
        convert(arguments, name + ".png")
        got, has_trns = header(name + ".png")
        if got[2:] != (depth, color, interlace) or has_trns != transparent:
            fail(f"{name}: ImageMagick made {got} tRNS={has_trns}")
    names = list(pngs) + (["pngtest"] if os.path.exists(path("pngtest.png")) else [])
    for name in names:
        (width, height, *_), _ = header(name + ".png")
        expected = rgb(path(name + ".png"), "-background", "white", "-alpha", "remove")
        for option in OPTIONS:
            label = f"{name} {option}"
            eps = f"{name}{option}.eps"
            status, err = run(["-r72", option, path(name + ".png"), path(eps)])
            if status != 0:
                fail(f"{label}: exit {status}: {err}")
                continue
            check_eps(label, eps, width, height, option == "-b")
            if gs_render(path(eps), path("gs.png")):
                fail(f"{label}: Ghostscript failed")
            else:
                worst = worst_difference(expected, rgb(path("gs.png")))
                if worst > 1:
                    fail(f"{label}: Ghostscript's pixels differ by {worst}")
            status, ours = psrender(path(eps), path("ours.png"), width, height)
            if status:
                fail(f"{label}: psrender exit {status}")
            elif worst_difference(expected, ours) > 1:
                fail(f"{label}: psrender's pixels differ by {worst_difference(expected, ours)}")


def run_lengths():
    """Runs of every length up to 300, literal stretches past 128 bytes and pairs, which end and
    start the run-length blocks at each of their limits."""
    row = bytearray()
    for length in range(1, 301):
        row += bytes([length % 256]) * length
    literal = bytes(range(256)) * 2 + bytes(i // 2 % 256 for i in range(300))
    row += literal
    width = 1000
    rows = [row[i:i + width] for i in range(0, len(row) - width, width)][:45]
    with open(path("runs.gray"), "wb") as file:
        file.write(b"".join(rows))
    convert(["-size", f"{width}x{len(rows)}", "-depth", "8", "gray:" + path("runs.gray")] +
            png_type(0, 8), "runs.png")
    expected = rgb(path("runs.png"))
    for option in ["-a", "-h", "-b"]:
        status, err = run([option, "-l", "-r72", path("runs.png"), path("runs.eps")])
        if status != 0 or gs_render(path("runs.eps"), path("gs.png")):
            fail(f"runs {option}: exit {status} {err}")
        elif worst_difference(expected, rgb(path("gs.png"))) != 0:
            fail(f"runs {option}: Ghostscript's pixels differ")


def encoded_data(eps):
    data = read(eps)
    start = data.index(b"QORImage\n", data.index(b"%%Page: 1 1")) + len(b"QORImage\n")
    return data[start:data.index(b"\n%%EndQORImage", start)]


def small_cases():
    convert(["-size", "2x1", "xc:white"] + png_type(2, 8), "white.png")
    run(["-h", path("white.png"), path("white.eps")])
    if encoded_data("white.eps") != b"FBFF80>":
        fail(f"2x1 white, ASCIIHex: {encoded_data('white.eps')!r}")
    run(["-a", path("white.png"), path("white.eps")])
    data = encoded_data("white.eps")
    if not re.fullmatch(rb"[!-u]{4}~>", data):
        fail(f"2x1 white, ASCII85: {data!r}")

    convert(["-size", "16x16", "gradient:red-blue", "-colors", "16"] + png_type(3, 4), "p16.png")
    run([path("p16.png"), path("p16.eps")])
    text = read("p16.eps").decode(errors="replace")
    if "%%BoundingBox: 0 0 3.84 3.84" not in text or "/ColorSpace [/Indexed /DeviceRGB" not in text:
        fail("16x16 palette at 300 dpi: box or Indexed space")

    # The bits that pad a row of 61 4-bit samples are always the same.
    run(["-b", "-n", path("gray4.png"), path("once.eps")])
    run(["-b", "-n", path("gray4.png"), path("twice.eps")])
    if encoded_data("once.eps") != encoded_data("twice.eps"):
        fail("gray4 -b -n: two runs write different samples")

    convert(["-size", "61x43", "gradient:"] + png_type(0, 8), "g.png")
    run(["-g?", path("g.png"), path("box.eps")])
    if read("box.eps") != b"%%BoundingBox: 0 0 14.64 10.32\n":
        fail(f"-g?: {read('box.eps')!r}")
    status, _ = run(["-g0,0,100,0", path("g.png"), path("g.eps")])
    if status != 0 or b"%%BoundingBox: 0 0 100 70.4918\n" not in read("g.eps"):
        fail("-g0,0,100,0: no BoundingBox 0 0 100 70.4918")
    status, _ = run(["-g0,0,0,50", "-b", "-n", path("g.png"), path("g.eps")])
    text = read("g.eps")
    if b"%%BoundingBox: 0 0 70.9302 50\n" not in text or b"/Filter []\n" not in text:
        fail("-g0,0,0,50 -b -n: box or filters")


def options():
    png = path("g.png")
    status, err = run([])
    marks = [("ASCII85", "(Default)"), ("ASCIIHex", ""), ("BINARY", ""),
             ("runlength", "(Default)"), ("none any", ""), ("DCT", "[Not Available]")]
    lines = err.split("\n")
    for word, mark in marks:
        line = next((line for line in lines if word in line), "")
        if not line.rstrip().endswith(mark) or (not mark and "Default" in line):
            fail(f"usage: {word} line {line!r}")
    if status != 1 or "300 dpi" not in err or "`qorimage.pro'" not in err:
        fail(f"usage: exit {status}")

    status, _ = run(["-s1", png, path("s1.eps")])
    text = read("s1.eps")
    if b"%%LanguageLevel: 1\n" not in text or b"/Filter [/ASCIIHexDecode/RunLengthDecode]" not in text:
        fail("-s1: level or filters")
    env = dict(os.environ, PSLevel="1")
    run([png, path("env.eps")], env=env)
    if b"%%LanguageLevel: 1\n" not in read("env.eps"):
        fail("PSLevel=1: level")
    status, err = run(["-d", png, path("d.eps")])
    if status != 0 or "Compression method `-d' isn't available." not in err or \
            b"/RunLengthDecode]" not in read("d.eps"):
        fail(f"-d: exit {status}, {err!r}")
    status, _ = run(["-p", png, path("p.eps")])
    if status != 0 or b"%%BeginProlog" in read("p.eps"):
        fail("-p: a preamble was copied")
    # A preamble that is found but can't be read: the message, and the image all the same.
    status, err = run(["-p" + work, png, path("p.eps")])
    if status != 0 or f"ERROR: Can't open prolog: `{work}'" not in err or \
            f"%%BeginProlog {work}\n%%EndProlog\n".encode() not in read("p.eps"):
        fail(f"-p with a folder: exit {status}, {err!r}")

    # name: arguments, exit code, a text of standard error, a text of the output
    refused = {
        "unknown option": (["-q", png, path("x.eps")], 1, "RASTELLE: Unknown option: '-q'", None),
        "short geometry": (["-g1,2,3", png, path("x.eps")], 1,
                           "RASTELLE: Illegal geometry: `-g1,2,3'", None),
        "negative resolution": (["-r-5", png, path("x.eps")], 1,
                                "RASTELLE: bad resolution value -5.000000 !", None),
        "long option": (["-g" + "1," * 63, png, path("x.eps")], 1, "127 characters", None),
        "no input": (["-b"], 1, "RASTELLE: Missing input file name.", None),
        "output folder missing": ([png, path("none/x.eps")], 2,
                                  "RASTELLE: cannot open output file", None),
        "missing preamble": (["-pnothing.pro", png, path("x.eps")], 1,
                             "Can't find preambole: `nothing.pro'",
                             b"%%Error: Can't find preambole: `nothing.pro'\n"),
        "missing image": ([path("absent.png"), path("x.eps")], 1, "Can't find image",
                          b"%%Error: Can't find image\n"),
        "folder as image": ([work, path("x.eps")], 1, "Can't open image file",
                            b"%%Error: Can't open image file\n"),
        "text file": ([os.path.abspath(__file__), path("x.eps")], 1, "Bad PNG File",
                      b"%%Error: Bad PNG File\n"),
        "PNG cut at 300 bytes": ([path("cut.png"), path("x.eps")], 1, "Bad PNG File",
                                 b"%%Error: Bad PNG File\n"),
        "image data's CRC damaged": ([path("crc.png"), path("x.eps")], 1, "Bad PNG File",
                                     b"%%Error: Bad PNG File\n"),
        "image data a row short": ([path("short.png"), path("x.eps")], 1, "Bad PNG File",
                                   b"%%Error: Bad PNG File\n"),
        "filter 5": ([path("filter5.png"), path("x.eps")], 1, "Bad PNG File",
                     b"%%Error: Bad PNG File\n"),
        "900000 by 900000 pixels": ([path("huge.png"), path("x.eps")], 1, "Out of Memory",
                                    b"%%Error: Out of Memory\n"),
    }
    with open(path("cut.png"), "wb") as file:
        file.write(read("rgb8.png")[:300])
    # The header of rgb8.png made to declare 900000 by 900000 pixels, its CRC mended.
    png = bytearray(read("rgb8.png"))
    png[16:24] = struct.pack(">II", 900000, 900000)
    png[29:33] = struct.pack(">I", zlib.crc32(bytes(png[12:29])))
    with open(path("huge.png"), "wb") as file:
        file.write(png)
    damaged_image_data("photo-rgb8.png")
    for label, (arguments, code, message, output) in refused.items():
        if os.path.exists(path("x.eps")):
            os.remove(path("x.eps"))
        status, err = run(arguments)
        if status != code or message not in err:
            fail(f"{label}: exit {status}, {err!r}")
        if output is not None and output not in read("x.eps"):
            fail(f"{label}: the EPS lacks {output!r}")
    # The error EPS draws in Ghostscript.
    run(["-g0,0,200,100", path("absent.png"), path("x.eps")])
    if gs_render(path("x.eps"), path("gs.png")):
        fail("the error EPS fails in Ghostscript")


def damaged_image_data(name):
    """The PNG with its image data's CRC damaged, then with whole chunks of image data that
    decode to a row less, then to a row whose filter is 5."""
    data = read(name)
    width, height = struct.unpack(">II", data[16:24])
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.append((kind, data[at + 8:at + 8 + length]))
        at += 12 + length

    def write(target, chunk_list, damage_crc=False):
        out = data[:8]
        for kind, body in chunk_list:
            crc = zlib.crc32(kind + body) ^ (1 if damage_crc and kind == b"IDAT" else 0)
            out += struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)
        with open(path(target), "wb") as file:
            file.write(out)

    write("crc.png", chunks, damage_crc=True)
    rows = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    others = [chunk for chunk in chunks if chunk[0] not in (b"IDAT", b"IEND")]
    row = len(rows) // height
    write("short.png", others + [(b"IDAT", zlib.compress(rows[:-row])), (b"IEND", b"")])
    bad = rows[:row * (height // 2)] + b"\5" + rows[row * (height // 2) + 1:]
    write("filter5.png", others + [(b"IDAT", zlib.compress(bad)), (b"IEND", b"")])


def variables():
    """Options from the program's settings: -e's default variable and a named one, quoted
    tokens, and a token too long."""
    appdata = path("appdata")
    os.makedirs(os.path.join(appdata, "Tarnel TeX"), exist_ok=True)
    with open(os.path.join(appdata, "Tarnel TeX", "texmf.ini"), "w") as file:
        file.write("[RASTELLE]\nZOLT_Defaults=-b -n\nBoxed='-g0,0,100,0' \"-h\"\n"
                   "TooLong=-g" + "1," * 63 + "\n")
    env = dict(os.environ, APPDATA=appdata,
               TARNEL_SHM_PREFIX=os.environ.get("TARNEL_SHM_PREFIX", "rastelle") + "-variables")
    png = path("g.png")
    status, _ = run(["-e", png, path("e.eps")], env=env)
    text = read("e.eps")
    if status != 0 or b"%%DocumentData: Binary" not in text or b"/Filter []\n" not in text:
        fail(f"-e with ZOLT_Defaults=-b -n: exit {status}")
    status, _ = run(["-eBoxed", png, path("e.eps")], env=env)
    text = read("e.eps")
    if status != 0 or b"0 0 100 70.4918" not in text or b"/Filter [/ASCIIHexDecode" not in text:
        fail(f"-eBoxed: exit {status}")
    status, err = run(["-eTooLong", png, path("e.eps")], env=env)
    if status != 1 or "127 characters" not in err:
        fail(f"-eTooLong: exit {status}")


def hostile_name():
    """A file's name with line breaks and code in it stays in the title comment, of the image's
    EPS and of the error EPS of a damaged file: Ghostscript without SAFER runs none of it."""
    marker = path("marker")
    name = "odd\r(" + os.path.basename(marker) + ") (w) file closefile\n%.png"
    convert(SIZE + ["xc:red"], name)
    with open(path("damaged.png"), "wb") as file:
        file.write(read(name)[:40])
    shutil.copy(path("damaged.png"), path(name + ".damaged.png"))
    for png in (name, name + ".damaged.png"):
        run([path(png), path("named.eps")])
        title = b"%%Title: " + path(png).replace("\r", "?").replace("\n", "?").encode()
        if title + b"\n" not in read("named.eps"):
            fail(f"the title of {png!r} is not one comment line")
        subprocess.run(["gs", "-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage",
                        path("named.eps")], capture_output=True, cwd=work)
        if os.path.exists(marker):
            fail(f"Ghostscript ran the code in the name {png!r}")
            os.remove(marker)


try:
    hostile_name()
    image_matrix()
    run_lengths()
    small_cases()
    options()
    variables()
finally:
    shutil.rmtree(work, ignore_errors=True)
if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("all checks passed")
