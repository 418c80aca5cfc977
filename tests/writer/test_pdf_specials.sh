#!/bin/sh
# dvipdfmx's own specials (pdf: and x:) against dvipdfmx: TeX Live's dvipdfm sample (colours, a
# rotated word, a JPEG photograph, Ghostscript's PDF figures, hyperref's bordered links and
# outline), a page of graphicx's dvipdfmx driver (scaled, rotated and resized boxes, JPEG
# pictures sized and turned, links, pdf:bcolor and pdf:ecolor) and pages of pictures (PDF: mwe's from the TeX trees,
# twice, the sample's figures packed by qpdf into object streams, a page of two, a broken
# file; PNG: mwe's grey one, ImageMagick's RGB rose turned, RGBA and palette ones with
# transparency on black), exported as PDF that pdftoppm draws at 144 dpi as it draws
# dvipdfmx's, with the JPEG data passed on as it is, each PDF picture's fonts copied once, the
# PNG alpha as soft masks and the sample's outline as dvipdfmx's; the PNG page exported as SVG
# draws so in rsvg-convert; dvi-render draws the page of boxes as pdftoppm draws it without
# the links' borders, and names the PDF figures it can't draw.
# usage: test_pdf_specials.sh DVI-EXPORT DVI-RENDER PNGDIFF TEXDIR WORKDIR
set -u
export=$(realpath "$1") render=$(realpath "$2") pngdiff=$(realpath "$3") texdir=$4 work=$5
for tool in latex dvipdfmx qpdf pdftoppm pdfimages pdffonts rsvg-convert convert kpsewhich python3; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
sample=$(kpsewhich -var-value TEXMFDIST)/doc/dvipdfm
[ -f "$sample/sample.tex" ] || sample=/usr/share/doc/texlive-doc/dvipdfm
[ -f "$sample/sample.tex" ] || { echo "FAILED: no dvipdfm/sample.tex"; exit 1; }
rm -rf "$work" && mkdir -p "$work/sample" && cp "$texdir/pdf-specials.tex" "$work/" &&
    cp "$sample"/* "$work/sample/" || exit 1
cd "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
# NAME.dvi exported and drawn by dvipdfmx: qpdf finds the export sound and pdftoppm draws pages
# FIRST to LAST alike
compare() { # NAME FIRST LAST
    "$export" $1.dvi $1.pdf 2>$1-export.log || { fail "dvi-export $1"; return; }
    dvipdfmx -q -o $1-ref.pdf $1.dvi 2>/dev/null || { fail "dvipdfmx $1"; return; }
    qpdf --check $1.pdf >/dev/null || fail "qpdf --check $1.pdf"
    pdftoppm -r 144 -png -f $2 -l $3 $1-ref.pdf ref-$1
    pdftoppm -r 144 -png -f $2 -l $3 $1.pdf ours-$1
    for ref in ref-$1-*.png; do
        "$pngdiff" "$ref" "ours-${ref#ref-}" --tolerance 128 --fraction 0.01 ||
            fail "$1: page $ref"
    done
}
(cd sample && for run in 1 2; do latex -interaction=batchmode sample.tex >/dev/null; done)
[ -f sample/sample.dvi ] && cd sample && compare sample 1 3 && cd .. || fail "latex sample"
pdfimages -list -f 2 -l 2 sample/sample.pdf | grep -q ' jpeg ' || fail "the photograph is no JPEG"
"$render" -r 144 sample/sample.dvi 3 sample-3.png 2>sample-render.log || fail "dvi-render sample"
for figure in transistor.pdf something.pdf; do
    grep -q "ERROR: a PDF file is not drawn on the page: $figure" sample-render.log ||
        fail "no message for $figure"
done
# hyperref's pdf:outline items: the same outline as dvipdfmx's, item by item
outline() {
    qpdf --json --json-key=outlines "$1" | python3 -c '
import json, sys
def tree(items):
    return [(i["title"], i["destpageposfrom1"], tree(i["kids"])) for i in items]
print(tree(json.load(sys.stdin)["outlines"]))'
}
[ "$(outline sample/sample.pdf)" = "$(outline sample/sample-ref.pdf)" ] &&
    [ "$(outline sample/sample.pdf)" != "[]" ] || fail "the outline: $(outline sample/sample.pdf)"
convert rose: rose.jpg || fail "convert rose:"
for run in 1 2; do latex -interaction=batchmode pdf-specials.tex >/dev/null; done
[ -f pdf-specials.dvi ] && compare pdf-specials 1 1 || fail "latex pdf-specials"
"$render" -r 144 pdf-specials.dvi 1 render.png || fail "dvi-render pdf-specials"
pdftoppm -r 144 -png -hide-annotations -singlefile pdf-specials-ref.pdf ref-render
"$pngdiff" ref-render.png render.png --tolerance 128 --fraction 0.01 || fail "dvi-render's page"
# PDF pictures: a PDF of two pages and a packed copy of it; then the last picture cut short
qpdf --empty --pages sample/transistor.pdf sample/something.pdf -- two.pdf &&
    qpdf --object-streams=generate two.pdf two-packed.pdf &&
    qpdf --object-streams=generate sample/transistor.pdf packed.pdf || fail "qpdf"
convert rose: rose.png && convert -size 80x60 xc:none -fill red -draw 'circle 40 30 40 5' \
    -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 0 0 40 30' -depth 8 PNG32:alpha.png &&
    convert -size 40x40 xc:none -fill yellow -draw 'circle 20 20 20 4' PNG8:palette.png ||
    fail "convert PNG pictures"
cp packed.pdf broken.pdf && cp "$texdir/pdf-pictures.tex" . &&
    latex -interaction=batchmode pdf-pictures.tex >/dev/null
[ -f pdf-pictures.dvi ] && compare pdf-pictures 1 2 || fail "latex pdf-pictures"
[ "$(pdffonts pdf-pictures.pdf | grep -c LMSans17)" = 1 ] || fail "mwe's picture copied twice"
[ "$(pdfimages -list -f 2 -l 2 pdf-pictures.pdf | grep -c ' smask ')" = 2 ] ||
    fail "PNG alpha as soft masks: $(pdfimages -list -f 2 -l 2 pdf-pictures.pdf)"
"$export" -r 2:2 --physical pdf-pictures.dvi pictures.svg 2>svg-export.log &&
    rsvg-convert -z 2 pictures.svg -o svg-2.png || fail "SVG of the PNG pictures"
"$pngdiff" ref-pdf-pictures-2.png svg-2.png --tolerance 128 --fraction 0.01 ||
    fail "the PNG pictures in SVG"
head -c 1500 two.pdf >broken.pdf
"$export" pdf-pictures.dvi cut.pdf 2>cut.log || fail "dvi-export with a broken picture"
grep -q "ERROR: a picture can't be drawn: .*broken.pdf" cut.log ||
    fail "no message for broken.pdf: $(cat cut.log)"
qpdf --check cut.pdf >/dev/null || fail "qpdf --check cut.pdf"
exit $failed
