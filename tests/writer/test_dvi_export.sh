#!/bin/sh
# dvi-export of LaTeX DVI files against dvipdfmx: the same pages (pdftoppm at 144 dpi,
# annotations hidden), the same words (ligatures read as their letters), every font an
# embedded subset, hyperref's anchors as named destinations and its links as /Link
# annotations of the pages, an outline given by --setup, CFF fonts and object streams in a file
# no larger than 1.1 times dvipdfmx's, rules as wide as dvipdfmx's, the paper of TeX Live's
# dvipdfmx for a document that names none, relative names taken from the caller's folder,
# beamer's covered overlays hidden in PDF, PostScript and SVG as dvips and Ghostscript hide them,
# an ornate beamer theme's drawings (a fixture and TeX Live's conference talk) as dvips draws
# them in a file no larger than 1.1 times dvipdfmx's,
# the fonts included figures define in PDF, SVG and PostScript,
# and the failures: a cut DVI file and an unwritable output end with exit 1 and no file.
# usage: test_dvi_export.sh DVI-EXPORT PNGDIFF TEXDIR WORKDIR
set -u
export=$(realpath "$1") pngdiff=$(realpath "$2") texdir=$3 work=$4
for tool in latex dvipdfmx dvips gs rsvg-convert qpdf pdftoppm pdftotext pdffonts pdfinfo \
    python3 convert; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" && cp "$texdir"/*.tex "$texdir"/*.ps "$work/" || exit 1
cd "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
gsdraw() { # IN OUT: the pages at 144 dpi as OUT-N.png
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dTextAlphaBits=4 \
        -dGraphicsAlphaBits=4 -sOutputFile="$2-%d.png" "$1" >/dev/null 2>&1
}
paper() { pdfinfo "$1" | awk '/^Page size/ { printf "%.0f x %.0f", $3, $5 }'; }
for name in links long; do
    for run in 1 2; do latex -interaction=batchmode $name.tex >/dev/null; done
    [ -f $name.dvi ] || { fail "latex $name"; continue; }
    dvipdfmx -q -o $name-ref.pdf $name.dvi 2>/dev/null || { fail "dvipdfmx $name"; continue; }
    "$export" $name.dvi $name.pdf || { fail "dvi-export $name"; continue; }
    qpdf --check $name.pdf >/dev/null || fail "qpdf --check $name.pdf"
    pages=$(pdfinfo $name-ref.pdf | sed -n 's/^Pages: *//p')
    [ "$(pdfinfo $name.pdf | sed -n 's/^Pages: *//p')" = "$pages" ] || fail "$name: page count"
    # a document without a papersize special on the paper of TeX Live's dvipdfmx
    [ "$(paper $name.pdf)" = "$(paper $name-ref.pdf)" ] || fail "$name: paper $(paper $name.pdf)"
    pdffonts $name.pdf | tail -n +3 | awk '$(NF-4) != "yes" || $(NF-3) != "yes" || $1 !~ /^[A-Z][A-Z][A-Z][A-Z][A-Z][A-Z]\+/ { print; bad = 1 } END { exit bad }' ||
        fail "$name: a font is not an embedded subset"
    pdftotext $name-ref.pdf - | sed 's/ﬀ/ff/g; s/ﬁ/fi/g; s/ﬂ/fl/g; s/ﬃ/ffi/g; s/ﬄ/ffl/g' | tr -s ' \n' '\n\n' >ref.txt
    pdftotext $name.pdf - | tr -s ' \n' '\n\n' >ours.txt
    cmp -s ref.txt ours.txt || { diff ref.txt ours.txt | head; fail "$name: words"; }
    pdftoppm -hide-annotations -r 144 -png $name-ref.pdf ref-$name
    pdftoppm -hide-annotations -r 144 -png $name.pdf ours-$name
    for ref in ref-$name-*.png; do
        "$pngdiff" "$ref" "ours-${ref#ref-}" --tolerance 128 --fraction 0.02 >/dev/null ||
            fail "$name: page $ref"
    done
done
# hyperref's anchors and links
pdfinfo -dests links.pdf | grep -q '"section.2"' || fail "no destination section.2"
# the links as the pages list them in /Annots
links=$(qpdf --json --json-key=pages --json-key=qpdf links.pdf | python3 -c '
import json, sys
doc = json.load(sys.stdin)
objects = doc["qpdf"][1]
def value(ref):
    return objects["obj:" + ref]["value"]
print(sum(value(a)["/Subtype"] == "/Link" for page in doc["pages"]
          for a in value(page["object"]).get("/Annots", [])))')
[ "$links" -ge 3 ] || fail "$links link annotations on the pages, not 3"
qpdf --qdf --object-streams=disable links.pdf links-qdf.pdf
grep -aqF '/URI (http://example.org/a\(b\))' links-qdf.pdf || fail "no URI action"
# with passwords the link's address is encrypted too
echo "statusdict /Encrypt << /O (owner) /U (user) /P -44 >> put" >encrypt.ps
"$export" --setup encrypt.ps links.dvi encrypted.pdf || fail "dvi-export with passwords"
grep -aq 'example.org' encrypted.pdf && fail "the link's address in clear text"
qpdf --password=user --qdf --object-streams=disable encrypted.pdf - |
    grep -aqF '/URI (http://example.org/a\(b\))' || fail "the encrypted link's address"
# the outline of --setup
"$export" --setup outline.ps links.dvi outline.pdf || fail "dvi-export --setup"
qpdf --json --json-key=outlines outline.pdf | python3 -c '
import json, sys
def tree(items):
    return [(i["title"], i["destpageposfrom1"], tree(i["kids"])) for i in items]
got = tree(json.load(sys.stdin)["outlines"])
want = [("Introduction", 1, [("The second page", 2, [])]), ("Second", 2, []),
        ("\u0410", 2, [])]
sys.exit(0 if got == want else print(got) or 1)' || fail "outline"
# each font's /Widths: those of dvipdfmx at every code both give, within a unit
for name in links long; do
    for file in $name $name-ref; do
        qpdf --json --json-key=qpdf $file.pdf | python3 -c '
import json, sys
objects = json.load(sys.stdin)["qpdf"][1]
def value(item):
    return objects["obj:" + item]["value"] if isinstance(item, str) and item.endswith(" R") \
        else item
for entry in objects.values():
    font = entry.get("value")
    if isinstance(font, dict) and font.get("/Type") == "/Font" and "/Widths" in font:
        first = font["/FirstChar"]
        for code, width in enumerate(value(font["/Widths"]), first):
            print(font["/BaseFont"].split("+")[-1], code, value(width))' | sort >$file.widths
    done
    python3 -c '
import sys
def read(path):
    return {(f, c): float(w) for f, c, w in (line.split() for line in open(path))}
ours, ref = read(sys.argv[1]), read(sys.argv[2])
common = [key for key in ref if key in ours and ref[key] != 0]
bad = [key for key in common if abs(ours[key] - ref[key]) > 1]
sys.exit(0 if len(common) > 50 and not bad else print(len(common), bad[:5]) or 1)' \
        $name.widths $name-ref.widths || fail "$name: /Widths differ from dvipdfmx's"
done
# the default: CFF fonts and PDF 1.5's object streams, at most 1.1 times dvipdfmx's file;
# without object streams (-f 0x4309) PDF 1.4 with a cross-reference table and the same pages
# (the first four)
pdffonts long.pdf | tail -n +3 | grep -qv 'Type 1C' && fail "a font that is not Type 1C"
pdfinfo long.pdf | grep -q '^PDF version: *1.5$' || fail "long.pdf is not PDF 1.5"
size=$(stat -c %s long.pdf) limit=$(( $(stat -c %s long-ref.pdf) * 11 / 10 ))
[ "$size" -le "$limit" ] || fail "long.pdf of $size bytes, more than $limit"
"$export" -f 0x4309 long.dvi long-cff.pdf || fail "dvi-export -f 0x4309"
pdfinfo long-cff.pdf | grep -q '^PDF version: *1.4$' && grep -aq '^xref$' long-cff.pdf ||
    fail "-f 0x4309 does not write PDF 1.4 with a cross-reference table"
pdftoppm -r 72 -png -l 4 long-cff.pdf table
pdftoppm -r 72 -png -l 4 long.pdf streams
for page in table-*.png; do
    cmp -s "$page" "streams-${page#table-}" || fail "long.pdf and long-cff.pdf differ: $page"
done
# a page range by \count0 and by position
"$export" -r 3:4 long.dvi range.pdf && [ "$(pdfinfo range.pdf | sed -n 's/^Pages: *//p')" = 2 ] ||
    fail "-r 3:4"
"$export" --physical -r 2:2 long.dvi one.pdf &&
    [ "$(pdftotext one.pdf -)" = "$(pdftotext -f 2 -l 2 long-ref.pdf -)" ] || fail "--physical -r 2:2"
# 0.4 pt rules keep their width: a framed table's dark pixels as many as in dvipdfmx's page
printf '%s\n' '\documentclass{article}\pagestyle{empty}\begin{document}' \
    '\begin{tabular}{|l|l|}\hline A & B\\\hline C & D\\\hline\end{tabular}' \
    '\end{document}' >frame.tex
latex -interaction=batchmode frame.tex >/dev/null && dvipdfmx -q -o frame-ref.pdf frame.dvi &&
    "$export" frame.dvi frame.pdf || fail "the framed table"
dark() {
    pdftoppm -r 144 -png -singlefile "$1.pdf" "$1" &&
        convert "$1.png" -threshold 50% -format '%[fx:round(w*h*(1-mean))]' info:
}
ref=$(dark frame-ref) ours=$(dark frame)
[ "$ours" -le $((ref * 105 / 100)) ] && [ "$ours" -ge $((ref * 95 / 100)) ] ||
    fail "the framed table has $ours dark pixels, dvipdfmx's $ref"
# xcolor's examples from TeX Live's documentation, a page of swatches in framed boxes: pages as
# dvipdfmx draws them in a file no larger than 1.1 times dvipdfmx's (rules written as re)
xcolor=$(kpsewhich -var-value TEXMFDIST)/doc/latex/xcolor/xcolor3.tex.gz
[ -f "$xcolor" ] || xcolor=/usr/share/doc/texlive-doc/latex/xcolor/xcolor3.tex.gz
if gunzip -c "$xcolor" >xcolor3.tex 2>/dev/null; then
    for run in 1 2; do latex -interaction=batchmode xcolor3.tex >/dev/null; done
    dvipdfmx -q -o xcolor3-ref.pdf xcolor3.dvi && "$export" xcolor3.dvi xcolor3.pdf ||
        fail "xcolor3"
    size=$(stat -c %s xcolor3.pdf) limit=$(( $(stat -c %s xcolor3-ref.pdf) * 11 / 10 ))
    [ "$size" -le "$limit" ] || fail "xcolor3.pdf of $size bytes, more than $limit"
    pdftoppm -r 144 -png xcolor3-ref.pdf ref-xcolor3
    pdftoppm -r 144 -png xcolor3.pdf ours-xcolor3
    for ref in ref-xcolor3-*.png; do
        "$pngdiff" "$ref" "ours-${ref#ref-}" --tolerance 128 --fraction 0.01 >/dev/null ||
            fail "xcolor3: page $ref"
    done
else
    [ -n "${CI:-}" ] && fail "xcolor3.tex.gz is missing"
fi
# relative names are the caller's: a DVI file in another folder, the output and --setup here
mkdir -p elsewhere && (cd elsewhere && "$export" --setup ../outline.ps ../links.dvi here.pdf) &&
    [ -f elsewhere/here.pdf ] && [ ! -e here.pdf ] || fail "relative names beside the caller"
# beamer's covered overlays draw nothing in PDF, PostScript and SVG, as under dvips
for run in 1 2; do latex -interaction=batchmode beamer-overlays.tex >/dev/null; done
dvips -q -o beamer-ref.ps beamer-overlays.dvi && gsdraw beamer-ref.ps beamer-ref ||
    fail "dvips and gs on beamer-overlays"
for format in pdf ps svg; do
    "$export" beamer-overlays.dvi beamer.$format || fail "dvi-export beamer.$format"
done
gsdraw beamer.pdf beamer-pdf && gsdraw beamer.ps beamer-ps || fail "gs on beamer's export"
for n in 1 2 3; do
    svg=beamer.svg
    [ $n -gt 1 ] && svg=beamer_p$((n - 1)).svg
    rsvg-convert -z 2 -b white $svg | convert - -crop 726x544+0+0 +repage beamer-svg-$n.png ||
        fail "rsvg-convert $svg"
    for format in pdf ps svg; do
        "$pngdiff" beamer-ref-$n.png beamer-$format-$n.png --tolerance 128 --fraction 0.01 \
            >/dev/null || fail "beamer.$format: slide $n"
    done
done
# NAME.tex against dvipdfmx's size and the pages of dvips and gs: NAME.pdf no larger than 1.1
# times dvipdfmx's file, sound to qpdf, and each page as gs draws dvips's (NAME-ref-N.png and
# NAME-pdf-N.png)
against_dvips() {
    for run in 1 2; do latex -interaction=batchmode $1.tex >/dev/null; done
    dvipdfmx -q -o $1-ref.pdf $1.dvi && dvips -q -o $1-ref.ps $1.dvi && gsdraw $1-ref.ps $1-ref ||
        { fail "dvipdfmx, dvips and gs on $1"; return; }
    "$export" $1.dvi $1.pdf && gsdraw $1.pdf $1-pdf || { fail "dvi-export $1"; return; }
    size=$(stat -c %s $1.pdf) limit=$(( $(stat -c %s $1-ref.pdf) * 11 / 10 ))
    [ "$size" -le "$limit" ] || fail "$1.pdf of $size bytes, more than $limit"
    qpdf --check $1.pdf >/dev/null || fail "qpdf --check $1.pdf"
    [ "$(ls $1-pdf-*.png | wc -l)" = "$(ls $1-ref-*.png | wc -l)" ] || fail "$1: pages"
    for ref in $1-ref-*.png; do
        "$pngdiff" "$ref" "$1-pdf-${ref#$1-ref-}" --tolerance 128 --fraction 0.01 >/dev/null ||
            fail "$1.pdf: page $ref"
    done
}
# an ornate beamer theme's PostScript drawings (Darmstadt's shaded bars and the circles of its
# mini frames), which dvipdfmx leaves out, and the headlines of circles as dvips draws them
against_dvips ornate
for n in 1 2 3 4 5; do
    for file in ornate-ref ornate-pdf; do
        convert $file-$n.png -crop 726x40+0+0 +repage $file-head-$n.png || fail "ornate: page $n"
    done
    "$pngdiff" ornate-ref-head-$n.png ornate-pdf-head-$n.png --tolerance 128 --fraction 0.01 \
        >/dev/null || fail "ornate.pdf: the headline of page $n"
done
# TeX Live's ornate conference talk (Warsaw): its navigation symbols and shaded bars, drawn
# again on each of its 23 slides, are written once as a form that the slides share
talk=$(kpsewhich -var-value TEXMFDIST)/doc/latex/beamer/solutions/conference-talks
[ -d "$talk" ] || talk=/usr/share/doc/texlive-doc/latex/beamer/solutions/conference-talks
if gunzip -c "$talk/conference-ornate-20min.en.tex.gz" >talk.tex 2>/dev/null; then
    against_dvips talk
else
    [ -n "${CI:-}" ] && fail "conference-ornate-20min.en.tex.gz is missing"
fi
# fonts an included figure defines inside its save and restore: mwe's example-image.eps's own
# LMSans17, and a dvips-made figure's CMR10 subset shown before the document's own CMR10 text,
# which keeps its glyphs. PDF embeds every font (the figure's CMR10 under a name of its own), SVG
# defines every glyph it places (or SVG font it names), PostScript every font it makes, and each
# draws the figure's inside as dvips and gs do (rsvg-convert draws the frame's edge on the clip's
# edge paler)
printf '%s\n' '\documentclass{article}\pagestyle{empty}\begin{document}A\end{document}' >fig.tex
printf '%s\n' '\documentclass{article}\usepackage{graphicx}\pagestyle{empty}\begin{document}' \
    '\includegraphics{fig.eps}' '' 'Hello world, the quick brown fox.' '\end{document}' >figdoc.tex
printf '%s\n' '\documentclass{article}\usepackage{graphicx}\pagestyle{empty}\begin{document}' \
    '\includegraphics[width=5cm]{example-image}' '\end{document}' >figure.tex
latex -interaction=batchmode fig.tex >/dev/null && dvips -q -E -j1 -o fig.eps fig.dvi ||
    fail "the figure fig.eps"
inside() { # PNG BOX OUT: the box of the reference's ink, less 3 pixels each side
    convert "$1" -crop "$2" +repage -shave 3x3 "$3" 2>/dev/null
}
for name in figdoc figure; do
    latex -interaction=batchmode $name.tex >/dev/null && dvips -q -o $name-ref.ps $name.dvi &&
        gsdraw $name-ref.ps ref-$name || { fail "latex, dvips and gs on $name"; continue; }
    box=$(convert ref-$name-1.png -format '%@' info:)
    inside ref-$name-1.png "$box" ref-$name-inside.png
    for format in pdf ps svg; do
        "$export" $name.dvi $name.$format || { fail "dvi-export $name.$format"; continue; }
    done
    pdftoppm -r 144 -png $name.pdf ours-$name-pdf && gsdraw $name.ps ours-$name-ps &&
        rsvg-convert -z 2 -b white $name.svg -o ours-$name-svg-1.png ||
        fail "drawing $name's export"
    for format in pdf ps svg; do
        inside ours-$name-$format-1.png "$box" ours-$name-$format-inside.png &&
            "$pngdiff" ref-$name-inside.png ours-$name-$format-inside.png --tolerance 128 \
                --fraction 0.01 >/dev/null || fail "$name.$format: the page"
    done
    pdffonts $name.pdf | tail -n +3 | awk '$(NF-4) != "yes" { print; bad = 1 } END { exit bad }' ||
        fail "$name.pdf: a font is not embedded"
    sed -n 's/.*<use xlink:href="#\([^"]*\)".*/\1/p' $name.svg | sort -u >used.txt
    sed -n 's/.*<path id="\([^"]*\)".*/\1/p' $name.svg | sort -u >defined.txt
    [ -s used.txt ] && [ -z "$(comm -23 used.txt defined.txt)" ] || fail "$name.svg: a glyph undefined"
    for font in $(LC_ALL=C sed -n 's|.*/F[0-9]*/\([^ ]*\) [^ ]* MakeFont$|\1|p' $name.ps); do
        grep -aqF "/FontName /$font def" $name.ps || fail "$name.ps: $font is not defined"
    done
done
[ "$(pdffonts figdoc.pdf | grep -c '^[A-Z]\{6\}+CMR10 ')" = 2 ] &&
    [ "$(pdffonts figdoc.pdf | awk '{ print $1 }' | sort | uniq -d)" = "" ] ||
    fail "figdoc.pdf: the figure's CMR10 and the document's are not two fonts of their own"
# with SVG fonts (-f 0x24100) too: two SVG fonts of their own families, which the runs name
"$export" -f 0x24100 figdoc.dvi svgfonts.svg || fail "dvi-export -f 0x24100"
sed -n 's/.*<font-face font-family="\([^"]*\)".*/\1/p' svgfonts.svg | sort >faces.txt
sed -n 's/.*<tspan [^>]*font-family="\([^"]*\)".*/\1/p' svgfonts.svg | sort -u >runs.txt
[ "$(wc -l <faces.txt)" = 2 ] && [ "$(uniq -d faces.txt)" = "" ] && cmp -s faces.txt runs.txt ||
    fail "svgfonts.svg: the figure's CMR10 and the document's are not two SVG fonts"
# failures
head -c 700 links.dvi >cut.dvi
"$export" cut.dvi cut.pdf 2>err.txt; [ $? = 1 ] && [ ! -e cut.pdf ] && [ -s err.txt ] ||
    fail "a cut DVI file"
"$export" links.dvi /nonexistent/out.pdf 2>err.txt; [ $? = 1 ] &&
    grep -q "Can't initialize device." err.txt || fail "an unwritable output"
"$export" missing.dvi out.pdf 2>/dev/null; [ $? = 2 ] || fail "a missing input"
exit $failed
