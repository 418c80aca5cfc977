#!/bin/sh
# dvipdfmx's own specials (pdf: and x:) against dvipdfmx: TeX Live's dvipdfm sample (colours, a
# rotated word, a JPEG photograph, hyperref's bordered links and outline) and a page of
# graphicx's dvipdfmx driver (scaled, rotated and resized boxes, JPEG pictures sized and
# turned, links), exported as PDF that pdftoppm draws at 144 dpi as it draws dvipdfmx's, with
# the JPEG data passed on as it is and the sample's outline as dvipdfmx's; dvi-render draws the
# page as pdftoppm draws it without the links' borders. The sample's PDF figures are not drawn,
# and an error message names each.
# usage: test_pdf_specials.sh DVI-EXPORT DVI-RENDER PNGDIFF TEXDIR WORKDIR
set -u
export=$(realpath "$1") render=$(realpath "$2") pngdiff=$(realpath "$3") texdir=$4 work=$5
for tool in latex dvipdfmx qpdf pdftoppm pdfimages convert kpsewhich python3; do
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
[ -f sample/sample.dvi ] && cd sample && compare sample 1 2 && cd .. || fail "latex sample"
pdfimages -list -f 2 -l 2 sample/sample.pdf | grep -q ' jpeg ' || fail "the photograph is no JPEG"
for figure in transistor.pdf something.pdf; do
    grep -q "ERROR: a PDF file is not drawn on the page: $figure" sample/sample-export.log ||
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
exit $failed
