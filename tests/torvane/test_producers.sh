#!/bin/sh
# Torvane on pages that real producers write, made here with them: pdflatex with compression
# off (Type 1 fonts copied, a JPEG picture), latex + dvips + ps2pdf (CFF fonts), Ghostscript's
# pdfwrite with DejaVu TrueType fonts, a JPEG 2000 picture, the first page turned by qpdf,
# pdflatex's, dvipdfmx's (CFF fonts in their own encodings) and dvi-export's default output
# (cross-reference and object streams), a Flate picture with the PNG predictor as pdfTeX copies PNG files, a Type 3 font, and Type 0
# fonts with TrueType descendants subset by fontTools (with a CIDToGIDMap stream, and the
# identity), a page of Cairo's (rsvg-convert) with Greek text in Type 0 fonts beside simple
# TrueType ones, a page of ExtGState entries, one of outlined text sized by its text matrix and
# one painted with a tiling pattern, one of images in ICCBased spaces by Ghostscript, pages of
# LuaLaTeX and XeLaTeX (CID-keyed CFF fonts from Latin Modern's OpenType files, CID-keyed
# TrueType DejaVu, XeTeX's vertical writing through Identity-V), a XeLaTeX page in CID-keyed
# CFF fonts of several Font DICTs (Noto Sans CJK JP, and fonts/cjk.otf whose ideographs' Font
# DICT has a FontMatrix of its own), also matched with pdftoppm's drawing, and one in a Type 1
# font with code planted in it; a Cairo page with constant alpha and pdfTeX's PNG with an alpha
# channel are refused. Each EPS must have its header, box and fonts, and Ghostscript's drawing of it
# with the procedure set must match Ghostscript's drawing of the PDF page. Last, a LaTeX
# document that includes six of the figures and names the procedure set as its header (found
# in the suite's tree) must draw in dvi-render as dvips (given the header's folder) and
# Ghostscript draw it.
# usage: test_producers.sh TORVANE PNGDIFF PROCSET DVI-RENDER DVI-EXPORT WORKDIR
set -u
torvane=$1 pngdiff=$2 procset=$3 dvirender=$4 dviexport=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
for tool in gs pdflatex latex dvips dvipdfmx ps2pdf qpdf convert rsvg-convert kpsewhich pdftoppm \
    lualatex xelatex; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
noto=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
if [ ! -f $noto ]; then
    [ -n "${CI:-}" ] && { echo "$noto is missing"; exit 1; }
    echo "skipped: $noto is missing"; exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }

convert -size 120x80 gradient:yellow-blue -fill red -draw "circle 60,40 60,10" picture.png
convert picture.png -quality 90 picture.jpg
convert picture.png picture.jp2
cat >page.tex <<'EOF'
\documentclass{article}
\usepackage{graphicx}
\begin{document}
\section{A page}
Text with $x^2+y^2=z^2$, \textbf{bold}, \emph{italic} and \textsf{sans}: fi fl ff.
\rule{3cm}{2pt}

\includegraphics[width=3cm]{picture.jpg}
\end{document}
EOF
{ printf '\\pdfobjcompresslevel=0 \\pdfcompresslevel=0\n'; cat page.tex; } >plain.tex
pdflatex -interaction=batchmode plain.tex >/dev/null 2>&1 || fail "pdflatex"
pdflatex -interaction=batchmode page.tex >/dev/null 2>&1 || fail "pdflatex (compressed)"
qpdf --rotate=+90:1 plain.pdf turned.pdf || fail "qpdf --rotate"
grep -v includegraphics page.tex >cff.tex
latex -interaction=batchmode cff.tex >/dev/null 2>&1 && dvips -q -t letter cff.dvi -o cff.ps &&
    ps2pdf -sPAPERSIZE=letter cff.ps cff.pdf || fail "latex, dvips, ps2pdf"
dvipdfmx -q -p letter -o dvipdfmx.pdf cff.dvi || fail "dvipdfmx"
"$dviexport" cff.dvi export.pdf >/dev/null || fail "dvi-export"
cat >truetype.ps <<'EOF'
%!PS
/DejaVuSans findfont 24 scalefont setfont 72 700 moveto (TrueType DejaVu: Hello, World!) show
/DejaVuSerif-Bold findfont 18 scalefont setfont 72 650 moveto (Serif bold \344\366\374 text) show
showpage
EOF
gs -q -dBATCH -dNOPAUSE -dSAFER -sFONTPATH=/usr/share/fonts/truetype/dejavu -sDEVICE=pdfwrite \
    -sPAPERSIZE=letter -sOutputFile=truetype.pdf truetype.ps || fail "pdfwrite"
# Images in ICCBased spaces (Ghostscript's own RGB and gray profiles): inline ones that name the
# page's space, and an image object.
icc=/usr/share/color/icc/ghostscript
cat >icc.ps <<EOF
%!PS
/rgb [/ICCBased << /N 3 /DataSource ($icc/srgb.icc) (r) file >>] def
/gray [/ICCBased << /N 1 /DataSource ($icc/sgray.icc) (r) file >>] def
rgb setcolorspace
gsave 72 600 translate 160 110 scale
<< /ImageType 1 /Width 4 /Height 2 /BitsPerComponent 8 /Decode [0 1 0 1 0 1]
   /ImageMatrix [4 0 0 -2 0 2] /DataSource <FF000000FF000000FFFFFF0000FFFFFF00FF808080000000> >> image
grestore gsave 300 600 translate 160 110 scale
<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 1 0 1 0 1]
   /ImageMatrix [64 0 0 -64 0 64]
   /DataSource { 12288 string 0 1 12287 { 1 index exch dup 7 mul 255 and put } for } >> image
grestore gray setcolorspace 72 500 translate 388 60 scale
<< /ImageType 1 /Width 64 /Height 8 /BitsPerComponent 8 /Decode [0 1] /ImageMatrix [64 0 0 -8 0 8]
   /DataSource { 512 string 0 1 511 { 1 index exch dup 4 mul 255 and put } for } >> image
showpage
EOF
gs -q -dBATCH -dNOPAUSE -dSAFER --permit-file-read=$icc/ -sDEVICE=pdfwrite -sPAPERSIZE=letter \
    -sOutputFile=icc.pdf icc.ps && grep -aq ICCBased icc.pdf || fail "ICCBased page"
/usr/bin/python3 "$here/image_pdf.py" picture.jp2 JPXDecode 120 80 jpx.pdf || fail "JPX page"
convert picture.png -depth 8 rgb:picture.rgb &&
    /usr/bin/python3 "$here/image_pdf.py" picture.rgb Predictor 120 80 predictor.pdf ||
    fail "predictor page"
/usr/bin/python3 "$here/type3_pdf.py" type3.pdf || fail "Type 3 page"
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
for map in stream identity; do
    /usr/bin/python3 "$here/cid_pdf.py" $dejavu $map cid_$map.pdf 2>/dev/null || fail "CID page"
done
cat >cairo.svg <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="8.5in" height="11in" viewBox="0 0 612 792">
<text x="72" y="100" font-family="DejaVu Sans" font-size="24">Hello, CID αβγ äöü</text>
<text x="72" y="160" font-family="DejaVu Serif" font-size="18" fill="#c00">Serif Ωμέγα text</text>
</svg>
EOF
rsvg-convert -f pdf -o cairo.pdf cairo.svg || fail "rsvg-convert"
cat >transparent.svg <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="8.5in" height="11in" viewBox="0 0 612 792">
<rect x="72" y="72" width="200" height="150" fill="#f00"/>
<rect x="150" y="120" width="200" height="150" fill="#00f" fill-opacity="0.5"/>
</svg>
EOF
rsvg-convert -f pdf -o transparent.pdf transparent.svg || fail "rsvg-convert (transparent)"
convert -size 80x60 xc:none -fill 'rgba(255,0,0,0.6)' -draw 'circle 40,30 40,5' alpha.png
printf '%s\n' '\pdfobjcompresslevel=0 \pdfcompresslevel=0' '\documentclass{article}' \
    '\usepackage{graphicx}' '\begin{document}' '\includegraphics{alpha.png}' \
    '\end{document}' >alpha.tex
pdflatex -interaction=batchmode alpha.tex >/dev/null 2>&1 || fail "pdflatex (alpha)"
/usr/bin/python3 "$here/extgstate_pdf.py" extgstate.pdf || fail "ExtGState page"
cat >lua.tex <<'EOF'
\documentclass{article}
\usepackage{fontspec}
\begin{document}
\section{Latin Modern}
The quick brown fox jumps over the lazy dog: fi fl ff, äöü ß, 1234 --- “quotes”, \textit{italic}.
\fontspec{DejaVu Sans}TrueType DejaVu Sans: Hello, World! αβγ
\end{document}
EOF
sed 's/^\\end{document}/{\\fontspec{DejaVu Serif}[RawFeature=vertical] Vertical}\n&/' lua.tex >xe.tex
lualatex -interaction=batchmode lua.tex >/dev/null 2>&1 || fail "lualatex"
xelatex -interaction=batchmode xe.tex >/dev/null 2>&1 || fail "xelatex"
cp "$here/fonts/cjk.otf" . && cat >cjk.tex <<'EOF'
\documentclass{article}
\usepackage{fontspec}
\begin{document}
\fontsize{24}{32}\selectfont
{\fontspec{cjk.otf}[Path=./] Tarnel 123 あいう 日本語 東京}

{\fontspec{Noto Sans CJK JP} 日本語のテキスト、ひらがな・カタカナ。

Latin ABC 123 ＡＢＣ ①② ※}
\end{document}
EOF
xelatex -interaction=batchmode cjk.tex >/dev/null 2>&1 || fail "xelatex (CJK)"
/usr/bin/python3 "$here/text_modes_pdf.py" textmodes.pdf || fail "text modes page"
/usr/bin/python3 "$here/pattern_pdf.py" pattern.pdf || fail "pattern page"

render() { # FILE OUT [OPTIONS]
    in=$1 out=$2
    shift 2
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=png16m -r144 -dTextAlphaBits=4 \
        -dGraphicsAlphaBits=4 -sOutputFile="$out" "$@" "$in"
}
# NAME BOX ROTATE FONTMARK
check() {
    name=$1 box=$2 rotate=$3 mark=$4
    "$torvane" "$name.pdf" "$name.eps" 2>"$name.err" || { fail "$name: exit $?"; cat "$name.err"; }
    head -1 "$name.eps" | grep -qx '%!PS-Adobe-3.0 EPSF-3.0' || fail "$name: no EPS header"
    grep -qx "%%BoundingBox: $box" "$name.eps" || fail "$name: box $(grep BoundingBox "$name.eps")"
    grep -qx "%%Rotate: $rotate" "$name.eps" || fail "$name: $(grep '%%Rotate' "$name.eps")"
    [ -z "$mark" ] || grep -q "$mark" "$name.eps" || fail "$name: no $mark"
    grep -q 'WARNING\|ERROR' "$name.err" && { fail "$name: messages"; cat "$name.err"; }
    render "$name.pdf" "$name-pdf.png" -dFirstPage=1 -dLastPage=1
    render "$name.eps" "$name-eps.png" -dEPSCrop "$procset" >"$name.gs" 2>&1
    [ -s "$name.gs" ] && { fail "$name: Ghostscript says"; head -20 "$name.gs"; }
    "$pngdiff" "$name-pdf.png" "$name-eps.png" --tolerance 128 --fraction 0.01 ||
        fail "$name: drawing differs"
}
check plain "0 0 612 792" 0 "currentfile eexec"
check page "0 0 612 792" 0 "currentfile eexec"
check dvipdfmx "0 0 612 792" 0 "currentfile eexec"
check export "0 0 612 792" 0 "currentfile eexec"
check turned "0 0 792 612" 90 "currentfile eexec"
check cff "0 0 612 792" 0 "currentfile eexec"
check truetype "0 0 612 792" 0 "/FontType 42"
check jpx "0 0 612 792" 0 "JPXDecode object removed"
check predictor "0 0 612 792" 0 "/Predictor 12"
check type3 "0 0 612 792" 0 "MakeT3Font"
check cid_stream "0 0 612 792" 0 "/CIDMap"
check cid_identity "0 0 612 792" 0 "/CIDMap"
check cairo "0 0 612 792" 0 "MakeT0Font"
check extgstate "0 0 612 792" 0 ""
check textmodes "0 0 612 792" 0 ""
check pattern "0 0 612 792" 0 ""
check icc "0 0 612 792" 0 "/DeviceRGB"
check lua "0 0 596 842" 0 "/CIDCount"
check xe "0 0 596 842" 0 "/CIDWidths"
grep -q "Identity-V" xe.eps || fail "xe: no vertical writing"
check cjk "0 0 596 842" 0 "/FDFonts"
pdftoppm -r 144 -png -singlefile cjk.pdf cjk-poppler 2>/dev/null || fail "pdftoppm (CJK)"
"$pngdiff" cjk-poppler.png cjk-eps.png --tolerance 128 --fraction 0.01 ||
    fail "cjk: drawing differs from pdftoppm's"
for name in page dvipdfmx export lua xe; do
    grep -aq '/ObjStm' $name.pdf || fail "$name.pdf has no object stream"
done
# Cairo's constant alpha is refused with the error page, where the opaque pages above are not.
"$torvane" transparent.pdf transparent.eps 2>transparent.err && fail "transparent: exit 0"
grep -qx '%%Error: Import of transparent PDF is impossible' transparent.eps ||
    fail "transparent: not refused"
grep -q 'WARNING: Transparency PostScript cannot draw: ExtGState /[^:]*: [Cc][Aa] 0\.5' transparent.err ||
    { fail "transparent: no reason"; cat transparent.err; }
# pdfTeX gives a PNG with an alpha channel an SMask, which is refused too.
"$torvane" alpha.pdf alpha.eps 2>alpha.err && fail "alpha: exit 0"
grep -q 'WARNING: Transparency PostScript cannot draw: XObject /Im1: SMask' alpha.err ||
    { fail "alpha: not refused"; cat alpha.err; }
grep -qx -- '-90 rotate -612 0 translate % Rotate 90' turned.eps || fail "turned: no rotation line"
grep -q 'DCTDecode' plain.eps || fail "plain: the JPEG is not passed through"

# A real Type 1 font embedded with code planted in its program: the EPS has none of it, runs
# none of it in Ghostscript without SAFER, and draws the page as poppler draws the PDF.
/usr/bin/python3 "$here/hostile_type1_pdf.py" "$(kpsewhich cmr10.pfb)" "$(kpsewhich cmr10.afm)" \
    "$work/planted" planted.pdf || fail "planted Type 1 page"
"$torvane" planted.pdf planted.eps 2>planted.err || { fail "planted: exit $?"; cat planted.err; }
grep -q "planted[0-9]\|closefile" planted.eps && fail "planted: the font's code is in the EPS"
gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$procset" planted.eps ||
    fail "planted: Ghostscript fails on the EPS"
ls planted[0-9] 2>/dev/null && fail "planted: the font's code ran"
pdftoppm -r 144 -png -singlefile planted.pdf planted-pdf || fail "pdftoppm"
render planted.eps planted-eps.png -dEPSCrop "$procset"
"$pngdiff" planted-pdf.png planted-eps.png --tolerance 128 --fraction 0.01 ||
    fail "planted: drawing differs from pdftoppm's"
# Code at the start of the font's eexec part: the program is read without it and draws as the
# one above.
/usr/bin/python3 "$here/hostile_type1_pdf.py" "$(kpsewhich cmr10.pfb)" "$(kpsewhich cmr10.afm)" \
    "$work/planted" eexec.pdf eexec || fail "eexec-planted Type 1 page"
"$torvane" eexec.pdf eexec.eps 2>eexec.err || { fail "eexec: exit $?"; cat eexec.err; }
grep -q "planted[0-9]\|closefile" eexec.eps && fail "eexec: the font's code is in the EPS"
gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$procset" eexec.eps ||
    fail "eexec: Ghostscript fails on the EPS"
ls planted[0-9] 2>/dev/null && fail "eexec: the font's code ran"
render eexec.eps eexec-eps.png -dEPSCrop "$procset"
"$pngdiff" planted-eps.png eexec-eps.png --fraction 0.001 || fail "eexec: drawing differs from planted.eps's"

cat >figures.tex <<EOF
\\documentclass{article}
\\usepackage{graphicx}
\\special{header=PDF.ps}
\\begin{document}
Figures: \\includegraphics[width=8cm]{truetype.eps}

\\includegraphics[width=8cm]{plain.eps}
\\clearpage
\\includegraphics[width=8cm]{cairo.eps}
\\clearpage
\\includegraphics[width=8cm]{extgstate.eps}
\\clearpage
\\includegraphics[width=8cm]{cid_stream.eps}
\\clearpage
\\includegraphics[width=8cm]{cjk.eps}
\\end{document}
EOF
latex -interaction=batchmode figures.tex >/dev/null 2>&1 &&
    DVIPSHEADERS="$(dirname "$procset"):" dvips -q figures.dvi -o figures.ps ||
    fail "latex and dvips of the figures"
render figures.ps "dvips-%d.png" -sPAPERSIZE=letter
"$dvirender" -r 144 figures.dvi all ours.png || fail "dvi-render of the figures"
for page in 1 2 3 4 5 6; do
    "$pngdiff" dvips-$page.png ours-$page.png --tolerance 128 --fraction 0.01 ||
        fail "dvi-render's page $page of the figures differs"
done
exit $failed
