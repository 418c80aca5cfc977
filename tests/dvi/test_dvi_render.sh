#!/bin/sh
# dvi-render's command line: a relative OUT.png lands in the current folder, not the DVI's,
# standard error holds only errors and warnings unless -v asks for every message, PAGES takes a
# page, a range or all, more than one page giving OUT-N.png (a page that can't be written is
# named, and the others are written), and a DVI that is a FIFO or a device is refused at once.
# usage: test_dvi_render.sh DVI-RENDER WORKDIR
set -u
render=$1 work=$2
if ! command -v tex >/dev/null; then
    [ -n "${CI:-}" ] && { echo "tex is missing"; exit 1; }
    echo "skipped: tex is missing"; exit 77
fi
rm -rf "$work" && mkdir -p "$work/doc" && cd "$work" || exit 1
printf 'Hello.\\vfill\\eject Two.\\vfill\\eject Three.\\bye\n' >doc/hello.tex
(cd doc && tex -interaction=batchmode hello.tex >/dev/null 2>&1)
[ -f doc/hello.dvi ] || { echo "FAILED: tex made no DVI"; exit 1; }
failed=0
"$render" doc/hello.dvi 1 page.png 2>err.txt || { echo "FAILED: dvi-render"; cat err.txt; failed=1; }
[ -f page.png ] || { echo "FAILED: no page.png in the current folder"; failed=1; }
[ -f doc/page.png ] && { echo "FAILED: page.png written beside the DVI"; failed=1; }
[ -s err.txt ] && { echo "FAILED: an ordinary page printed messages"; cat err.txt; failed=1; }
"$render" -v doc/hello.dvi 1 verbose.png 2>err.txt
grep -q "Loading TFM file" err.txt || { echo "FAILED: -v showed no notes"; cat err.txt; failed=1; }
mkfifo fifo.dvi && ln -s /dev/zero zero.dvi || exit 1
for dvi in fifo.dvi zero.dvi; do
    timeout -s KILL 20 "$render" $dvi 1 bad.png 2>err.txt
    [ $? -eq 2 ] || { echo "FAILED: $dvi was not refused"; cat err.txt; failed=1; }
done
rm -f page*.png
"$render" doc/hello.dvi 2-3 page.png || { echo "FAILED: dvi-render 2-3"; failed=1; }
[ -f page-2.png ] && [ -f page-3.png ] && [ ! -f page-1.png ] && [ ! -f page.png ] ||
    { echo "FAILED: 2-3 wrote"; ls page*.png; failed=1; }
cmp -s page-2.png page-3.png && { echo "FAILED: pages 2 and 3 are the same"; failed=1; }
"$render" doc/hello.dvi all all.png && [ -f all-1.png ] && [ -f all-3.png ] ||
    { echo "FAILED: all"; failed=1; }
"$render" doc/hello.dvi 3 three.png && cmp -s three.png page-3.png ||
    { echo "FAILED: page 3 alone differs from page 3 of a range"; failed=1; }
mkdir some-2.png || exit 1
"$render" doc/hello.dvi all some.png 2>err.txt
[ $? = 1 ] && [ -f some-1.png ] && [ -f some-3.png ] && grep -q "can't write .*some-2.png" err.txt ||
    { echo "FAILED: a page that can't be written"; cat err.txt; ls some*; failed=1; }
for bad in 0 3-2 2- x 1-4 4; do
    "$render" doc/hello.dvi "$bad" bad.png 2>err.txt
    [ $? = 2 ] || { echo "FAILED: PAGES $bad was taken"; failed=1; }
done
exit $failed
