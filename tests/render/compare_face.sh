#!/bin/sh
# psrender --carvex-face against Ghostscript: a face of fills, an arc, dashes and Times text on
# the 595 x 595 page, drawn square (1190 x 1190 against -r144) and squeezed (1190 x 595 against
# -r144x72), and a face that sets a page of half the size (against -r288), each within 0.5 %
# of the ink.
# usage: compare_face.sh PSRENDER PNGDIFF WORKDIR
set -u
psrender=$1 pngdiff=$2 work=$3
if ! command -v gs >/dev/null; then
    [ -n "${CI:-}" ] && { echo "gs is missing"; exit 1; }
    echo "skipped: gs is missing"; exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cat >face.ps <<'PS'
%!PS
0.8 0.1 0.1 setrgbcolor 40 40 220 160 rectfill
0 0.5 0 setrgbcolor newpath 420 150 110 0 360 arc fill
0 0 0.7 setrgbcolor 12 setlinewidth newpath 300 420 140 30 250 arc stroke
0 setgray 6 setlinewidth [30 18] 0 setdash newpath 40 300 moveto 555 300 lineto stroke
[] 0 setdash 0.3 setgray 40 520 moveto 300 560 lineto 555 480 lineto closepath eofill
/Times-Roman findfont 72 scalefont setfont 0 setgray 60 200 moveto (Carvex) show
PS
{ echo '%!PS'; echo '297.5 297.5 setpagesize 0.5 0.5 scale'; tail -n +2 face.ps; } >half.ps
failed=0
compare() { # NAME FACE FILE WIDTH-POINTS GS-RESOLUTION
    name=$1 face=$2 file=$3 points=$4 resolution=$5
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r"$resolution" -dDEVICEWIDTHPOINTS="$points" \
       -dDEVICEHEIGHTPOINTS="$points" -dFIXEDMEDIA -dGraphicsAlphaBits=4 -dTextAlphaBits=4 \
       -sOutputFile="gs-$name.png" "$file" -c showpage || { echo "FAILED: gs on $name"; failed=1; return; }
    "$psrender" --carvex-face "$face" -o "$name.png" "$file" ||
        { echo "FAILED: psrender --carvex-face $face $file"; failed=1; return; }
    size=$(identify -format '%wx%h' "$name.png")
    [ "$size" = "$face" ] || { echo "FAILED: $name.png is $size, not $face"; failed=1; }
    "$pngdiff" "gs-$name.png" "$name.png" --fraction 0.005 --diff "diff-$name.png" || failed=1
}
compare square 1190x1190 face.ps 595 144
compare squeezed 1190x595 face.ps 595 144x72
# setpagesize in a face (the translation does not reach gs: there the page is set by options).
sed 's/^297.5 297.5 setpagesize //' half.ps >half-gs.ps
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r288 -dDEVICEWIDTHPOINTS=297.5 \
   -dDEVICEHEIGHTPOINTS=297.5 -dFIXEDMEDIA -dGraphicsAlphaBits=4 -dTextAlphaBits=4 \
   -sOutputFile=gs-half.png half-gs.ps -c showpage || { echo "FAILED: gs on half"; failed=1; }
"$psrender" --carvex-face 1190x1190 -o half.png half.ps || { echo "FAILED: psrender half.ps"; failed=1; }
"$pngdiff" gs-half.png half.png --fraction 0.005 --diff diff-half.png || failed=1
# The face's own errors: a bad size, and a PostScript error exits 1.
"$psrender" --carvex-face 0x10 face.ps 2>out.txt; [ $? = 2 ] && grep -q "wants WxH" out.txt ||
    { echo "FAILED: --carvex-face 0x10 was taken"; failed=1; }
printf '%%!\n1 0 0 setrgbcolor nonsense\n' >error.ps
"$psrender" --carvex-face 10x10 -o error.png error.ps 2>out.txt; [ $? = 1 ] && grep -q undefined out.txt ||
    { echo "FAILED: an error in a face did not exit 1"; cat out.txt; failed=1; }
exit $failed
