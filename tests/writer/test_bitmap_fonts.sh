#!/bin/sh
# A LaTeX document in T1 fonts, which TeX Live has only as METAFONT sources (so PK glyphs made
# by mktexpk), exported by dvi-export: every font is a Type 3 font, the text reads as its
# source with its ligatures and accents, pdftoppm and Ghostscript draw the PDF as they draw
# dvipdfmx's PDF and dvips's PostScript, and the PostScript output draws as dvips's. As SVG,
# each glyph is a path in the definitions, placed in its colour by use elements, and
# rsvg-convert draws the page as dvipng does.
# usage: test_bitmap_fonts.sh DVI-EXPORT PNGDIFF TEXDIR WORKDIR
set -u
export=$(realpath "$1") pngdiff=$(realpath "$2") texdir=$3 work=$4
for tool in latex dvipdfmx dvips dvipng gs qpdf pdftoppm pdftotext pdffonts xmllint rsvg-convert; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" && cp "$texdir/bitmap.tex" "$work/" || exit 1
cd "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
gsdraw() { # FILE PREFIX
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dGraphicsAlphaBits=4 \
       -dTextAlphaBits=4 -sPAPERSIZE=letter -sOutputFile="$2-%d.png" "$1" >"$2.txt" 2>&1
    ! grep -q Error "$2.txt" || { cat "$2.txt"; return 1; }
}
latex -interaction=batchmode bitmap.tex >/dev/null && dvips -q bitmap.dvi -o dvips.ps &&
    dvipdfmx -q -o ref.pdf bitmap.dvi 2>/dev/null || { echo "FAILED: latex"; exit 1; }
"$export" bitmap.dvi bitmap.pdf || { echo "FAILED: dvi-export"; exit 1; }
"$export" bitmap.dvi bitmap.ps || fail "dvi-export to PostScript"
qpdf --check bitmap.pdf >qpdf.txt 2>&1 || { cat qpdf.txt; fail "qpdf --check"; }
pdffonts bitmap.pdf | tail -n +3 >fonts.txt
[ -s fonts.txt ] && ! grep -v ' Type 3 .* yes ' fonts.txt || fail "a font that is no Type 3 font"
pdftotext bitmap.pdf - | tr -s ' \n' '  ' >ours.txt
for words in "1 Bitmap fonts" "The quick brown fox jumps over the lazy dog." \
             "Office affinity, “quotes” — and italic text with bold words: über, Straße, café." \
             "tiny Huge"; do
    grep -qF "$words" ours.txt || { cat ours.txt; fail "no \"$words\""; }
done
pdftoppm -r 144 -png ref.pdf ref 2>/dev/null
pdftoppm -r 144 -png bitmap.pdf ours 2>pdftoppm.txt
[ -s pdftoppm.txt ] && { cat pdftoppm.txt; fail "pdftoppm says"; }
"$pngdiff" ref-1.png ours-1.png --tolerance 128 --fraction 0.01 --diff diff-poppler.png ||
    fail "pdftoppm's drawings of dvipdfmx's PDF and ours"
gsdraw dvips.ps dvips && gsdraw bitmap.pdf gspdf && gsdraw bitmap.ps gsps || fail "gs"
"$pngdiff" dvips-1.png gspdf-1.png --tolerance 128 --fraction 0.01 --diff diff-gs.png ||
    fail "Ghostscript's drawings of dvips's PostScript and our PDF"
"$pngdiff" dvips-1.png gsps-1.png --tolerance 128 --fraction 0.01 --diff diff-ps.png ||
    fail "Ghostscript's drawings of dvips's PostScript and ours"

"$export" bitmap.dvi bitmap.svg || fail "dvi-export to SVG"
xmllint --noout bitmap.svg || fail "bitmap.svg is not well-formed"
grep -q '<image' bitmap.svg && fail "bitmap.svg draws glyphs as images"
uses=$(grep -c '<use xlink:href="#Bits' bitmap.svg) paths=$(grep -c '<path id="Bits' bitmap.svg)
[ "$uses" -gt "$paths" ] && [ "$paths" -gt 20 ] || fail "$paths glyph paths for $uses uses"
grep -q '<use xlink:href="#Bits[0-9]*" fill="#FF0000"' bitmap.svg || fail "no red glyph"
dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -o dvipng-1.png bitmap.dvi >/dev/null
rsvg-convert -z 2 -b white bitmap.svg -o rsvg-1.png || fail "rsvg-convert"
"$pngdiff" dvipng-1.png rsvg-1.png --tolerance 128 --fraction 0.01 --diff diff-svg.png ||
    fail "rsvg-convert's drawing of the SVG page and dvipng's"
exit $failed
