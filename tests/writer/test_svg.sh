#!/bin/sh
# SVG output as readers see it. pswrite: every page file of the line-art and shading fixtures
# is well-formed XML (xmllint) and rsvg-convert's drawing at 144 dpi matches Ghostscript's
# drawing of the source; image pages are well-formed with PNG side files, the JPEG's equal to
# the decoded JPEG; the marks page has the frames' animation and the mark's circle.
# dvi-export of a two-page LaTeX document: the glyphs as paths placed by use elements, drawn by
# rsvg-convert as dvipng draws the page, and TeX Live's small2e and testfont's font table as
# dvipng draws them; with SVG fonts asked for, the letters of the text
# elements those pdftotext finds on dvipdfmx's pages, the fonts' glyphs as SVG fonts; both ways
# the page files well-formed, the page links both ways, the web link's address kept, the svg:
# special's circle at numbers; to .html also an index that xmllint --html reads and that links
# both pages.
# usage: test_svg.sh PSWRITE DVI-EXPORT PNGDIFF SRCDIR WORKDIR
set -u
pswrite=$(realpath "$1") export=$(realpath "$2") pngdiff=$(realpath "$3") src=$(realpath "$4")
work=$5
for tool in gs xmllint rsvg-convert tex latex kpsewhich dvipdfmx dvipng pdftotext pdfimages convert file python3; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
pages=$src/tests/render/pages
for page in $pages/arcs.ps $pages/clip.ps $pages/clipsave.ps $pages/curves.ps \
            $pages/dashes.ps $pages/fillrules.ps $pages/joins.ps $pages/miterlimit.ps \
            $pages/multipage.ps $pages/scaledpen.ps $pages/shade_axial.ps $pages/shade_clip.ps \
            $pages/shade_radial.ps $pages/shade_mesh.ps $src/tests/writer/pages/svg_clips.ps; do
    name=$(basename "$page" .ps)
    "$pswrite" "$page" $name.svg || { fail "pswrite $name"; continue; }
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dGraphicsAlphaBits=4 \
       -dTextAlphaBits=4 -sOutputFile=gs-$name-%d.png "$page" || { fail "gs $name"; continue; }
    n=1
    for file in $name.svg $(ls ${name}_p*.svg 2>/dev/null | sort -t p -k 2 -n); do
        xmllint --noout $file || fail "$file is not well-formed"
        rsvg-convert -z 2 -b white $file -o rsvg-$name-$n.png || fail "rsvg-convert $file"
        "$pngdiff" gs-$name-$n.png rsvg-$name-$n.png --tolerance 96 --fraction 0.02 \
            --diff diff-$name-$n.png || fail "$file against gs"
        n=$((n + 1))
    done
    [ $n = $(( $(ls gs-$name-*.png | wc -l) + 1 )) ] || fail "$name: page count"
done
# Image pages: well-formed, their side files PNG; the JPEG's side file is the decoded JPEG
# (as ImageMagick decodes the JPEG data that the PDF export passes through unchanged).
for name in image_color image_colorkey image_gray image_indexed image_mask eps3_rose_jpeg \
            eps3_rose_fax; do
    "$pswrite" $pages/$name.ps $name.svg || { fail "pswrite $name"; continue; }
    xmllint --noout $name.svg || fail "$name.svg is not well-formed"
    for side in $(sed -n 's/.*<image xlink:href="\([^"]*\)".*/\1/p' $name.svg); do
        file $side | grep -q 'PNG image data' || fail "$name: $side is no PNG"
    done
done
"$pswrite" $pages/eps3_rose_jpeg.ps rose.pdf && pdfimages -j rose.pdf rose &&
    convert rose-000.jpg rose-ref.png || fail "the JPEG of the rose"
"$pngdiff" rose-ref.png eps3_rose_jpeg_x1.png --tolerance 24 --fraction 0 ||
    fail "the JPEG's side file is not the decoded JPEG"
"$pswrite" $src/tests/writer/pages/svg_marks.ps marks.svg || fail "pswrite svg_marks"
xmllint --noout marks.svg || fail "marks.svg is not well-formed"
[ "$(grep -c '<animate ' marks.svg)" = 1 ] || fail "not one animate element"
grep -q 'values="#Fr1;#Fr2"' marks.svg || fail "the frames' values"
grep -q '<circle [^>]*fill="orange"' marks.svg || fail "the mark's circle"

# A LaTeX document with links and an svg: special
cp "$src/tests/writer/tex/svg.tex" doc.tex
for run in 1 2; do latex -interaction=batchmode doc.tex >/dev/null; done
dvipdfmx -q -o doc-ref.pdf doc.dvi 2>/dev/null || fail "dvipdfmx"
# By default glyphs are paths, drawn by rsvg-convert as dvipng draws the page (the second: the
# first has the svg: special's circle)
"$export" --svg-specials doc.dvi glyphs.svg || fail "dvi-export glyphs.svg"
grep -q '<use xlink:href="#gCMR10-400n-O" ' glyphs.svg && grep -q '<path id="gCMR10-400n-O" ' glyphs.svg ||
    fail "glyphs.svg places no path of CMR10's O"
grep -q '<text\|<font' glyphs.svg && fail "glyphs.svg has text or font elements"
dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -p 2 -l 2 -o dvipng-2.png doc.dvi >/dev/null
rsvg-convert -z 2 -b white glyphs_p1.svg -o rsvg-glyphs-2.png || fail "rsvg-convert glyphs_p1.svg"
"$pngdiff" dvipng-2.png rsvg-glyphs-2.png --tolerance 128 --fraction 0.01 >/dev/null ||
    fail "glyphs_p1.svg is not drawn as dvipng draws the page"
# TeX Live's small2e: every line on the pixel row dvipng puts it on at 144 dpi
cp "$(kpsewhich small2e.tex)" . && latex -interaction=batchmode small2e.tex >/dev/null
"$export" small2e.dvi small2e.svg || fail "dvi-export small2e.svg"
dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -o dvipng-small2e-%d.png small2e.dvi >/dev/null
rsvg-convert -z 2 -b white small2e.svg -o rsvg-small2e.png || fail "rsvg-convert small2e.svg"
"$pngdiff" dvipng-small2e-1.png rsvg-small2e.png --tolerance 128 --fraction 0.01 >/dev/null ||
    fail "small2e.svg is not drawn as dvipng draws the page"
# TeX Live's testfont: the rules of the font table on the pixel rows and columns dvipng puts them
# on (a 0.4 pt rule straddled two rows at 144 dpi)
printf 'cmr10\n\\table\\bye\n' | tex testfont >/dev/null 2>&1
"$export" testfont.dvi table.svg || fail "dvi-export table.svg"
dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -o dvipng-table.png testfont.dvi >/dev/null
rsvg-convert -z 2 -b white table.svg -o rsvg-table.png || fail "rsvg-convert table.svg"
"$pngdiff" dvipng-table.png rsvg-table.png --tolerance 128 --fraction 0.01 >/dev/null ||
    fail "table.svg is not drawn as dvipng draws the font table"
# With SVG fonts (AllFlags bit 17), text elements
"$export" --svg-specials -f 0x24100 doc.dvi doc.svg || fail "dvi-export doc.svg"
for file in doc.svg doc_p1.svg glyphs.svg glyphs_p1.svg; do
    xmllint --noout $file || fail "$file is not well-formed"
done
# The letters of the text elements, ligatures read as their letters, against pdftotext.
letters() { python3 -c '
import collections, sys, unicodedata
text = sys.stdin.read()
for lig, letters in {"\ufb00": "ff", "\ufb01": "fi", "\ufb02": "fl", "\ufb03": "ffi",
                     "\ufb04": "ffl"}.items():
    text = text.replace(lig, letters)
print("".join(sorted(c for c in text if not c.isspace())))'; }
svgtext() { python3 -c '
import sys, xml.etree.ElementTree as ET
ns = "{http://www.w3.org/2000/svg}"
print("".join("".join(t.itertext()) for t in ET.parse(sys.argv[1]).iter(ns + "text")))' "$1"; }
n=1
for file in doc.svg doc_p1.svg; do
    [ "$(svgtext $file | letters)" = "$(pdftotext -f $n -l $n doc-ref.pdf - | letters)" ] ||
        fail "$file: the letters differ from pdftotext's"
    n=$((n + 1))
done
grep -q '<font-face font-family="CMR10"' doc.svg && grep -q '<glyph unicode="O" ' doc.svg ||
    fail "doc.svg has no SVG font of CMR10 with its glyph O"
grep -q 'xlink:href="doc_p1.svg"' doc.svg || fail "page 1 does not link to doc_p1.svg"
grep -q 'xlink:href="doc.svg"' doc_p1.svg || fail "doc_p1.svg does not link back"
grep -qF 'xlink:href="http://example.org/find?a=1&amp;b=2"' doc_p1.svg || fail "the web link"
grep -Eq '<circle cx="[0-9.]+" cy="[0-9.]+" r="4" fill="red"/>' doc.svg || fail "the special"
"$export" doc.dvi doc.html || fail "dvi-export doc.html"
xmllint --html --noout doc_toc.html || fail "doc_toc.html"
grep -q 'href="doc.svg"' doc_toc.html && grep -q 'href="doc_p1.svg"' doc_toc.html ||
    fail "doc_toc.html does not link both pages"
"$export" doc.dvi doc.svgz || fail "dvi-export doc.svgz"
gzip -dc doc_p1.svgz | xmllint --noout - || fail "doc_p1.svgz"
exit $failed
