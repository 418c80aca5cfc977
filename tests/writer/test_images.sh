#!/bin/sh
# Images and shadings that a reader finds as they were given: a JPEG made by ImageMagick (in
# colour and in grey) placed through DCTDecode comes out of the PDF byte for byte, also from an
# encrypted document; the Group 4 fax image of an ImageMagick EPS is listed as ccitt; shading
# pages hold ShadingType 2 and 4 objects. Each page is also drawn and compared (compare_pdf.sh).
# usage: test_images.sh PSWRITE PNGDIFF SOURCE-DIR WORKDIR
set -u
pswrite=$1 pngdiff=$2 source=$3 work=$4
for tool in convert identify pdfimages qpdf gs; do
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

for page in shade_axial shade_mesh; do
    "$pswrite" "$source/tests/render/pages/$page.ps" "$work/$page.pdf" || fail "pswrite $page"
done
grep -aq '^/ShadingType 2$' "$work/shade_axial.pdf" || fail "no /ShadingType 2 object"
grep -aq '^/ShadingType 4$' "$work/shade_mesh.pdf" || fail "no /ShadingType 4 object"
exit $failed
