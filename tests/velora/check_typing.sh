#!/bin/sh
# Typing and moving in Velora's source pane as a user does it, in the default window on a
# virtual X server of 1920 x 1200 with xdotool: two long sentences typed at the end of a line,
# at 80 and at 20 ms a key (the second while TeX runs), land there whole and in order, past the
# pane's right edge; Home goes back to the start of the line's last row, Ctrl+End to the end of
# a 400-line file, Page Down three pages down, and a click after three wheel notches lands on
# the clicked row. After Ctrl+S the file holds exactly that, with its LF line ends. Keys typed
# while TeX runs on without end are saved.
#   check_typing.sh VELORA TNSCTL WORK
set -u
velora=$1 tnsctl=$2 work=$3
. "$(dirname "$0")/session.sh"
need Xvfb xdotool
on_own_display "$@"

# The 1-based number of the line holding the text in the file.
line_of() {
    grep -n -F "$1" "$2" | cut -d: -f1
}

cd "$work"
{
    # Line 4 keeps TeX busy for a while at every run: keys come while it runs.
    printf '\\documentclass{article}\n\\begin{document}\nA\n'
    printf '\\loop\\advance\\count255 1 \\ifnum\\count255<999999 \\repeat\n'
    for i in $(seq 5 398); do echo "Line $i of the text."; done
    printf '\\end{document}\n'
} >lines.tex
cp lines.tex original.tex
slow="the slow sentence is typed at eighty milliseconds a key and runs on past the right edge of the pane 0123456789 ok"
fast="and this fast sentence follows it at twenty milliseconds a key, every letter in its place and in order 987654321 ok"

start_velora lines.tex
click_x=$((X + 200)) click_y=$((Y + 300))
click_at $click_x $click_y
xdotool key ctrl+Home Down Down End
xdotool type --delay 80 " $slow"
# The keys have paused: TeX runs, and the next sentence is typed while it does.
sleep 0.3
xdotool type --delay 20 " $fast"
xdotool key Home
xdotool type "<"
xdotool key ctrl+End
xdotool type "QQEND"
xdotool key ctrl+Home Next Next Next
xdotool type "QQPGDN"
xdotool key ctrl+Home
click_at $click_x $click_y
xdotool type "QQM1"
xdotool key ctrl+Home
xdotool click 5 click 5 click 5
sleep 0.5
xdotool click 1
xdotool type "QQM2"
sleep 0.5
xdotool key ctrl+s
for _ in $(seq 100); do
    cmp -s lines.tex original.tex || break
    sleep 0.2
done
cmp -s lines.tex original.tex && fail "Ctrl+S saved nothing"
sleep 0.5

grep -q "$(printf '\r')" lines.tex && fail "saving turned LF line ends into CR LF"
# Home goes to the start of the typed line's last row (the buffer wraps it).
sed -n 3p lines.tex | sed 's/ </ /' | grep -qxF "A $slow $fast" ||
    fail "line 3 is not the two sentences typed at its end: $(sed -n 3p lines.tex)"
[ "$(tail -1 lines.tex)" = QQEND ] || fail "Ctrl+End did not reach the end of the file"
pgdn=$(line_of QQPGDN lines.tex)
page=$(((pgdn - 1) / 3))
[ $((page * 3 + 1)) = "$pgdn" ] && [ $page -ge 20 ] ||
    fail "Page Down x3 from the top went to line $pgdn, not three pages down"
sed -n "${pgdn}p" lines.tex | grep -q "^QQPGDN" || fail "Page Down left the line's start"
m1=$(line_of QQM1 lines.tex) m2=$(line_of QQM2 lines.tex)
[ -n "$m1" ] && [ -n "$m2" ] && [ $((m2 - m1)) = 9 ] ||
    fail "after three wheel notches (9 lines) the click went to line $m2, not $((m1 + 9))"
sed 3d original.tex >others.tex
sed -e 3d -e '$d' -e 's/QQPGDN//' -e 's/QQM[12]//' lines.tex | cmp -s - others.tex ||
    fail "the rest of the file changed"

# A run of TeX that never ends the page keeps no key waiting: what is typed while it runs
# shows and is saved, and the program ends as always.
xdotool key ctrl+Home Down Down End
xdotool type --delay 20 ' \loop\iftrue\repeat'
sleep 0.5
xdotool type ' QQLIVE'
sleep 0.3
xdotool key ctrl+s
for _ in $(seq 100); do
    grep -qF '\repeat QQLIVE' lines.tex && break
    sleep 0.2
done
grep -qF '\repeat QQLIVE' lines.tex || fail "keys typed while TeX ran on without end waited for it"

menu f x
wait $pid || fail "Alt+F X did not end Velora with 0"
pid=""
echo "velora: typing checks passed"
