#!/bin/sh
# make run's demonstration: it prints the paths of the PNG files it made, two pages of the
# LaTeX example and the PostScript drawing, each a PNG with ink on it.
# usage: test_demo.sh DEMO BUILD WORKDIR
set -u
demo=$1 build=$2 work=$3
if ! command -v latex >/dev/null; then
    [ -n "${CI:-}" ] && { echo "latex is missing"; exit 1; }
    echo "skipped: latex is missing"; exit 77
fi
rm -rf "$work"
"$demo" "$build" "$work" >out.txt 2>&1 || { echo "FAILED: the demo"; cat out.txt; exit 1; }
failed=0
pngs=$(grep '\.png$' out.txt)
[ "$(echo "$pngs" | wc -l)" = 3 ] || { echo "FAILED: not three PNG paths"; cat out.txt; failed=1; }
for png in $pngs; do
    colours=$(identify -format '%k' "$png" 2>/dev/null)
    [ "${colours:-0}" -gt 1 ] || { echo "FAILED: $png is missing or blank"; failed=1; }
done
exit $failed
