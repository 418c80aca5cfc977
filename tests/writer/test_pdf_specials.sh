#!/bin/sh
# dvipdfmx's own specials (pdf: and x:) against dvipdfmx: TeX Live's dvipdfm sample (colours, a
# rotated word, a JPEG photograph, Ghostscript's PDF figures, hyperref's bordered links and
# outline), a page of graphicx's dvipdfmx driver (scaled, rotated and resized boxes, JPEG
# pictures sized and turned, links, pdf:bcolor and pdf:ecolor) and pages of pictures (PDF: mwe's from the TeX trees,
# twice, the sample's figures packed by qpdf into object streams, a page of two, a broken
# file; PNG: mwe's grey one, ImageMagick's RGB rose turned, RGBA and palette ones with
# transparency on black), exported as PDF that pdftoppm draws at 144 dpi as it draws
# dvipdfmx's, with the JPEG data passed on as it is, each PDF picture's fonts copied once, the
# PNG alpha as soft masks and the sample's outline as dvipdfmx's; the PNG page exported as SVG
# draws so in rsvg-convert; dvi-render draws the page of boxes as pdftoppm draws it without
# the links' borders; dvi-render and the PostScript and SVG exports draw the PDF and PNG
# pictures too, and name a broken or encrypted one. hyperref's pdf:docinfo and pdf:docview give
# the exported PDF dvipdfmx's Info and Catalog entries (its page for OpenAction), entries that
# are no sound PDF values are left out, and an unknown page is null.
# usage: test_pdf_specials.sh DVI-EXPORT DVI-RENDER PNGDIFF TEXDIR WORKDIR
set -u
export=$(realpath "$1") render=$(realpath "$2") pngdiff=$(realpath "$3") texdir=$4 work=$5
for tool in latex dvipdfmx qpdf pdftoppm pdftocairo pdfimages pdffonts rsvg-convert convert gs \
    kpsewhich python3; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
sample=$(kpsewhich -var-value TEXMFDIST)/doc/dvipdfm
[ -f "$sample/sample.tex" ] || sample=/usr/share/doc/texlive-doc/dvipdfm
[ -f "$sample/sample.tex" ] || { echo "FAILED: no dvipdfm/sample.tex"; exit 1; }
rm -rf "$work" && mkdir -p "$work/sample" &&
    cp "$texdir/pdf-specials.tex" "$texdir/pdf-docinfo.tex" "$work/" &&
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
[ -f sample/sample.dvi ] && cd sample && compare sample 1 3 && cd .. || fail "latex sample"
pdfimages -list -f 2 -l 2 sample/sample.pdf | grep -q ' jpeg ' || fail "the photograph is no JPEG"
# The sample's PDF figures where no PDF is written: dvi-render draws them as pdftoppm draws
# dvipdfmx's page, the PostScript export as Ghostscript draws it and the SVG export as librsvg
# draws pdftocairo's SVG of it (Ghostscript and librsvg draw hairlines paler than pdftoppm)
gsdraw() { # OUT.png FILE [OPTIONS]
    out=$1 file=$2 && shift 2
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dTextAlphaBits=4 \
        -dGraphicsAlphaBits=4 "$@" -sOutputFile="$out" "$file" >/dev/null 2>&1
}
pdftoppm -r 144 -png -f 3 -l 3 -hide-annotations -singlefile sample/sample-ref.pdf ref-sample-3
"$render" -r 144 sample/sample.dvi 3 sample-3.png 2>sample-render.log || fail "dvi-render sample"
"$pngdiff" ref-sample-3.png sample-3.png --tolerance 128 --fraction 0.01 ||
    fail "dvi-render's PDF figures"
"$export" -r 3:3 sample/sample.dvi sample-3.ps 2>sample-ps.log && gsdraw ps-sample-3.png sample-3.ps &&
    gsdraw gs-sample-3.png sample/sample-ref.pdf -dFirstPage=3 -dLastPage=3 ||
    fail "the PostScript export of the sample"
"$pngdiff" gs-sample-3.png ps-sample-3.png --tolerance 128 --fraction 0.01 ||
    fail "the PDF figures in PostScript"
"$export" -r 3:3 --physical sample/sample.dvi sample-3.svg 2>sample-svg.log &&
    rsvg-convert -z 2 sample-3.svg -o svg-sample-3.png &&
    pdftocairo -svg -f 3 -l 3 sample/sample-ref.pdf ref-sample-3.svg &&
    rsvg-convert -d 72 -p 72 -z 2 ref-sample-3.svg -o rsvg-sample-3.png ||
    fail "the SVG export of the sample"
"$pngdiff" rsvg-sample-3.png svg-sample-3.png --tolerance 128 --fraction 0.01 ||
    fail "the PDF figures in SVG"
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
# PDF pictures: a PDF of two pages and a packed copy of it; then the last picture cut short
qpdf --empty --pages sample/transistor.pdf sample/something.pdf -- two.pdf &&
    qpdf --object-streams=generate two.pdf two-packed.pdf &&
    qpdf --object-streams=generate sample/transistor.pdf packed.pdf || fail "qpdf"
convert rose: rose.png && convert -size 80x60 xc:none -fill red -draw 'circle 40 30 40 5' \
    -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 0 0 40 30' -depth 8 PNG32:alpha.png &&
    convert -size 40x40 xc:none -fill yellow -draw 'circle 20 20 20 4' PNG8:palette.png ||
    fail "convert PNG pictures"
cp packed.pdf broken.pdf && cp "$texdir/pdf-pictures.tex" . &&
    latex -interaction=batchmode pdf-pictures.tex >/dev/null
[ -f pdf-pictures.dvi ] && compare pdf-pictures 1 2 || fail "latex pdf-pictures"
[ "$(pdffonts pdf-pictures.pdf | grep -c LMSans17)" = 1 ] || fail "mwe's picture copied twice"
[ "$(pdfimages -list -f 2 -l 2 pdf-pictures.pdf | grep -c ' smask ')" = 2 ] ||
    fail "PNG alpha as soft masks: $(pdfimages -list -f 2 -l 2 pdf-pictures.pdf)"
# The pictures where no PDF is written: the PDF pages (a page of two, packed into object
# streams, turned) in SVG as librsvg draws pdftocairo's SVG of dvipdfmx's page, and in dvi-render
# as pdftoppm draws it but for the frames stroked on the pictures' top and bottom edges, which
# pdftoppm's clip shows whole (it clips whole rows) and the raster device's cuts where the
# edge lies; the PNG pictures, a pixel a point as dvipdfmx
# places them, in dvi-render and in the PostScript export as pdftoppm draws them.
"$export" -r 1:1 --physical pdf-pictures.dvi pictures-1.svg 2>svg-1.log &&
    rsvg-convert -z 2 pictures-1.svg -o svg-1.png &&
    pdftocairo -svg -f 1 -l 1 pdf-pictures-ref.pdf ref-pictures-1.svg &&
    rsvg-convert -d 72 -p 72 -z 2 ref-pictures-1.svg -o rsvg-1.png || fail "SVG of the PDF pictures"
"$pngdiff" rsvg-1.png svg-1.png --tolerance 128 --fraction 0.01 || fail "the PDF pictures in SVG"
"$render" -r 144 pdf-pictures.dvi all render-pictures.png 2>render-pictures.log ||
    fail "dvi-render of the pictures"
"$pngdiff" ref-pdf-pictures-1.png render-pictures-1.png --tolerance 128 --fraction 0.1 ||
    fail "dvi-render's PDF pictures"
"$export" pdf-pictures.dvi pictures.ps 2>ps-export.log && gsdraw ps-%d.png pictures.ps ||
    fail "the PostScript export of the pictures"
for drawn in render-pictures-2.png ps-2.png; do
    "$pngdiff" ref-pdf-pictures-2.png $drawn --tolerance 128 --fraction 0.01 ||
        fail "the PNG pictures in $drawn"
done
"$export" -r 2:2 --physical pdf-pictures.dvi pictures.svg 2>svg-export.log &&
    rsvg-convert -z 2 pictures.svg -o svg-2.png || fail "SVG of the PNG pictures"
"$pngdiff" ref-pdf-pictures-2.png svg-2.png --tolerance 128 --fraction 0.01 ||
    fail "the PNG pictures in SVG"
head -c 1500 two.pdf >broken.pdf
"$export" pdf-pictures.dvi cut.pdf 2>cut.log || fail "dvi-export with a broken picture"
grep -q "ERROR: a picture can't be drawn: .*broken.pdf" cut.log ||
    fail "no message for broken.pdf: $(cat cut.log)"
qpdf --check cut.pdf >/dev/null || fail "qpdf --check cut.pdf"
# elsewhere the broken picture and an encrypted one give the PDF export's message, and the
# page goes on
"$render" -r 144 pdf-pictures.dvi 1 cut.png 2>cut-render.log || fail "dvi-render, broken picture"
grep -q "ERROR: a picture can't be drawn: .*broken.pdf" cut-render.log ||
    fail "dvi-render names no broken.pdf: $(cat cut-render.log)"
qpdf --object-streams=disable --encrypt user owner 256 -- sample/transistor.pdf broken.pdf ||
    fail "qpdf --encrypt"
"$export" pdf-pictures.dvi encrypted.ps 2>encrypted.log || fail "PostScript, encrypted picture"
grep -q "ERROR: an encrypted PDF file is not drawn" encrypted.log ||
    fail "no message for the encrypted picture: $(cat encrypted.log)"
latex -interaction=batchmode pdf-docinfo.tex >/dev/null
latex -interaction=batchmode pdf-docinfo.tex >/dev/null
dvipdfmx -q -o docinfo-ref.pdf pdf-docinfo.dvi 2>/dev/null || fail "dvipdfmx pdf-docinfo"
"$export" pdf-docinfo.dvi docinfo.pdf || fail "dvi-export pdf-docinfo"
qpdf --check docinfo.pdf >/dev/null || fail "qpdf --check docinfo.pdf"
python3 - docinfo.pdf docinfo-ref.pdf <<'CHECK' || fail "the Info and Catalog of docinfo.pdf"
import json, subprocess, sys
def load(path):
    data = json.loads(subprocess.run(["qpdf", "--json", path], capture_output=True,
                                     check=True).stdout)
    objects = data["qpdf"][1]
    trailer = objects["trailer"]["value"]
    get = lambda ref: objects["obj:" + ref]["value"]
    return get(trailer["/Info"]), get(trailer["/Root"]), [page["object"] for page in data["pages"]]
info, catalog, pages = load(sys.argv[1])
ref_info, ref_catalog, _ = load(sys.argv[2])
bad = []
for key in ("/Title", "/Author", "/Keywords", "/Creator"):
    if info.get(key) != ref_info.get(key):
        bad.append(f"Info {key}: {info.get(key)} for {ref_info.get(key)}")
for key in ("/PageMode", "/ViewerPreferences", "/Lang"):
    if catalog.get(key) != ref_catalog.get(key):
        bad.append(f"Catalog {key}: {catalog.get(key)} for {ref_catalog.get(key)}")
if catalog.get("/OpenAction") != [pages[0], "/FitH"]:
    bad.append(f"OpenAction {catalog.get('/OpenAction')} for {pages[0]}")
# dvipdfmx drops the whole dictionary of unsound values
if info.get("/Subject") != "u:a" or {"/Evil", "/Ref", "/Big", "/Open"} & set(info):
    bad.append(f"Info {info}")
if catalog.get("/Threads") != [None]:
    bad.append(f"Threads {catalog.get('/Threads')}")
print("\n".join(bad))
sys.exit(1 if bad else 0)
CHECK
exit $failed
