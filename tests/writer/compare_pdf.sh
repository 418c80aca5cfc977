#!/bin/sh
# Writes a PostScript file as PDF and as PostScript with pswrite and checks what a reader
# sees: qpdf --check passes, the file is PDF 1.5, every font is an embedded Type 1 or CFF
# subset (or a TrueType font embedded whole), pdftoppm reads it without a message, and each
# page that pdftoppm and Ghostscript draw at 144 dpi (and Ghostscript's drawing of the
# PostScript output) matches Ghostscript's drawing of the source through pngdiff.
# PS-FRACTION is the bad-pixel fraction for the PostScript output, which Ghostscript draws
# with the subset fonts' hints (default FRACTION); POPPLER-FRACTION the one for pdftoppm's
# drawing (default FRACTION).
# usage: compare_pdf.sh PSWRITE PNGDIFF PAGE.ps WORKDIR [TOLERANCE [FRACTION [PS-FRACTION
#        [POPPLER-FRACTION]]]]
set -u
pswrite=$1 pngdiff=$2 page=$3 work=$4
tolerance=${5:+--tolerance $5}
fraction=${6:+--fraction $6}
psfraction=${7:+--fraction $7}
psfraction=${psfraction:-$fraction}
popplerfraction=${8:+--fraction $8}
popplerfraction=${popplerfraction:-$fraction}
for tool in gs qpdf pdftoppm pdfinfo pdffonts; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" || exit 1
render() { # FILE PREFIX
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dGraphicsAlphaBits=4 \
       -dTextAlphaBits=4 -dUseFastColor -sPAPERSIZE=letter -sOutputFile="$2-%d.png" "$1"
}
render "$page" "$work/gs" || { echo "FAILED: gs on $page"; exit 1; }
"$pswrite" "$page" "$work/out.pdf" || { echo "FAILED: pswrite on $page"; exit 1; }
"$pswrite" "$page" "$work/out.ps" || { echo "FAILED: pswrite (PostScript) on $page"; exit 1; }
failed=0
qpdf --check "$work/out.pdf" >"$work/qpdf.txt" 2>&1 || { cat "$work/qpdf.txt"; failed=1; }
pdfinfo "$work/out.pdf" | grep -q '^PDF version: *1.5$' || { echo "FAILED: not PDF 1.5"; failed=1; }
pdffonts "$work/out.pdf" | tail -n +3 | while read -r name type sub emb subset rest; do
    # TrueType fonts are embedded whole
    [ "$type $emb" = "TrueType yes" ] && continue
    case "$name" in [A-Z][A-Z][A-Z][A-Z][A-Z][A-Z]+*) ;; *) echo "FAILED: $name untagged"; exit 1;; esac
    case "$type $sub $emb $subset" in "Type 1 Custom yes" | "Type 1C Custom yes") continue;; esac
    [ "$emb" = yes ] ||
        { echo "FAILED: $name not embedded"; exit 1; }
done || failed=1
pdftoppm -r 144 -png "$work/out.pdf" "$work/pdf" 2>"$work/pdftoppm.txt" ||
    { echo "FAILED: pdftoppm"; exit 1; }
[ -s "$work/pdftoppm.txt" ] && { echo "FAILED: pdftoppm says"; cat "$work/pdftoppm.txt"; failed=1; }
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dGraphicsAlphaBits=4 -dTextAlphaBits=4 \
   -dUseFastColor -sOutputFile="$work/gspdf-%d.png" "$work/out.pdf" >"$work/gs-pdf.txt" 2>&1
[ -s "$work/gs-pdf.txt" ] && { cat "$work/gs-pdf.txt"; failed=1; }
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dGraphicsAlphaBits=4 -dTextAlphaBits=4 \
   -dUseFastColor -sOutputFile="$work/ps-%d.png" "$work/out.ps" >"$work/gs-ps.txt" 2>&1
grep -q Error "$work/gs-ps.txt" && { cat "$work/gs-ps.txt"; failed=1; }
pages=$(ls "$work"/gs-*.png | wc -l)
[ "$(ls "$work"/pdf-*.png | wc -l)" = "$pages" ] || { echo "FAILED: page count"; failed=1; }
for n in $(seq 1 "$pages"); do
    ours=$(ls "$work"/pdf-*.png | sed -n "${n}p")
    # shellcheck disable=SC2086 # the options are words
    "$pngdiff" "$work/gs-$n.png" "$ours" $tolerance $popplerfraction --diff "$work/diff-$n.png" ||
        failed=1
    "$pngdiff" "$work/gs-$n.png" "$work/gspdf-$n.png" $tolerance $fraction \
        --diff "$work/gsdiff-$n.png" || failed=1
    "$pngdiff" "$work/gs-$n.png" "$work/ps-$n.png" $tolerance $psfraction \
        --diff "$work/psdiff-$n.png" || failed=1
done
exit $failed
