#!/bin/sh
# dvipdfmx's raw PDF content (pdf:code, pdf:literal, pdf:content, pdf:bcontent and pdf:econtent)
# against dvipdfmx: a TikZ picture of pgf's dvipdfmx driver (paths over several specials, fills
# and strokes in colour, dashes, a clipped scope, arrows, a rotated node and a coloured one), a
# page of the specials written by hand (about the special's point, from the DVI origin, text in
# a block turned by code), a page of broken and hostile content (q never closed, too many Q,
# procedures, file operators, an operator without its operands, a string cut off), its sound
# part alone and a page after it; pgf's shadings (forms of pdf:bxobj, pdf:put @resources and
# pdf:exobj that pdf:uxobj draws), on a page that makes them and one after it that uses them
# again; pgf's patterns (named streams in named dictionaries of the resources: pdf:obj,
# pdf:stream, pdf:put @name), uncoloured ones in the colour they are used with, on a page that
# makes them and one that uses them again; pgf's opacities (named ExtGStates), which the PDF
# export writes as ExtGStates and the SVG export as opacities; a form of a TikZ picture with
# DVI text and a colour special in it, placed twice on its page and once on the next. dvi-render, PDF export drawn by
# pdftoppm, SVG export drawn by rsvg-convert and PostScript export drawn by Ghostscript all draw
# the pages as pdftoppm draws dvipdfmx's at 144 dpi, the hostile one as its sound part
# (dvipdfmx's Q end its own page state), but that dvi-render and the PostScript export paint
# opacities opaque; what was left out of the hostile page is named, and so is what is wrong with
# named objects gone wrong (one that holds itself, puts that can't be made, a pattern running a
# file operator, more objects than a document keeps).
# usage: test_pdf_content.sh DVI-EXPORT DVI-RENDER PNGDIFF TEXDIR WORKDIR
set -u
export=$(realpath "$1") render=$(realpath "$2") pngdiff=$(realpath "$3") texdir=$4 work=$5
for tool in latex dvipdfmx qpdf pdftoppm rsvg-convert gs; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" &&
    cp "$texdir/pdf-content.tex" "$texdir/pdf-forms.tex" "$texdir/pdf-patterns.tex" \
        "$texdir/pdf-opacity.tex" "$texdir/pdf-formtext.tex" "$texdir/pdf-objects.tex" \
        "$work/" && cd "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
same() { # REF OURS WHAT
    "$pngdiff" "$1" "$2" --tolerance 128 --fraction 0.01 --diff "diff-$2" || fail "$3"
}
# NAME.tex's pages 1 to LAST in every output against dvipdfmx's; dvi-render draws each page
# alone, so that forms of earlier pages are looked for there. With "transparent" only the PDF
# and SVG exports are compared: dvi-render and PostScript paint opaque.
compare() { # NAME LAST [transparent]
    latex -interaction=batchmode $1.tex >/dev/null
    [ -f $1.dvi ] || { fail "latex $1"; return; }
    dvipdfmx -q -o $1-ref.pdf $1.dvi 2>/dev/null || fail "dvipdfmx $1"
    pdftoppm -r 144 -png $1-ref.pdf ref-$1
    "$export" $1.dvi $1.pdf 2>$1-export.log || fail "dvi-export $1 to PDF"
    qpdf --check $1.pdf >/dev/null || fail "qpdf --check $1.pdf"
    pdftoppm -r 144 -png $1.pdf pdf-$1
    "$export" $1.dvi $1.ps 2>/dev/null || fail "dvi-export $1 to PostScript"
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -sOutputFile=ps-$1-%d.png $1.ps ||
        fail "gs $1.ps"
    [ $1 = pdf-content ] && cp ref-$1-4.png ref-$1-3.png # the hostile page as its sound part
    page=1
    while [ $page -le $2 ]; do
        same ref-$1-$page.png pdf-$1-$page.png "$1: PDF export, page $page"
        "$render" -r 144 $1.dvi $page render-$1-$page.png 2>render-$1-$page.log ||
            fail "dvi-render $1 page $page"
        if [ "${3:-}" != transparent ]; then
            same ref-$1-$page.png ps-$1-$page.png "$1: PostScript export, page $page"
            same ref-$1-$page.png render-$1-$page.png "$1: dvi-render, page $page"
        fi
        "$export" -r $page:$page --physical $1.dvi $1-$page.svg 2>/dev/null &&
            rsvg-convert -z 2 -b white $1-$page.svg -o svg-$1-$page.png ||
            fail "SVG of $1 page $page"
        # rsvg-convert draws a thin line across two rows where pdftoppm puts it on one
        "$pngdiff" ref-$1-$page.png svg-$1-$page.png --tolerance 128 --fraction 0.05 \
            --diff diff-svg-$1-$page.png || fail "$1: SVG export, page $page"
        page=$((page + 1))
    done
}
compare pdf-content 5
compare pdf-forms 2
compare pdf-patterns 2
compare pdf-opacity 1 transparent
compare pdf-formtext 2
tex -interaction=batchmode pdf-objects.tex >/dev/null
"$render" pdf-objects.dvi 1 objects.png 2>objects.log || fail "dvi-render pdf-objects"
for message in "WARNING: pdf:put to an object that is not made: put @nothing" \
    "WARNING: pdf:put of a value that its object can't take: put @self [ 1 2 ]" \
    "WARNING: Operators that are not PDF's are left out: deletefile" \
    "WARNING: a PDF object that is not made is null: @missing" \
    "ERROR: too many named PDF objects; those from this one are left out: @many"; do
    grep -qF "$message" objects.log || fail "not named: $message"
done
[ "$(grep -c "too many named" objects.log)" = 1 ] || fail "too many objects named more than once"
log=render-pdf-content-3.log
grep -q "WARNING: Operators that are not PDF's are left out: {...} exec deletefile" $log ||
    fail "the hostile operators are not named: $(cat $log)"
grep -q "WARNING: Operators without their operands are left out: cm" $log ||
    fail "cm without its operands is not named"
grep -q "ERROR: raw PDF content can't be read to its end" $log ||
    fail "the cut string is not named"
exit $failed
