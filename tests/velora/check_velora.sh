#!/bin/sh
# Velora's start-up as a user sees it, under a virtual X server of 1920 x 1200: the main window
# and its title, the frame names of two instances, a command line handed over the DDE link,
# Alt+F X ending with exit code 0, a start-up file that fails or is missing giving the
# initialization box and a failed start, and the cancel window of a run that hangs.
#   check_velora.sh VELORA TNSCTL DDESEND WORK
set -u
velora=$1 tnsctl=$2 ddesend=$3 work=$4
. "$(dirname "$0")/session.sh"
need Xvfb xdotool xwininfo
on_own_display "$@"

# The geometry of the cancel window as xwininfo lists it, empty when there is none.
cancel_geometry() {
    xwininfo -root -tree | sed -n 's/.*("QOR:Cancel" "QOR:Cancel") *\([0-9x+-]*\).*/\1/p'
}

quit() {
    xdotool windowfocus --sync "$1" && menu f x
}

"$velora" >"$work/first.log" 2>&1 &
first=$!
w1=$(window "Tarnel Velora - prototype") || fail "no window titled Tarnel Velora - prototype"
"$velora" >"$work/second.log" 2>&1 &
second=$!
for _ in $(seq 100); do
    [ -n "$("$tnsctl" --find-frame Velora-1)" ] && break
    sleep 0.2
done
f1=$("$tnsctl" --find-frame Velora-0)
[ "$((f1))" = "$w1" ] || fail "Velora-0 is $f1, not the first frame $w1"
w2=$(($("$tnsctl" --find-frame Velora-1)))
[ "$w2" != 0 ] && [ "$w2" != "$w1" ] || fail "the second instance is not Velora-1"
window "Tarnel Velora - prototype" >/dev/null
[ -z "$(cancel_geometry)" ] || fail "a cancel window is listed while TeX does not run"

# The DDE link: the first instance's service takes a command line and opens its file; a topic
# in lower case is refused, and a service nobody offers answers nothing; the small requests.
# The service's socket goes with its instance.
service="Tarnel.DDE.QX$w1"
socket="${XDG_RUNTIME_DIR:-}/tarnel/$service@$DISPLAY"
[ -n "${XDG_RUNTIME_DIR:-}" ] || socket="/tmp/tarnel-$(id -u)/$service@$DISPLAY"
[ -S "$socket" ] || fail "Velora-0 offers no DDE service at $socket"
printf 'handed over\n' >"$work/dde.txt"
"$ddesend" "$service" "$work/dde.txt" || fail "the DDE service of Velora-0 took no command line"
logged "Load file: $work/dde.txt" || fail "the command line handed over DDE opened no file"
"$ddesend" "$service" x commandline && fail "a DDE topic in lower case was taken"
logged "ERROR: DDE server Unknown topic, connection refused" ||
    fail "no refusal logged for a DDE topic in lower case"
"$ddesend" "Tarnel.DDE.QX1" x && fail "a DDE service nobody offers took a command line"
# Requests: bytes[3] answers 123, Date+len the time, a blank and the date, Time nothing.
[ "$("$ddesend" --request "$service" "bytes[3]")" = 123 ] || fail "bytes[3] did not answer 123"
"$ddesend" --request "$service" "Date+len" | grep -Eq '^[0-9]{1,2}:[0-9]{2}:[0-9]{2}.* .*[0-9]' ||
    fail "Date+len did not answer the time and the date"
"$ddesend" --request "$service" Time && fail "the request Time was answered"
logged "ERROR: DDE server Unknown requestOnExecute Time" || fail "no error logged for Time"

quit "$w2"
wait $second || fail "the second instance did not end with 0 after Alt+F X"
quit "$w1"
wait $first || fail "Alt+F X did not end Velora with 0"
[ -e "$socket" ] && fail "the DDE socket stays after Velora ended"

# A start-up file that fails, and one that is missing: the user profile points the VM search
# at a folder with the modules' files and no or a broken Velora/StartUp.ctr.
vm="$work/vm"
mkdir -p "$vm/Velora" "$APPDATA/Tarnel TeX"
kernel=$("$tnsctl" "<VM>PSKernel")
[ -f "$kernel" ] || fail "the VM file PSKernel is not found: $kernel"
for f in "$(dirname "$kernel")"/*; do
    [ "$(basename "$f")" = Velora ] || ln -sf "$f" "$vm/$(basename "$f")"
done
printf '[TNS]\nVM=%s//\n' "$vm" >"$APPDATA/Tarnel TeX/texmf.ini"
# Each case has a shared block of its own (searches are cached there), which a holder keeps
# so that the message ring outlives the run.
hold() {
    export TARNEL_SHM_PREFIX="velora-$1-$$"
    "$tnsctl" --hold 120 >/dev/null 2>&1 &
    holder=$!
    sleep 1
}
for case in failing missing; do
    hold $case
    if [ $case = failing ]; then
        printf '%%!PS\n1 0 div\n' >"$vm/Velora/StartUp.ctr"
        message="ERROR: Problems with execution of prolog: "
    else
        rm -f "$vm/Velora/StartUp.ctr"
        message="ERROR: Can't locate prolog: '<VM>Velora/StartUp.ctr'"
    fi
    TARNEL_TEST_MSGBOX=no timeout 60 "$velora" >"$work/$case.log" 2>&1 &&
        fail "a $case start-up file still started Velora"
    grep -q "Tarnel Velora Initialization Error: There is an error in initialization" \
        "$work/$case.log" || fail "no initialization box for a $case start-up file"
    "$tnsctl" --messages 300 | grep -qF "$message" || fail "no \"$message\" for a $case file"
    own $holder && kill $holder
done
hold cancel

# The cancel window: a source that loops for ever shows the 400 x 24 window of class
# QOR:Cancel after about a second, as xwininfo lists the screen's windows; a click on it ends
# the run and the window goes from the list.
fixture=$(dirname "$0")/cancel
cp "$fixture/Velora/StartUp.ctr" "$vm/Velora/StartUp.ctr"
cp "$fixture/hang.tex" "$work/hang.tex"
(cd "$work" && TARNEL_TEST_MSGBOX=ok exec "$velora" hang.tex >"$work/cancel.log" 2>&1) &
hung=$!
geometry=""
for _ in $(seq 300); do
    geometry=$(cancel_geometry | head -1)
    [ -n "$geometry" ] && break
    sleep 0.2
done
[ -n "$geometry" ] || fail "no cancel window while TeX loops"
case $geometry in
400x24+*) ;;
*) fail "the cancel window is $geometry, not 400x24" ;;
esac
x=${geometry#400x24+} && y=${x#*+} && x=${x%%+*}
click_at $((x + 200)) $((y + 12))
for _ in $(seq 100); do
    [ -z "$(cancel_geometry)" ] && break
    sleep 0.2
done
[ -z "$(cancel_geometry)" ] || fail "the cancel window stays after the click"
w=$(window "Tarnel Velora - prototype") || fail "no window after the interrupted run"
quit "$w"
wait $hung || fail "Velora did not end with 0 after the interrupted run"
"$tnsctl" --messages 1000 | grep -q "CancelWindow: LBUTTON Down" || fail "the click was not logged"
own $holder && kill $holder
echo "velora: start-up checks passed"
