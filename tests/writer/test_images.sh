#!/bin/sh
# Images and shadings that a reader finds as they were given: a JPEG made by ImageMagick (in
# colour and in grey) placed through DCTDecode comes out of the PDF byte for byte, also from an
# encrypted document; the Group 4 fax image of an ImageMagick EPS is listed as ccitt; shading
# pages hold ShadingType 2 and 4 objects. Each page is also drawn and compared (compare_pdf.sh).
# A LaTeX document that includes ImageMagick's JPEG EPS and one of TikZ shadings export with
# dvi-export to PDFs that hold the JPEG and four shadings, whose pages Ghostscript draws as it
# draws dvips's PostScript.
# usage: test_images.sh PSWRITE DVI-EXPORT PNGDIFF SOURCE-DIR WORKDIR
set -u
pswrite=$1 dviexport=$2 pngdiff=$3 source=$4 work=$5
for tool in convert identify pdfimages qpdf gs latex dvips; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
compare() { # PAGE.ps NAME
    "$source/tests/writer/compare_pdf.sh" "$pswrite" "$pngdiff" "$1" "$work/$2" 96 0.015 ||
        fail "drawing of $2"
}

for kind in rgb gray; do
    jpeg="$work/rose-$kind.jpg"
    if [ $kind = rgb ]; then
        convert rose: -quality 90 "$jpeg" || exit 1
        space=/DeviceRGB decode="0 1 0 1 0 1"
    else
        convert rose: -colorspace gray -quality 90 "$jpeg" || exit 1
        space=/DeviceGray decode="0 1"
    fi
    set -- $(identify -format '%w %h' "$jpeg")
    cat >"$work/jpeg-$kind.ps" <<EOF
%!PS
<< /PageSize [288 288] >> setpagedevice
$space setcolorspace
gsave 20 40 translate 245 161 scale
<< /ImageType 1 /Width $1 /Height $2 /BitsPerComponent 8 /Decode [$decode]
   /ImageMatrix [$1 0 0 -$2 0 $2] /DataSource currentfile /ASCIIHexDecode filter
   /DCTDecode filter >> image
EOF
    od -An -tx1 -v "$jpeg" | tr -d ' ' >>"$work/jpeg-$kind.ps"
    printf '>\ngrestore showpage\n' >>"$work/jpeg-$kind.ps"
    "$pswrite" "$work/jpeg-$kind.ps" "$work/jpeg-$kind.pdf" || fail "pswrite $kind"
    qpdf --check "$work/jpeg-$kind.pdf" >/dev/null || fail "qpdf --check $kind"
    pdfimages -list "$work/jpeg-$kind.pdf" | grep -q ' jpeg ' || fail "$kind: no jpeg listed"
    pdfimages -j "$work/jpeg-$kind.pdf" "$work/out-$kind" || fail "pdfimages $kind"
    cmp "$jpeg" "$work/out-$kind-000.jpg" || fail "$kind: the JPEG's bytes changed"
    compare "$work/jpeg-$kind.ps" "jpeg-$kind"
done

# With a password: the image stream is encrypted and decrypts to the same bytes.
"$pswrite" --setup "$source/tests/writer/encrypt.ps" "$work/jpeg-rgb.ps" "$work/secret.pdf" ||
    fail "pswrite with a password"
qpdf --password=user --check "$work/secret.pdf" >/dev/null || fail "qpdf --check of secret.pdf"
pdfimages -upw user -j "$work/secret.pdf" "$work/secret" || fail "pdfimages of secret.pdf"
cmp "$work/rose-rgb.jpg" "$work/secret-000.jpg" || fail "the encrypted JPEG"

"$pswrite" "$source/tests/render/pages/eps3_rose_fax.ps" "$work/fax.pdf" || fail "pswrite fax"
pdfimages -list "$work/fax.pdf" | grep -q ' ccitt ' || fail "the fax image is not ccitt"

convert rose: -compress jpeg eps3:"$work/rose.eps" || exit 1
cat >"$work/figure.tex" <<'EOF'
\documentclass{article}
\usepackage[dvips]{graphicx}
\begin{document}
A rose: \includegraphics[width=5cm]{rose.eps}
\end{document}
EOF
cp "$source/tests/render/latex/shade_tikz.tex" "$work/" || exit 1
for doc in figure shade_tikz; do
    (cd "$work" && latex -interaction=batchmode $doc.tex >/dev/null && dvips -q $doc.dvi) ||
        fail "latex and dvips $doc"
    "$dviexport" "$work/$doc.dvi" "$work/$doc.pdf" || fail "dvi-export $doc"
    qpdf --check "$work/$doc.pdf" >/dev/null || fail "qpdf --check $doc.pdf"
    for file in $doc.ps $doc.pdf; do
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dGraphicsAlphaBits=4 \
           -dTextAlphaBits=4 -sPAPERSIZE=letter -sOutputFile="$work/$file.png" "$work/$file" ||
            fail "gs $file"
    done
    "$pngdiff" "$work/$doc.ps.png" "$work/$doc.pdf.png" --tolerance 96 --fraction 0.015 ||
        fail "the exported $doc"
done
pdfimages -list "$work/figure.pdf" | grep -q ' jpeg ' || fail "the figure's image is not jpeg"
# the objects as qpdf writes them out of their object streams, one key a line
objects() { qpdf --qdf --object-streams=disable "$1" -; }
[ "$(objects "$work/shade_tikz.pdf" | grep -ac '^ */ShadingType')" = 4 ] || fail "TikZ's 4 shadings"

for page in shade_axial shade_mesh; do
    "$pswrite" "$source/tests/render/pages/$page.ps" "$work/$page.pdf" || fail "pswrite $page"
done
objects "$work/shade_axial.pdf" | grep -aq '^ */ShadingType 2$' || fail "no /ShadingType 2 object"
objects "$work/shade_mesh.pdf" | grep -aq '^ */ShadingType 4$' || fail "no /ShadingType 4 object"
exit $failed
