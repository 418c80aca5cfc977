#!/bin/sh
# figure.eps: a small drawing with an image, written by Ghostscript as PDF and by poppler's
# pdftops as EPS.
for tool in gs pdftops; do
    command -v $tool >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
cat >figure-source.ps <<'END'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 100 60
0 0.6 0 setrgbcolor 0 0 100 60 rectfill
0 0 1 setrgbcolor 10 10 30 40 rectfill
gsave 50 10 translate 40 40 scale
8 8 8 [8 0 0 8 0 0] {<00ff00ff00ff00ffff00ff00ff00ff0000ff00ff00ff00ffff00ff00ff00ff00
00ff00ff00ff00ffff00ff00ff00ff0000ff00ff00ff00ffff00ff00ff00ff00>} image grestore
1 0 0 setrgbcolor 4 setlinewidth newpath -10 -10 moveto 110 70 lineto stroke
showpage
END
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEPSCrop -sOutputFile=figure.pdf \
    figure-source.ps && pdftops -eps figure.pdf figure.eps || { echo "FAILED: no figure.eps"; exit 1; }
