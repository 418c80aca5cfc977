#!/bin/sh
# PNG pictures on a page, under a virtual X server of 1920 x 1200 with xdotool and screenshots:
# a photo, and a badge whose transparent part shows the rule under it, as dvipng draws them; a
# damaged PNG logged by its name, the line after it drawn. The pictures are made by ImageMagick.
#   check_pictures.sh VELORA TNSCTL PNGDIFF WORK
set -u
velora=$1 tnsctl=$2 pngdiff=$3 work=$4
. "$(dirname "$0")/session.sh"
need Xvfb xdotool import convert latex dvipng
on_own_display "$@"

mkdir -p "$work/open"
cd "$work/open"
convert -size 160x100 gradient:orange-navy photo.png &&
    convert -size 60x60 xc:none -fill '#20a020' -draw 'circle 30,30 30,5' badge.png &&
    head -c 300 photo.png >broken.png || fail "ImageMagick made no pictures"
top='\documentclass{article}\usepackage{graphicx}\pagestyle{empty}\begin{document}\noindent '
photo='Photo: \includegraphics[bb=0 0 160 100]{photo.png}'
badge='\rule{3cm}{20pt}\hspace{-2.5cm}\includegraphics[bb=0 0 60 60]{badge.png}'
last='The last line is drawn.'
printf '%s\n\n\\noindent %s\n\n\\noindent Broken: %s end.\n\n\\noindent %s\n\\end{document}\n' \
    "$top$photo" "$badge" '\includegraphics[bb=0 0 40 40]{broken.png}' "$last" >doc.tex
mkdir -p "$work/page" && cp doc.tex photo.png badge.png broken.png "$work/page/"
(cd "$work/page" && latex -interaction=batchmode doc.tex >/dev/null 2>&1 &&
    dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -o ../page.png doc.dvi >/dev/null 2>&1) ||
    fail "latex or dvipng failed"
# The pictures' part of the page (the photo, the badge over the rule), on both.
shown_part "$top" "$last" "$work/page.png" doc.tex 270 230 420 400
"$pngdiff" "$work/part.png" "$work/shown.png" --fraction 0.01 ||
    fail "the photo and the badge over the rule are not drawn as dvipng draws them"
"$tnsctl" --messages 1000 | grep -q "ERROR: Image was not loaded: broken.png" ||
    fail "the damaged picture is not logged by its name"
kill -0 $pid 2>/dev/null || fail "Velora ended"
