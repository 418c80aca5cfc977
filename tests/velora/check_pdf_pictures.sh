#!/bin/sh
# PDF pictures of dvipdfmx's specials on a page, under a virtual X server of 1920 x 1200 with
# xdotool and screenshots: mwe's example-image and a drawing made by Ghostscript's pdfwrite, as
# pdftoppm draws dvipdfmx's page but for hairlines; a damaged PDF logged by its name, the line
# after it drawn.
#   check_pdf_pictures.sh VELORA TNSCTL PNGDIFF WORK
set -u
velora=$1 tnsctl=$2 pngdiff=$3 work=$4
. "$(dirname "$0")/session.sh"
need Xvfb xdotool import convert latex dvipdfmx dvipng pdftoppm gs
on_own_display "$@"

mkdir -p "$work/open"
cd "$work/open"
printf '%s\n' '%!' '<< /PageSize [200 120] >> setpagedevice' \
    '0 0.5 0 setrgbcolor 10 10 moveto 190 60 lineto 10 110 lineto closepath fill' \
    '0 0 1 setrgbcolor 6 setlinewidth 150 20 moveto 150 100 lineto stroke showpage' >drawing.ps &&
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=drawing.pdf drawing.ps &&
    head -c 300 drawing.pdf >broken.pdf || fail "Ghostscript made no PDF"
top='\documentclass[dvipdfmx]{article}\usepackage{graphicx}\pagestyle{empty}\begin{document}'
# the boxes given: TeX runs without the shell escape through which graphicx asks extractbb
pictures='\noindent\includegraphics[width=5cm,bb=0 0 320 240]{example-image.pdf}
\includegraphics[width=2cm,bb=0 0 200 120]{drawing.pdf}'
last='The last line is drawn.'
printf '%s\n%s\n\n\\noindent Broken: %s end.\n\n\\noindent %s\n\\end{document}\n' "$top" \
    "$pictures" '\includegraphics[bb=0 0 40 40]{broken.pdf}' "$last" >doc.tex
# dvipdfmx stops at the damaged file: its page has an empty one in its place
mkdir -p "$work/page" && cp doc.tex drawing.pdf "$work/page/"
(cd "$work/page" && printf '%s\n' '%!' '<< /PageSize [40 40] >> setpagedevice showpage' |
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=broken.pdf - &&
    latex -interaction=batchmode doc.tex >/dev/null 2>&1 &&
    dvipdfmx -q doc.dvi >/dev/null 2>&1 &&
    pdftoppm -r 144 -png -singlefile doc.pdf ../page >/dev/null 2>&1) ||
    fail "latex, dvipdfmx or pdftoppm failed"
# The pictures' part of the page, on both; the image's frame, stroked on its clipped edges, is
# cut where the edge lies, where pdftoppm's clip takes whole rows.
shown_part "$top" "$last" "$work/page.png" doc.tex 260 240 412 230
"$pngdiff" "$work/part.png" "$work/shown.png" --tolerance 128 --fraction 0.1 ||
    fail "the PDF pictures are not drawn as pdftoppm draws dvipdfmx's page"
"$tnsctl" --messages 1000 | grep -q "ERROR: a picture can't be drawn: .*broken.pdf" ||
    fail "the damaged picture is not logged by its name"
kill -0 $pid 2>/dev/null || fail "Velora ended"
