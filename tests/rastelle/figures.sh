# Makes the figures of figures.tex with ImageMagick and $RASTELLE in the current folder.
command -v convert >/dev/null || { echo "convert is missing"; exit 77; }
set -e
gradient="-size 160x100 gradient:red-blue"
convert $gradient -define png:color-type=2 photo.png
convert $gradient \( -size 160x100 gradient:white-black -rotate 90 -resize 160x100! \) \
    -compose CopyOpacity -composite -define png:color-type=6 rgba.png
convert -size 64x48 plasma:fractal -colors 16 -define png:color-type=3 palette.png
convert -size 60x40 gradient: -define png:color-type=0 -define png:bit-depth=4 gray.png
"$RASTELLE" -r72 -a photo.png photo.eps
"$RASTELLE" -r72 -h rgba.png rgba.eps
"$RASTELLE" -l palette.png palette.eps
"$RASTELLE" -r72 -n gray.png gray.eps
