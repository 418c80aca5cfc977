#!/bin/sh
# Makes a DVI from a small TeX file with TeX Live's tex or latex (latex when it has a
# \documentclass), draws every page with one dvi-render and with dvipng (or dvips and
# Ghostscript) at 144 dpi on a Letter page with TeX's origin one inch in, and compares them
# with pngdiff's text tolerance. A page whose PostScript used an undefined name fails.
# PAGE.tex is a path, or the name of a file of TeX Live's that kpsewhich finds. A PAGE.sh
# beside it makes the page's other inputs in the work folder first (exit 77: a tool is missing).
# usage: compare_dvi.sh DVI-RENDER PNGDIFF PAGE.tex WORKDIR [dvips]
set -u
render=$1 pngdiff=$2 source=$3 work=$4 oracle=${5:-dvipng}
tools="tex latex kpsewhich dvipng"
[ "$oracle" = dvips ] && tools="tex latex kpsewhich dvips gs"
for tool in $tools; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
[ -f "$source" ] || source=$(kpsewhich "$source") || { echo "FAILED: no $3"; exit 1; }
name=$(basename "$source" .tex)
rm -rf "$work" && mkdir -p "$work" && cp "$source" "$work/" || exit 1
cd "$work" || exit 1
setup=${source%.tex}.sh
if [ -f "$setup" ]; then
    sh "$setup"
    status=$?
    if [ $status = 77 ] && [ -n "${CI:-}" ]; then echo "FAILED: $setup lacks a tool"; exit 1; fi
    [ $status = 0 ] || exit $status
fi
engine=tex
grep -q '\\documentclass' "$name.tex" && engine=latex
$engine -interaction=batchmode "$name.tex" >/dev/null 2>&1
[ -f "$name.dvi" ] || { echo "FAILED: $engine made no DVI"; exit 1; }
if [ "$oracle" = dvips ]; then
    dvips -q -o "$name.ps" "$name.dvi" && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 \
        -dGraphicsAlphaBits=4 -dTextAlphaBits=4 -dUseFastColor -sPAPERSIZE=letter \
        -sOutputFile="ref-%d.png" "$name.ps" >/dev/null || { echo "FAILED: dvips and gs"; exit 1; }
else
    dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -o "ref-%d.png" "$name.dvi" >/dev/null 2>&1 ||
        { echo "FAILED: dvipng"; exit 1; }
fi
pages=$(ls ref-*.png | wc -l)
# Every page in one process, as the fonts and the glyph cache serve one page after another.
"$render" -r 144 "$name.dvi" all ours.png 2>render.log ||
    { echo "FAILED: dvi-render"; cat render.log; exit 1; }
[ "$pages" = 1 ] && mv ours.png ours-1.png
failed=0
if grep -q 'Error: undefined' render.log; then
    echo "FAILED: a page used an undefined name"; grep 'Error: undefined' render.log; failed=1
fi
for n in $(seq 1 "$pages"); do
    "$pngdiff" "ref-$n.png" "ours-$n.png" --tolerance 128 --diff "diff-$n.png" || failed=1
done
exit $failed
