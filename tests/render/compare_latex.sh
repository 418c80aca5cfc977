#!/bin/sh
# Typesets a LaTeX file with latex and dvips and compares the PostScript pages that
# psrender and Ghostscript draw (compare_page.sh). A bare name is looked up with kpsewhich
# (TeX Live's own documents, such as sample2e). DVIPS_OPTIONS holds further dvips options of
# a document (a header file).
# usage: compare_latex.sh PSRENDER PNGDIFF FILE.tex|NAME.tex WORKDIR TOLERANCE [FRACTION]
set -u
psrender=$1 pngdiff=$2 source=$3 work=$4 tolerance=$5 fraction=${6:-}
for tool in latex dvips kpsewhich; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
case $source in
*/*) ;;
*) source=$(kpsewhich "$source") || { echo "FAILED: kpsewhich $3"; exit 1; } ;;
esac
name=$(basename "$source" .tex)
tex="$work/tex"
rm -rf "$tex" && mkdir -p "$tex" && cp "$source" "$tex/" || exit 1
# shellcheck disable=SC2086 # the options are words
(cd "$tex" && latex -interaction=batchmode "$name.tex" >/dev/null &&
    dvips -q ${DVIPS_OPTIONS:-} "$name.dvi" -o "$name.ps") || { echo "FAILED: latex or dvips on $source"; exit 1; }
exec "$(dirname "$0")/compare_page.sh" "$psrender" "$pngdiff" "$tex/$name.ps" "$work/pages" \
    "$tolerance" $fraction
