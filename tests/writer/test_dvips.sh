#!/bin/sh
# A LaTeX document through latex and dvips (its Type 1 fonts downloaded into the PostScript),
# written by pswrite and checked as compare_pdf.sh checks a page; its text copies. (Its few
# bitmap glyphs are images, which the writer does not write yet.)
# usage: test_dvips.sh PSWRITE PNGDIFF WORKDIR
set -u
pswrite=$1 pngdiff=$2 work=$3
for tool in latex dvips kpsewhich pdftotext; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
tex="$work/tex"
rm -rf "$tex" && mkdir -p "$tex" && cp "$(kpsewhich sample2e.tex)" "$tex/" || exit 1
(cd "$tex" && latex -interaction=batchmode sample2e.tex >/dev/null &&
    dvips -q sample2e.dvi -o sample2e.ps) || { echo "FAILED: latex or dvips"; exit 1; }
"$(dirname "$0")/compare_pdf.sh" "$pswrite" "$pngdiff" "$tex/sample2e.ps" "$work/pages" 128 0.01 \
    0.06 || exit 1
# the text copies, with its ligatures and quotes
pdftotext "$work/pages/out.pdf" - | tr -s ' \n' '  ' >"$work/ours.txt"
for words in "This is the first item of an itemized list." "is what I just wrote, not"; do
    grep -qF "$words" "$work/ours.txt" || { echo "FAILED: no \"$words\""; exit 1; }
done
