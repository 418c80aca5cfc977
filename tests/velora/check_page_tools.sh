#!/bin/sh
# Velora's page tools as a user sees them, under a virtual X server of 1920 x 1200 with xdotool,
# screenshots and xclip, on a 25-page hyperref document: the page at zoom 1 on opening (with the
# Outline pane shown); Ctrl+- and Ctrl++ showing page 1 as dvipng draws it at 108 and 180 dpi;
# the wheel turned right and Shift+wheel scrolling right; Fit Width and Fit Page; Ctrl+wheel a
# step each way; Ctrl+G to a printed page number, Ctrl+PgDn and Ctrl+PgUp; the source caret
# resting on a line of another page, and Ctrl+J, showing its page; Ctrl+click putting the caret
# into the clicked word on the line synctex edit gives; a drag over two lines and Ctrl+C giving
# dvi2tty's two lines, also from a drag that ends far past the last line's end; Ctrl+drag
# giving an image/png equal to the screen there; Ctrl+right-drag
# zooming by min(height/100, width/200) of the view, a 4 x 100 one doing nothing and a 6 x 6
# one no more than the view can draw.
#   check_page_tools.sh VELORA TNSCTL PNGDIFF WORK
set -u
velora=$1 tnsctl=$2 pngdiff=$3 work=$4
. "$(dirname "$0")/session.sh"
need Xvfb xdotool import convert latex dvipng dvi2tty synctex xclip
on_own_display "$@"
export TARNEL_TEST_MSGBOX=ok

# 25 pages, each a section and two lines, every line a source line of its own.
mkdir -p "$work/doc"
{
    printf '%s\n' '\documentclass{article}' '\usepackage{hyperref}' '\begin{document}'
    for n in $(seq 25); do
        printf '%s\n' "\\section{Harbour $n}" "\\noindent alpha bravo charlie delta $n\\\\" \
            "echo foxtrot golf hotel $n" '\newpage'
    done
    printf '%s\n' '\end{document}'
} >"$work/doc/doc.tex"
(cd "$work/doc" && latex -interaction=batchmode -synctex=1 doc.tex >/dev/null 2>&1 &&
    latex -interaction=batchmode -synctex=1 doc.tex >/dev/null 2>&1) || fail "latex failed"
# Page N at D dpi as dvipng draws it: $work/pN-D.png
page() {
    dvipng -q -D "$2" -T 8.5in,11in -O 1in,1in -p "$1" -l "$1" -o "$work/p$1-$2.png" \
        "$work/doc/doc.dvi" >/dev/null || fail "dvipng failed on page $1"
}
for d in 108 144 180; do page 1 $d; done
for n in 19 20 23; do page $n 144; done

# The first line of a page image on the screen: "X Y W H" of its place.
found() {
    "$pngdiff" --first-line "$1" "$work/screen.png" --fraction 0.1 |
        sed -n 's/.*first line \([0-9]*\)x\([0-9]*\) found at \([0-9]*\),\([0-9]*\).*/\3 \4 \1 \2/p'
}
# The newest logged value: "Set New Zoom Factor: " and the view's "Window=W x H".
zoom() { "$tnsctl" --messages 1000 | sed -n 's/.*Set New Zoom Factor: \([0-9.]*\).*/\1/p' | head -1; }
bars() {
    "$tnsctl" --messages 1000 | sed -n \
        's/.*Window=\([0-9]*\) x \([0-9]*\), Slide = \([0-9]*\) x \([0-9]*\).*/\1 \2 \3 \4/p' |
        head -1
}
# Waits for the zoom to become Z.
zoomed() {
    for _ in $(seq 100); do
        z=$(zoom)
        [ -n "$z" ] && awk -v a="$z" -v b="$1" 'BEGIN { exit !(a - b < 0.002 && b - a < 0.002) }' &&
            return 0
        sleep 0.2
    done
    return 1
}
# Waits up to a minute for the first line of page image $1 to stand left of x $2 on the screen:
# its x then in $left, else "".
moved_left() {
    deadline=$(($(date +%s) + 60))
    while :; do
        import -window root "$work/screen.png"
        left=$(found "$1" | cut -d' ' -f1)
        [ -n "$left" ] && [ -n "$2" ] && [ "$left" -lt "$2" ] && return 0
        [ "$(date +%s)" -lt $deadline ] || return 1
        sleep 0.5
    done
}
# Waits up to a minute for Ctrl+C to put something into the clipboard in place of "none".
copied() {
    for _ in $(seq 300); do
        [ "$(xclip -o -selection clipboard 2>/dev/null)" != none ] && return 0
        sleep 0.2
    done
    return 1
}
# The text lines of a page image, top to bottom: "TOP BOTTOM" of each run of rows with ink.
bands() {
    convert "$1" -colorspace gray -scale '1x!' -depth 8 txt:- |
        sed -n 's/^0,\([0-9]*\): *(\([0-9.]*\).*/\1 \2/p' |
        awk '$2 < 254 { if (!inside) top = $1; inside = 1; bottom = $1; next }
             inside { print top, bottom; inside = 0 }'
}

cd "$work/doc"
start_velora doc.tex
# Opening shows the outline beside the page, and page 1 at zoom 1.
shows "$work/p1-144.png" || fail "page 1 does not show at zoom 1 on opening (zoom $(zoom))"
set -- $(found "$work/p1-144.png")
line1x=$1 line1y=$2 line1w=$3 line1h=$4
# The focus on the page: a click left of its first line.
xdotool mousemove --sync $((line1x - 30)) $((line1y + line1h / 2)) click 1

xdotool key ctrl+minus
shows "$work/p1-108.png" || fail "Ctrl+- does not show page 1 at 108 dpi (zoom $(zoom))"
xdotool key ctrl+plus
zoomed 1 || fail "Ctrl++ gives zoom $(zoom), not 1"
xdotool key ctrl+equal
shows "$work/p1-180.png" || fail "Ctrl++ twice does not show page 1 at 180 dpi (zoom $(zoom))"

# The wheel turned right, and Shift with the wheel turned down, show more of the right.
import -window root "$work/screen.png"
before=$(found "$work/p1-180.png" | cut -d' ' -f1)
xdotool click 7 click 7
moved_left "$work/p1-180.png" "$before" ||
    fail "the wheel turned right moves the first line from x $before to $left"
after=$left
xdotool keydown shift click 5 click 5 keyup shift
moved_left "$work/p1-180.png" "$after" ||
    fail "Shift+wheel down moves the first line from x $after to $left"

# Fit Width: the page and its margins fill the view's width.
fits_width() {
    set -- $(bars)
    [ $# -eq 4 ] && [ $(($3 - $1)) -le 4 ] && [ $(($1 - $3)) -le 4 ]
}
menu v w
eventually fits_width || fail "Fit Width: view and slide $(bars)"
# The whole page shows: the slide fills the view's height or width, and passes neither.
fits_page() {
    set -- $(bars)
    [ $# -eq 4 ] && [ $(($3 - $1)) -le 4 ] && [ $(($4 - $2)) -le 4 ] &&
        { [ $(($1 - $3)) -le 4 ] || [ $(($2 - $4)) -le 4 ]; }
}
menu v p
eventually fits_page || fail "Fit Page: view and slide $(bars)"

# Ctrl+0, then Ctrl+wheel a step up and one down.
xdotool key ctrl+0
zoomed 1 || fail "Ctrl+0 gives zoom $(zoom)"
xdotool keydown ctrl click 4 keyup ctrl
zoomed 1.25 || fail "Ctrl+wheel up gives zoom $(zoom), not 1.25"
xdotool keydown ctrl click 5 keyup ctrl
zoomed 1 || fail "Ctrl+wheel down gives zoom $(zoom), not 1"
# The wheel turned left brings the page's left side back into the narrow view.
xdotool click --repeat 30 --delay 20 6

# Go to Page: 19 is printed on page 19; Ctrl+PgDn shows page 20, Ctrl+PgUp page 19.
xdotool key ctrl+g
window "^Go to Page$" >/dev/null || fail "Ctrl+G shows no Go to Page box"
xdotool key ctrl+a
xdotool type 19
xdotool key Return
shows "$work/p19-144.png" || fail "Go to Page 19 does not show page 19"
xdotool key ctrl+Next
shows "$work/p20-144.png" || fail "Ctrl+PgDn does not show page 20"
xdotool key ctrl+Prior
shows "$work/p19-144.png" || fail "Ctrl+PgUp does not show page 19 again"

# The source caret moved to page 23's heading line shows that page once it rests there; after
# going to page 5, Ctrl+J shows it again.
heading=$(grep -n 'section{Harbour 23}' doc.tex | cut -d: -f1)
xdotool mousemove --sync $((X + 200)) $((Y + 300)) click 1
xdotool key ctrl+l
window "^Go to Line$" >/dev/null || fail "Ctrl+L shows no Go to Line box"
xdotool type "$heading"
xdotool key Return
shows "$work/p23-144.png" || fail "the caret resting on page 23's heading does not show page 23"
xdotool key ctrl+g
window "^Go to Page$" >/dev/null || fail "Ctrl+G shows no Go to Page box"
xdotool key ctrl+a
xdotool type 5
xdotool key Return
gone "^Go to Page$" || fail "the Go to Page box stays after Return"
xdotool key ctrl+j
shows "$work/p23-144.png" || fail "Ctrl+J after Go to Page 5 does not show page 23"

# Ctrl+click into the first word of page 23's third line, then a marker typed: it lands inside
# that word, on the line synctex edit gives for the place. Lines of the page image are placed on
# the screen by its first line.
bands "$work/p23-144.png" >"$work/bands"
[ "$(wc -l <"$work/bands")" -ge 3 ] || fail "page 23's image has fewer than three lines"
inkx=$(convert "$work/p23-144.png" -trim -format '%X' info: | tr -d +)
top=$(sed -n 1p "$work/bands" | cut -d' ' -f1)
middle() { sed -n "${1}p" "$work/bands" | awk -v t="$top" '{ print int(($1 + $2) / 2) - t }'; }
second=$(middle 2) third=$(middle 3)
# where the third line's ink ends, from the page's left
set -- $(sed -n 3p "$work/bands")
third_end=$(convert "$work/p23-144.png" -crop "2000x$(($2 - $1 + 1))+0+$1" -trim \
    -format '%[fx:page.x + w]' info:)
import -window root "$work/screen.png"
set -- $(found "$work/p23-144.png")
[ $# -eq 4 ] || fail "page 23's first line is not on the screen"
hx=$1 hy=$2 hw=$3
cx=$((hx + 12)) cy=$((hy + third))
xdotool mousemove --sync $cx $cy keydown ctrl click 1 keyup ctrl
sleep 1
xdotool type QQ
xdotool key ctrl+s
eventually grep -q 'QQ' doc.tex || true # the check below says what is wrong
marked=$(grep -n 'QQ' doc.tex | head -1)
bpx=$(((inkx + cx - hx) / 2)) bpy=$(((top + third) / 2))
expected=$(synctex edit -o "23:$bpx:$bpy:doc.dvi" | sed -n 's/^Line:\([0-9]*\).*/\1/p' | head -1)
[ -n "$marked" ] || fail "the marker typed after Ctrl+click is in no line of doc.tex"
[ "${marked%%:*}" = "$expected" ] ||
    fail "Ctrl+click put the caret on line ${marked%%:*}, synctex edit gives $expected"
echo "$marked" | grep -q '[a-z]QQ[a-z]' || fail "the marker is not inside the word: $marked"
xdotool key BackSpace BackSpace ctrl+s
shows "$work/p23-144.png" || fail "page 23 does not show again without the marker"

# A drag over page 23's second and third lines and Ctrl+C: the clipboard holds dvi2tty's two
# lines.
import -window root "$work/screen.png"
set -- $(found "$work/p23-144.png")
hx=$1 hy=$2 hw=$3
# from just past the third line's end back to the second line's first letter
printf 'none' | xclip -selection clipboard
xdotool mousemove --sync $((hx + third_end - inkx + 3)) $((hy + third)) mousedown 1
xdotool mousemove --sync $((hx + hw / 2)) $((hy + second))
xdotool mousemove --sync $((hx + 1)) $((hy + second)) mouseup 1
sleep 0.5
xdotool key ctrl+c
copied || fail "the clipboard has no text"
lines() { tr -s ' ' | sed 's/^ *//; s/ *$//' | grep -v '^$'; }
xclip -o -selection clipboard 2>/dev/null | lines >"$work/copied.txt"
dvi2tty -p23 -l23 doc.dvi 2>/dev/null | lines | sed -n 2,3p >"$work/tty.txt"
cmp -s "$work/tty.txt" "$work/copied.txt" ||
    fail "the copied text is '$(cat "$work/copied.txt")', dvi2tty gives '$(cat "$work/tty.txt")'"
grep -q "The selected text has been copied into the Clipboard." "$work/velora.log" ||
    fail "no box said the text was copied"
# The same two lines from the second line's first letter to 80 px past the third line's end,
# farther than the hit test reaches from its last glyph.
printf 'none' | xclip -selection clipboard
xdotool mousemove --sync $((hx + 1)) $((hy + second)) mousedown 1
xdotool mousemove --sync $((hx + third_end - inkx + 80)) $((hy + third)) mouseup 1
sleep 0.5
xdotool key ctrl+c
copied || fail "a drag ending past the line's end copied nothing"
xclip -o -selection clipboard 2>/dev/null | lines >"$work/copied.txt"
cmp -s "$work/tty.txt" "$work/copied.txt" ||
    fail "a drag ending past the line's end copied '$(cat "$work/copied.txt")'"

# Ctrl+drag: the clipboard's image/png is the screen there (once the drag's frame is gone).
sx=$((hx - 20)) sy=$((hy - 10))
xdotool mousemove --sync $sx $sy keydown ctrl mousedown 1
xdotool mousemove --sync $((sx + 100)) $((sy + 40))
xdotool mousemove --sync $((sx + 160)) $((sy + 70)) mouseup 1 keyup ctrl
snapshot() { xclip -o -selection clipboard -t image/png >"$work/snapshot.png" 2>/dev/null; }
eventually snapshot || fail "the clipboard has no image/png"
# the page caret may blink inside it
same_there() {
    import -window root "$work/after-snapshot.png" &&
        convert "$work/after-snapshot.png" -crop 160x70+$sx+$sy +repage "$work/screen-there.png" &&
        "$pngdiff" "$work/screen-there.png" "$work/snapshot.png" --fraction 0.05 >/dev/null
}
eventually same_there || fail "the snapshot differs from the screen there"
grep -q "The selected area has been copied into the Clipboard." "$work/velora.log" ||
    fail "no box said the area was copied"

# Ctrl+right-drag 200 x 100 zooms by min(height / 100, width / 200) of the view; 4 x 100 does
# nothing.
xdotool key ctrl+0
zoomed 1 || fail "Ctrl+0 gives zoom $(zoom)"
xdotool mousemove --sync $((hx + 20)) $((hy + 4)) keydown ctrl mousedown 3
xdotool mousemove --sync $((hx + 24)) $((hy + 54))
xdotool mousemove --sync $((hx + 24)) $((hy + 104)) mouseup 3 keyup ctrl
sleep 1
zoomed 1 || fail "a 4 x 100 Ctrl+right-drag changed the zoom to $(zoom)"
xdotool mousemove --sync $((hx + 20)) $((hy + 4)) keydown ctrl mousedown 3
xdotool mousemove --sync $((hx + 120)) $((hy + 54))
xdotool mousemove --sync $((hx + 220)) $((hy + 104)) mouseup 3 keyup ctrl
sleep 1
# the view's client size as the zoom found it, with both scroll bars
set -- $(bars)
want=$(awk -v w="$1" -v h="$2" \
    'BEGIN { f = h / 100; if (w / 200 < f) f = w / 200; printf "%.6f", f }')
zoomed "$want" || fail "a 200 x 100 Ctrl+right-drag gives zoom $(zoom), not $want"
# A 6 x 6 one multiplies by 44 at most, and the zoom stays within the widest page the view
# draws (32000 pixels).
xdotool mousemove --sync $((hx + 20)) $((hy + 4)) keydown ctrl mousedown 3
xdotool mousemove --sync $((hx + 26)) $((hy + 10)) mouseup 3 keyup ctrl
zoomed "$(awk 'BEGIN { printf "%.6f", 32000 / 1224 }')" ||
    fail "a 6 x 6 Ctrl+right-drag gives zoom $(zoom), not the highest"
exit 0
