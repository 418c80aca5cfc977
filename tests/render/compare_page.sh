#!/bin/sh
# Renders a fixture page with psrender and with Ghostscript at 144 dpi and compares
# every page with pngdiff. UseFastColor: CMYK turns into RGB by the PostScript formulas,
# not through ICC profiles. GS_PAGE_OPTIONS holds further Ghostscript options of a page (the
# font folder of device-font pages). With PAGE_REFERENCE=pdftoppm the pages are compared with
# poppler's rendering of Ghostscript's PDF of them instead: poppler adjusts strokes to whole
# pixels, where Ghostscript's anti-aliasing places thin lines on quarter pixels.
# usage: compare_page.sh PSRENDER PNGDIFF PAGE.ps WORKDIR [TOLERANCE [FRACTION]]
set -u
psrender=$1 pngdiff=$2 page=$3 work=$4
tolerance=${5:+--tolerance $5}
fraction=${6:+--fraction $6}
reference=${PAGE_REFERENCE:-gs}
if ! command -v gs >/dev/null || { [ "$reference" = pdftoppm ] && ! command -v pdftoppm >/dev/null; }; then
    [ -n "${CI:-}" ] && { echo "gs or pdftoppm is missing"; exit 1; }
    echo "skipped: gs or pdftoppm is missing"; exit 77
fi
name=$(basename "$page" .ps)
rm -rf "$work" && mkdir -p "$work" || exit 1
if [ "$reference" = pdftoppm ]; then
    ps2pdf "$page" "$work/ref.pdf" && pdftoppm -r 144 -png "$work/ref.pdf" "$work/ref" ||
        { echo "FAILED: ps2pdf or pdftoppm on $page"; exit 1; }
else
    # shellcheck disable=SC2086 # the options are words
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dGraphicsAlphaBits=4 -dTextAlphaBits=4 \
       -dUseFastColor ${GS_PAGE_OPTIONS:-} \
       -sOutputFile="$work/ref-%d.png" "$page" || { echo "FAILED: gs on $page"; exit 1; }
fi
"$psrender" -r 144 -o "$work/$name.png" "$page" || { echo "FAILED: psrender on $page"; exit 1; }
pages=$(ls "$work"/ref-*.png | wc -l)
failed=0
for n in $(seq 1 "$pages"); do
    ours="$work/$name-$n.png"
    [ "$pages" = 1 ] && ours="$work/$name.png"
    [ -f "$ours" ] || { echo "FAILED: psrender wrote no $ours"; failed=1; continue; }
    "$pngdiff" "$work/ref-$n.png" "$ours" $tolerance $fraction --diff "$work/diff-$n.png" || failed=1
done
extra=$(ls "$work"/"$name"-*.png 2>/dev/null | wc -l)
[ "$pages" -gt 1 ] && [ "$extra" != "$pages" ] && { echo "FAILED: $extra pages, $reference made $pages"; failed=1; }
exit $failed
