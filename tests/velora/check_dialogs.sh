#!/bin/sh
# Velora's Find, Replace, Go to Line and Options dialogs as a user works them, under a virtual
# X server with xdotool: a marker typed after each step and Ctrl+S show where the caret went.
#   check_dialogs.sh VELORA TNSCTL WORK
set -u
velora=$1 tnsctl=$2 work=$3
for tool in xvfb-run xdotool; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "$tool is missing (scripts/setup installs it)" >&2
        [ -n "${CI:-}" ] && exit 1
        exit 77
    fi
done
if [ -z "${VELORA_UNDER_X:-}" ]; then
    rm -rf "$work" && mkdir -p "$work"
    VELORA_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi
export XDG_CONFIG_HOME="$work/config" APPDATA="$work/appdata"
# Message boxes answer at once and print their text to the log.
export TARNEL_TEST_MSGBOX=ok

pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null' EXIT
. "$(dirname "$0")/session.sh"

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
    "$velora" notes.txt >>"$work/velora.log" 2>&1 &
    pid=$!
    w=$(window "Tarnel Velora - prototype") || fail "no window titled Tarnel Velora - prototype"
    eval "$(xdotool getwindowgeometry --shell "$w")"
    xdotool windowfocus --sync "$w"
    xdotool mousemove --sync $((X + 200)) $((Y + 300)) click 1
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
    sleep 0.7
}

# Velora writes its line ends as CR LF.
line() { sed -n "${1}p" notes.txt | tr -d '\r'; }

start
opens ctrl+f Find
xdotool type beta
xdotool key Return
mark Find "#"
[ "$(line 2)" = "alpha beta# gamma" ] || fail "Find did not leave the caret after beta: $(line 2)"
xdotool key F3
sleep 0.5
xdotool type "@"
xdotool key ctrl+s
sleep 0.7
[ "$(line 3)" = "beta@ alphabet beta" ] || fail "F3 did not find the next beta: $(line 3)"

# Whole words only, from line 3 on: alphabet is passed over and the search wraps to line 2.
opens ctrl+f Find
xdotool type alpha
xdotool key alt+w alt+f
mark Find "!"
[ "$(line 2)" = "alpha! beta# gamma" ] || fail "Whole word did not wrap to alpha: $(line 2)"

opens ctrl+f Find
xdotool type zzz
xdotool key Return
sleep 1
grep -q 'Velora: Cannot find "zzz".' velora.log || fail "an absent word gave no box"

# Replace All: every beta, as one step that one Ctrl+Z takes back.
before=$(grep -c beta notes.txt)
opens ctrl+h Replace
xdotool type beta
xdotool key Tab
xdotool type BETA
xdotool key alt+a
mark Replace ""
[ "$(grep -c beta notes.txt)" = 0 ] || fail "Replace All left a beta"
[ "$(grep -o BETA notes.txt | wc -l)" = 3 ] || fail "Replace All did not write three BETA"
xdotool key ctrl+z ctrl+s
sleep 0.7
[ "$(grep -c beta notes.txt)" = "$before" ] || fail "one Ctrl+Z did not take Replace All back"

opens ctrl+l "Go to Line"
xdotool type 9
xdotool key Return
mark "Go to Line" "%"
[ "$(line 9)" = "%line nine" ] || fail "Go to Line 9 did not put the caret at line 9: $(line 9)"
opens ctrl+l "Go to Line"
xdotool type 999
xdotool key Return
sleep 1
grep -q "Velora: Line numbers are 1 to 1[01]\." velora.log || fail "line 999 gave no box"

# Options: Cancel writes nothing; OK keeps the font size and AutoSave in the settings.
opens "alt+e o" Options
xdotool key Escape
sleep 0.5
grep -rqs FontSize "$work/config" "$work/appdata" && fail "Options, Cancel wrote settings"
opens "alt+e o" Options
xdotool key End alt+a Tab Return
sleep 1
grep -rqs "FontSize=24" "$work/config" "$work/appdata" || fail "Options, OK kept no FontSize=24"
grep -rqs "AutoSave=1" "$work/config" "$work/appdata" || fail "Options, OK kept no AutoSave=1"
xdotool key alt+f
sleep 0.3
xdotool key x
wait $pid || fail "Velora did not end with 0"
pid=""
start
kill -0 $pid || fail "Velora did not start again with the settings"
echo "velora: dialog checks passed"
