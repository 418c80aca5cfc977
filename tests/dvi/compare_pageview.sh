#!/bin/sh
# Makes a DVI from a TeX file with TeX Live's tex or latex, opens it in pageview under Xvfb and
# writes every page as the window shows it, at each zoom given (1 and 0.5), and compares them
# with dvipng's renderings at 144 and 72 dpi on a Letter page with TeX's origin one inch in
# (pngdiff's text tolerance). The page frame and its shadow lie outside the page's rectangle.
# usage: compare_pageview.sh PAGEVIEW PNGDIFF PAGE.tex WORKDIR ZOOM...
set -u
pageview=$1 pngdiff=$2 source=$3 work=$4
shift 4
zooms=$*
for tool in tex latex kpsewhich dvipng Xvfb; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
[ -f "$source" ] || source=$(kpsewhich "$source") || { echo "FAILED: no $3"; exit 1; }
name=$(basename "$source" .tex)
rm -rf "$work" && mkdir -p "$work" && cp "$source" "$work/" || exit 1
cd "$work" || exit 1
engine=tex
grep -q '\\documentclass' "$name.tex" && engine=latex
$engine -interaction=batchmode "$name.tex" >/dev/null 2>&1
[ -f "$name.dvi" ] || { echo "FAILED: $engine made no DVI"; exit 1; }
failed=0
for zoom in $zooms; do
    dpi=144 size=1300x1700
    [ $zoom = 0.5 ] && dpi=72 size=700x900
    dvipng -q -D $dpi -T 8.5in,11in -O 1in,1in -o "ref-$zoom-%d.png" "$name.dvi" >/dev/null 2>&1 ||
        { echo "FAILED: dvipng"; exit 1; }
    pages=$(ls ref-$zoom-*.png | wc -l)
    # All commands at once, "wait" first: each runs after the one before it is answered.
    commands=$(echo wait; for n in $(seq 1 "$pages"); do echo "pagesnap $n ours-$zoom-$n.png"; done
               echo "snapshot window-$zoom.png"; echo quit)
    echo "$commands" | /usr/bin/python3 "$(dirname "$0")/../support/private_display.py" \
        1600x1800x24 "$pageview" --size $size \
        --zoom $zoom "$name.dvi" >answers-$zoom.txt 2>pageview-$zoom.log ||
        { echo "FAILED: pageview at zoom $zoom"; tail -5 pageview-$zoom.log; failed=1; continue; }
    if grep -q 'Error: undefined' pageview-$zoom.log; then
        echo "FAILED: a page used an undefined name"; failed=1
    fi
    for n in $(seq 1 "$pages"); do
        box=$(sed -n "$((n + 1))p" answers-$zoom.txt)
        case $box in ok*) ;; *) echo "FAILED: page $n at zoom $zoom: $box"; failed=1; continue ;; esac
        "$pngdiff" "ref-$zoom-$n.png" "ours-$zoom-$n.png" --tolerance 128 \
            --diff "diff-$zoom-$n.png" || { echo "page $n at zoom $zoom"; failed=1; }
    done
done
exit $failed
