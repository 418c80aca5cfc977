#!/bin/sh
# Editing in Velora as a user does it, under a virtual X server of 1920 x 1200 with xdotool and
# screenshots: the first line of page 1 as dvipng draws it, a word typed into the source that
# the page follows without a command while the file stays as it was, saving with Ctrl+S and
# through the File menu, undo through the Edit menu, TeX's error line in the message ring, a
# fatal error keeping the last good page in a red frame, and
# Alt+F X asking "Save changes to FILE?" before it drops an edit, Yes saving and No not, and
# Save As giving the buffer, its tab, the page and the typesetting a new name, and a line of
# 40,000 bytes without a blank saved as it was.
#   check_editing.sh VELORA TNSCTL PNGDIFF WORK
set -u
velora=$1 tnsctl=$2 pngdiff=$3 work=$4
. "$(dirname "$0")/session.sh"
need Xvfb xdotool import convert latex dvipng
on_own_display "$@"

# The first line of page 1 of a LaTeX text as dvipng draws it, into $work/NAME.png.
reference() {
    mkdir -p "$work/$1" && printf '%s' "$2" >"$work/$1/live.tex"
    (cd "$work/$1" && latex -interaction=batchmode live.tex >/dev/null 2>&1 &&
        dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -p 1 -l 1 -o ../$1.png live.dvi >/dev/null) ||
        fail "latex or dvipng failed on $1"
}

text='\documentclass{article}
\begin{document}
Velora shows this line first.

A second paragraph.
\end{document}
'
edited=$(printf '%s' "$text" | sed 's/^Velora shows/Quick Velora shows/')
reference before "$text"
reference after "$edited"
printf '%s' "$text" >"$work/live.tex"

cd "$work"
start_velora live.tex
shows "$work/before.png" || fail "page 1's first line is not on the screen"
"$pngdiff" --first-line "$work/after.png" "$work/screen.png" --fraction 0.1 >/dev/null &&
    fail "the edited line is found on the screen before the edit"

# A click into the source, Ctrl+Home, Down, Down and a word.
click_at $((X + 200)) $((Y + 300))
xdotool key ctrl+Home Down Down
xdotool type --delay 50 "Quick "
shows "$work/after.png" || fail "the page does not show the typed word"
cmp -s live.tex before/live.tex || fail "the file changed before it was saved"

xdotool key ctrl+s
eventually grep -q "^Quick Velora shows" live.tex || fail "Ctrl+S did not save the edit"
xdotool type "Z"
menu f s
eventually grep -q "^Quick ZVelora shows" live.tex || fail "File, Save did not save"
xdotool type "Y"
menu e u
sleep 0.5
xdotool key ctrl+s
sleep 1
grep -q "^Quick ZVelora shows" live.tex || fail "Edit, Undo and Ctrl+S did not take the letter out"

# An undefined control sequence: TeX's error line as latex -file-line-error reports it.
xdotool type '\nosuchcommand '
printf '%s' "$text" | sed 's/^Velora shows/Quick Z\\nosuchcommand Velora shows/' >"$work/error.tex"
line=$(cd "$work" && latex -file-line-error -interaction=nonstopmode error.tex 2>/dev/null |
    sed -n 's|^\(\./\)\{0,1\}error.tex:\([0-9]*\):.*|\2|p' | head -1)
[ -n "$line" ] || fail "latex reports no error line"
logged "TeXError line=$line," || fail "no TeXError line=$line in the message ring"
"$tnsctl" --messages 1000 | grep -q "Can't find buffer: \* Console \*" &&
    fail "TeX's terminal output finds no console buffer"

# An argument never closed: the file ends inside it and TeX gives up (an emergency stop). The
# last good page stays on the screen in a red frame (out of date), the message ring says so and
# names the file's last line, where TeX stopped reading; closing the argument mends it. The
# argument is typed behind a comment sign on the last line, so every text TeX sees on the way
# ends fatally (no legal \end) and the last good page is the one before the first key.
printf '%s' "$text" | sed 's/^Velora shows/Quick Z\\nosuchcommand Velora shows/' >"$work/good.tex"
# (latex reports the undefined control sequence, and makes the page without it)
(cd "$work" && { latex -interaction=batchmode good.tex >/dev/null 2>&1 || :; } &&
    dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -p 1 -l 1 -o lastgood.png good.dvi >/dev/null) ||
    fail "latex or dvipng failed on the last good text"
shows "$work/lastgood.png" || fail "the page does not show the text before the fatal error"
# Pixels of the page view's red: the out-of-date frame.
red_pixels() {
    import -window root "$work/screen.png" &&
        convert "$work/screen.png" -alpha off -fill black +opaque "#FF0000" -fill white \
            -opaque "#FF0000" -format "%[fx:round(mean*w*h)]" info:
}
[ "$(red_pixels)" -lt 100 ] || fail "a red frame before the fatal error"
"$tnsctl" --log "" "check fatal error" 1
xdotool key ctrl+End Up Home
xdotool type --delay 50 '%\long\def\x#1{}\x{'
xdotool key Home Delete
xdotool key --repeat 18 Right
logged "TeX ended in a fatal error" || fail "no fatal error in the message ring"
lines=$(wc -l <"$work/good.tex")
"$tnsctl" --messages 1000 | sed '/check fatal error$/q' | grep -q "TeXError line=$lines," ||
    fail "the fatal error does not name the last line ($lines)"
sleep 1
shows "$work/lastgood.png" || fail "after the fatal error the last good page is not on the screen"
[ "$(red_pixels)" -ge 1000 ] || fail "the page kept after the fatal error is not framed in red"
xdotool type '}'
for _ in $(seq 60); do
    [ "$(red_pixels)" -lt 100 ] && break
    sleep 0.5
done
[ "$(red_pixels)" -lt 100 ] || fail "the red frame stays after the argument was closed"
shows "$work/lastgood.png" || fail "the mended page does not show the text"

# Alt+F X with the unsaved edit asks; Escape cancels and Velora runs on with the file as saved.
saved=$(cat live.tex)
menu f x
window "^Velora$" >/dev/null || fail "Alt+F X with an unsaved edit asked nothing"
xdotool key Escape
sleep 1
kill -0 $pid 2>/dev/null || fail "Velora ended after Escape"
[ "$(cat live.tex)" = "$saved" ] || fail "the file changed after Escape"
xdotool windowfocus --sync "$w"
xdotool key ctrl+s
sleep 1
menu f x
wait $pid || fail "Alt+F X after Ctrl+S did not end Velora with 0"

# The question's text, and its Yes and No answers, given through the test answer.
for answer in yes no; do
    printf '%s' "$text" >live.tex
    : >velora.log
    TARNEL_TEST_MSGBOX=$answer start_velora live.tex
    click_at $((X + 200)) $((Y + 300))
    xdotool key ctrl+Home Down Down
    xdotool type "W"
    sleep 0.5
    menu f x
    wait $pid || fail "Alt+F X answered $answer did not end Velora with 0"
    grep -q "^Velora: Save changes to .*live.tex?$" velora.log ||
        fail "no question \"Save changes to live.tex?\" (answered $answer)"
    if [ $answer = yes ]; then
        grep -q "^WVelora shows" live.tex || fail "Yes did not save the edit"
    else
        cmp -s live.tex before/live.tex || fail "No saved the edit"
    fi
done
# Save As: the buffer and its one tab take the new name, the old file stays as it was, and a
# word typed afterwards is on the page TeX makes of the new file and in that file.
printf '%s' "$text" >live.tex
start_velora live.tex
shows "$work/before.png" || fail "page 1's first line is not on the screen"
"$tnsctl" --log "" "check Save As" 1
menu f a && choose "Save As" "$work/renamed.tex"
for _ in $(seq 50); do
    [ -f renamed.tex ] && break
    sleep 0.2
done
[ -f renamed.tex ] || fail "Save As wrote no renamed.tex"
sleep 1
xdotool windowfocus --sync "$w"
click_at $((X + 200)) $((Y + 300))
xdotool key ctrl+Home Down Down
xdotool type --delay 50 "Quick "
shows "$work/after.png" || fail "the page does not show the word typed after Save As"
xdotool key ctrl+s
eventually grep -q "^Quick Velora shows" renamed.tex ||
    fail "Ctrl+S after Save As did not save to the new file"
cmp -s live.tex before/live.tex || fail "Save As changed the old file"
"$tnsctl" --messages 1000 | sed '/check Save As$/q' | grep -q "Load file: .*live.tex" &&
    fail "after Save As the old file was opened again (a second tab)"
menu f x
wait $pid || fail "Alt+F X after Save As did not end Velora with 0"
# A line of 40,000 bytes without a blank (a comment after the end): with an edit on another line
# the saved file has the line's bytes, nothing added.
wide=$(python3 -c "print(''.join(chr(97 + i * 7 % 26) for i in range(40000)), end='')")
printf '%s%%%s\n' "$text" "$wide" >wide.tex
printf '%s\n%%%s\n' "$edited" "$wide" >wide.expected
start_velora wide.tex
click_at $((X + 200)) $((Y + 300))
xdotool key ctrl+Home Down Down
xdotool type --delay 50 "Quick "
xdotool key ctrl+s
eventually cmp -s wide.tex wide.expected || fail "saving changed the line of 40,000 bytes"
menu f x
wait $pid || fail "Alt+F X after the long line's save did not end Velora with 0"
echo "velora: editing checks passed"
