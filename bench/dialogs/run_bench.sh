#!/bin/sh
# The dialog bench under a virtual X server: bench_dialogs, then Ctrl+F in Velora to its Find
# dialog mapped (median of 7; target at most 400 ms).
#   run_bench.sh BENCH_DIALOGS VELORA WORK
set -u
bench=$1 velora=$2 work=$3
if [ -z "${BENCH_UNDER_X:-}" ]; then
    rm -rf "$work" && mkdir -p "$work"
    BENCH_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi
"$bench" || exit 1
export XDG_CONFIG_HOME="$work/config" APPDATA="$work/appdata"
. "$(dirname "$0")/../../tests/velora/session.sh"
cd "$work"
printf 'a line to find in\n' >notes.txt
"$velora" notes.txt >velora.log 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
w=$(window "Tarnel Velora - prototype") || fail "no Velora window"
eval "$(xdotool getwindowgeometry --shell "$w")"
xdotool windowfocus --sync "$w"
xdotool mousemove --sync $((X + 200)) $((Y + 300)) click 1
sleep 1
times=""
for _ in 1 2 3 4 5 6 7; do
    start=$(date +%s%N)
    xdotool key ctrl+f
    until xdotool search --onlyvisible --name "^Find\$" >/dev/null 2>&1; do :; done
    times="$times $((($(date +%s%N) - start) / 1000000))"
    xdotool key Escape
    while xdotool search --onlyvisible --name "^Find\$" >/dev/null 2>&1; do sleep 0.05; done
    xdotool windowfocus --sync "$w"
done
median=$(printf '%s\n' $times | sort -n | sed -n 4p)
[ "$median" -le 400 ] && verdict=met || verdict="NOT MET"
echo "dialogs: Ctrl+F to the Find dialog mapped $median ms (median of 7; target <= 400 ms) $verdict"
