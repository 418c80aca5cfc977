#!/bin/sh
# make run's job both ways. Without a display: the paths of the PNG files it made (two pages
# of the LaTeX example and the PostScript drawing, each with ink on it), a PDF of the sample
# that qpdf finds sound and whose text has the title, and the line naming Velora. Under a
# virtual X server: Velora's window shows the first line of the sample's page 1 as dvipng draws
# it (the section heading), closing the window ends the demo with code 0, and the repository's example is unchanged.
# usage: test_demo.sh DEMO BUILD WORKDIR PNGDIFF
set -u
demo=$1 build=$2 work=$3 pngdiff=$4
for tool in latex qpdf pdftotext Xvfb xdotool xdpyinfo import convert dvipng; do
    if ! command -v $tool >/dev/null 2>&1; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
sample=$(dirname "$demo")/../examples/sample.tex
fail() { echo "FAILED: $*"; exit 1; }

if [ -z "${DEMO_UNDER_X:-}" ]; then
    rm -rf "$work" && mkdir -p "$work"
    env -u DISPLAY "$demo" "$build" "$work/headless" >out.txt 2>&1 || { cat out.txt; fail "the demo"; }
    pngs=$(grep '^/.*\.png$' out.txt)
    [ "$(echo "$pngs" | wc -l)" = 3 ] || { cat out.txt; fail "not three PNG paths"; }
    for png in $pngs; do
        colours=$(identify -format '%k' "$png" 2>/dev/null)
        [ "${colours:-0}" -gt 1 ] || fail "$png is missing or blank"
    done
    pdf=$(grep '^/.*\.pdf$' out.txt)
    [ "$pdf" = "$work/headless/sample.pdf" ] || { cat out.txt; fail "no PDF path"; }
    qpdf --check "$pdf" >/dev/null || fail "qpdf finds $pdf unsound"
    pdftotext "$pdf" - | grep -q "The Tarnel TEX suite" || fail "the PDF lacks the sample's title"
    grep -q "No display: run \`$build/bin/velora FILE.tex\` on a desktop" out.txt ||
        fail "the demo does not say how to open Velora"
    DEMO_UNDER_X=1 exec /usr/bin/python3 "$(dirname "$0")/../support/private_display.py" \
        1920x1200x24 "$0" "$@"
fi

export XDG_CONFIG_HOME="$work/config" APPDATA="$work/appdata"
before=$(cksum <"$sample")
(cd "$work" && cp "$sample" reference.tex && latex -interaction=batchmode reference.tex >/dev/null &&
    dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -p 1 -l 1 -o page.png reference.dvi >/dev/null &&
    # From the section heading down, left part: the default window cuts the centred title at its
    # right edge, and the page's caret stands on the title.
    convert page.png -crop 673x600+0+420 +repage reference.png) ||
    fail "latex, dvipng or convert failed on the sample"
"$demo" "$build" "$work/windowed" >"$work/windowed.log" 2>&1 &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null' EXIT
w=""
for _ in $(seq 300); do
    w=$(xdotool search --onlyvisible --name "Tarnel Velora" 2>/dev/null | tail -1)
    [ -n "$w" ] && break
    sleep 0.2
done
[ -n "$w" ] || { cat "$work/windowed.log"; fail "no Velora window within a minute"; }
shown=""
for _ in $(seq 60); do
    import -window root "$work/screen.png" &&
        "$pngdiff" --first-line "$work/reference.png" "$work/screen.png" --fraction 0.1 >/dev/null &&
        shown=1 && break
    sleep 0.5
done
[ -n "$shown" ] || fail "Velora does not show the sample's first page"
xdotool windowfocus --sync "$w" && xdotool key alt+f && sleep 0.3 && xdotool key x
for _ in $(seq 100); do
    kill -0 $demo_pid 2>/dev/null || break
    sleep 0.2
done
kill -0 $demo_pid 2>/dev/null && fail "closing Velora does not end the demo"
# Once reaped, the demo's pid may soon be another program's: the trap must not signal it.
code=0
wait $demo_pid || code=$?
trap - EXIT
[ $code = 0 ] || fail "the demo ended with code $code"
[ "$(cksum <"$sample")" = "$before" ] || fail "examples/sample.tex changed"
[ -f "$work/windowed/velora/sample.tex" ] || fail "Velora did not open a copy of the sample"
exit 0
