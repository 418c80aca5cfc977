#!/bin/sh
# dvipdfmx's raw PDF content (pdf:code, pdf:literal, pdf:content, pdf:bcontent and pdf:econtent)
# against dvipdfmx: a TikZ picture of pgf's dvipdfmx driver (paths over several specials, fills
# and strokes in colour, dashes, a clipped scope, arrows, a rotated node and a coloured one), a
# page of the specials written by hand (about the special's point, from the DVI origin, text in
# a block turned by code), a page of broken and hostile content (q never closed, too many Q,
# procedures, file operators, an operator without its operands, a string cut off), its sound
# part alone and a page after it. dvi-render, PDF export drawn by pdftoppm, SVG export drawn by
# rsvg-convert and PostScript export drawn by Ghostscript all draw the pages as pdftoppm draws
# dvipdfmx's at 144 dpi, the hostile one as its sound part (dvipdfmx's Q end its own page
# state); what was left out of the hostile page is named.
# usage: test_pdf_content.sh DVI-EXPORT DVI-RENDER PNGDIFF TEXDIR WORKDIR
set -u
export=$(realpath "$1") render=$(realpath "$2") pngdiff=$(realpath "$3") texdir=$4 work=$5
for tool in latex dvipdfmx qpdf pdftoppm rsvg-convert gs; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" && cp "$texdir/pdf-content.tex" "$work/" && cd "$work" ||
    exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
same() { # REF OURS WHAT
    "$pngdiff" "$1" "$2" --tolerance 128 --fraction 0.01 --diff "diff-$2" || fail "$3"
}
latex -interaction=batchmode pdf-content.tex >/dev/null
[ -f pdf-content.dvi ] || { echo "FAILED: latex pdf-content"; exit 1; }
dvipdfmx -q -o ref.pdf pdf-content.dvi 2>/dev/null || fail "dvipdfmx"
pdftoppm -r 144 -png ref.pdf ref
"$export" pdf-content.dvi ours.pdf 2>export.log || fail "dvi-export to PDF"
qpdf --check ours.pdf >/dev/null || fail "qpdf --check ours.pdf"
pdftoppm -r 144 -png ours.pdf pdf
"$export" pdf-content.dvi ours.ps 2>/dev/null || fail "dvi-export to PostScript"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -sOutputFile=ps-%d.png ours.ps ||
    fail "gs ours.ps"
cp ref-4.png ref-3.png # the hostile page as its sound part
for page in 1 2 3 4 5; do
    same ref-$page.png pdf-$page.png "PDF export, page $page"
    same ref-$page.png ps-$page.png "PostScript export, page $page"
    "$render" -r 144 pdf-content.dvi $page render-$page.png 2>render-$page.log ||
        fail "dvi-render page $page"
    same ref-$page.png render-$page.png "dvi-render, page $page"
    "$export" -r $page:$page --physical pdf-content.dvi page-$page.svg 2>/dev/null &&
        rsvg-convert -z 2 -b white page-$page.svg -o svg-$page.png || fail "SVG of page $page"
    # rsvg-convert draws a thin line across two rows where pdftoppm puts it on one
    "$pngdiff" ref-$page.png svg-$page.png --tolerance 128 --fraction 0.05 --diff diff-svg-$page.png ||
        fail "SVG export, page $page"
done
grep -q "WARNING: Operators that are not PDF's are left out: {...} exec deletefile" render-3.log ||
    fail "the hostile operators are not named: $(cat render-3.log)"
grep -q "WARNING: Operators without their operands are left out: cm" render-3.log ||
    fail "cm without its operands is not named"
grep -q "ERROR: raw PDF content can't be read to its end" render-3.log ||
    fail "the cut string is not named"
exit $failed
