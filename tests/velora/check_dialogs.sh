#!/bin/sh
# Velora's Find, Replace, Go to Line and Options dialogs as a user works them, under a virtual
# X server with xdotool: a marker typed after each step and Ctrl+S show where the caret went.
#   check_dialogs.sh VELORA TNSCTL WORK
set -u
velora=$1 tnsctl=$2 work=$3
. "$(dirname "$0")/session.sh"
need Xvfb xdotool
on_own_display "$@"
# Message boxes answer at once and print their text to the log.
export TARNEL_TEST_MSGBOX=ok

cd "$work"
cat >notes.txt <<'TEXT'
first line
alpha beta gamma
beta alphabet beta
line four
line five
line six
line seven
line eight
line nine
line ten
TEXT

start() {
    start_velora notes.txt
    click_at $((X + 200)) $((Y + 300))
    xdotool key ctrl+Home
}

# Opens a dialog with the keys and waits for its window.
opens() {
    xdotool key $1
    d=$(window "^$2\$") || fail "$1 opened no $2 dialog"
    xdotool windowfocus --sync "$d" 2>/dev/null
    sleep 0.3
}

# Waits for the dialog to go, then types the marker and saves.
mark() {
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || break
        sleep 0.1
    done
    xdotool windowfocus --sync "$w"
    xdotool type "$2"
    xdotool key ctrl+s
}

line() { sed -n "${1}p" notes.txt | tr -d '\r'; }

# Waits up to 10 s for line N of the saved file to read TEXT, else fails with the message.
expect() {
    for _ in $(seq 100); do
        [ "$(line "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    fail "$3: $(line "$1")"
}

# Waits up to 10 s for the log to hold the text, else fails with the message.
told() {
    for _ in $(seq 100); do
        grep -qF "$1" velora.log && return 0
        sleep 0.1
    done
    fail "$2"
}

start
opens ctrl+f Find
xdotool type beta
xdotool key Return
mark Find "#"
expect 2 "alpha beta# gamma" "Find did not leave the caret after beta"
xdotool key F3
xdotool type "@"
xdotool key ctrl+s
expect 3 "beta@ alphabet beta" "F3 did not find the next beta"

# Whole words only, from line 3 on: alphabet is passed over and the search wraps to line 2.
opens ctrl+f Find
xdotool type alpha
xdotool key alt+w alt+f
mark Find "!"
expect 2 "alpha! beta# gamma" "Whole word did not wrap to alpha"

opens ctrl+f Find
xdotool type zzz
xdotool key Return
told 'Velora: Cannot find "zzz".' "an absent word gave no box"

# Replace All: every beta, as one step that one Ctrl+Z takes back.
before=$(grep -c beta notes.txt)
opens ctrl+h Replace
xdotool type beta
xdotool key Tab
xdotool type BETA
xdotool key alt+a
mark Replace ""
expect 3 "BETA@ alphabet BETA" "Replace All did not replace every beta"
[ "$(grep -c beta notes.txt)" = 0 ] || fail "Replace All left a beta"
xdotool key ctrl+z ctrl+s
expect 3 "beta@ alphabet beta" "one Ctrl+Z did not take Replace All back"
[ "$(grep -c beta notes.txt)" = "$before" ] || fail "one Ctrl+Z left a BETA"

opens ctrl+l "Go to Line"
xdotool type 9
xdotool key Return
mark "Go to Line" "%"
expect 9 "%line nine" "Go to Line 9 did not put the caret at line 9"
opens ctrl+l "Go to Line"
xdotool type 999
xdotool key Return
told "Velora: Line numbers are 1 to 1" "line 999 gave no box"

# Options: Cancel writes nothing; OK keeps the font size and AutoSave in the settings.
opens "alt+e o" Options
xdotool key Escape
sleep 0.5
grep -rqs FontSize "$work/config" "$work/appdata" && fail "Options, Cancel wrote settings"
opens "alt+e o" Options
xdotool key End alt+a Tab Return
# the two settings are written one after the other
for _ in $(seq 100); do
    grep -rqs "FontSize=24" "$work/config" "$work/appdata" &&
        grep -rqs "AutoSave=1" "$work/config" "$work/appdata" && break
    sleep 0.1
done
grep -rqs "FontSize=24" "$work/config" "$work/appdata" || fail "Options, OK kept no FontSize=24"
grep -rqs "AutoSave=1" "$work/config" "$work/appdata" || fail "Options, OK kept no AutoSave=1"
menu f x
wait $pid || fail "Velora did not end with 0"
pid=""
start
kill -0 $pid || fail "Velora did not start again with the settings"
echo "velora: dialog checks passed"
