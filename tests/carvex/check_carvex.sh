#!/bin/sh
# Carvex as a user runs it, under a virtual X server of 1920 x 1200 with xdotool: two files
# from one folder in one window, its frame name, DDE service and socket folder; saving with
# each file's own line ends and a backup, undo and redo in the saved bytes, no autosave when it
# is off, Ctrl+Tab; files handed over from another folder, a missing one made by its first
# save; New and Save As, File > Open, File > Close; a line of 40,000 bytes without a blank and
# a file in deep folders saved as they were; bad DDE texts; a second start that no server
# answers; the exit question; autosave and the recovery of an autosave copy; smartshell giving
# the console view the keys; and what the program links.
#   check_carvex.sh CARVEX TNSCTL DDESEND WORK
set -u
carvex=$1 tnsctl=$2 ddesend=$3 work=$4
. "$(dirname "$0")/../velora/session.sh"
need Xvfb xdotool nm
on_own_display "$@"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=""
trap 'for p in $pids; do own $p && kill -CONT $p && kill $p; done 2>/dev/null' EXIT
title="Tarnel Text Editor (Carvex)"
# The title as the regular expression xdotool takes.
named="Tarnel Text Editor \\(Carvex\\)"
service=Tarnel.DDE.Marlet

# --- what carvex links: none of the page view, the DVI reader or the writer ---
for symbol in TeXView:: DVI_Draw_Page PDFWrite_Puts; do
    nm -C "$carvex" | grep -qF "$symbol" && fail "carvex links $symbol"
done

# Starts Carvex in the folder with the arguments, in the background: its pid in $pid.
start() {
    folder=$1
    shift
    (cd "$folder" && exec "$carvex" "$@" >>"$work/carvex.log" 2>&1) &
    pid=$!
    pids="$pids $pid"
}
key() {
    xdotool windowfocus --sync "$w" && xdotool key --delay 80 "$@"
}
type_text() {
    xdotool windowfocus --sync "$w" && xdotool type --delay 60 "$1"
}
# Waits up to a minute for FILE to hold exactly the bytes of the printf format.
holds() {
    printf "$2" >"$work/expected"
    deadline=$(($(date +%s) + 60))
    while [ "$(date +%s)" -lt $deadline ]; do
        cmp -s "$1" "$work/expected" && return 0
        sleep 0.2
    done
    echo "$1 holds:" >&2 && od -c "$1" | head -5 >&2
    return 1
}
# Waits up to a minute for a visible window of that exact title; its id in $box.
box() {
    box=$(window "^$1\$") || fail "no window titled $1"
}
# Answers the box titled $1 with the keys $2..., waiting for it to go.
answer() {
    box "$1"
    shift
    sleep 0.5
    xdotool windowfocus --sync "$box" key "$@"
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^Carvex\$" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    fail "the box stayed after $*"
}

mkdir -p "$work/one" "$work/two"
printf 'First line\nSecond line\n' >"$work/one/b.tex"
printf '\\documentclass{article}\r\n\\begin{document}\r\nAlpha\r\n\\end{document}\r\n' \
    >"$work/one/a.tex"
printf 'Notes\n' >"$work/two/my notes.tex"

# --- the first start: one window, its names, the command line with its folder ---
start "$work/one" a.tex b.tex
w=$(window "$named") || fail "no window titled $title"
eval "$(xdotool getwindowgeometry --shell "$w")"
first=$pid
# A window that is only shown while the frame starts may still be going.
one_window() { [ "$(xdotool search --onlyvisible --name "$named" 2>/dev/null | wc -l)" = 1 ]; }
eventually one_window || fail "more than one window"
[ "$(($("$tnsctl" --find-frame Carvex)))" = "$w" ] || fail "Carvex does not name the frame"
logged "Command: \"-d$work/one\" a.tex b.tex" || fail "no Command: line with the folder"
[ "$(stat -c %a "$XDG_RUNTIME_DIR/tarnel")" = 700 ] || fail "the socket folder is not 0700"
ls "$XDG_RUNTIME_DIR/tarnel" | grep -q "$service" || fail "no socket of $service"
"$ddesend" "$service" "x.tex" Other >/dev/null 2>&1 && fail "the service took another topic"

# --- b.tex, the page in front: saving keeps LF, undo and redo reach the file ---
# (each key is a step of undo)
key ctrl+Home
type_text "N"
key ctrl+s
holds "$work/one/b.tex" 'NFirst line\nSecond line\n' || fail "Ctrl+S did not save b.tex"
ls "$work/one" | grep -q "^b.tex.Backup" || fail "no backup of b.tex"
key ctrl+z ctrl+s
holds "$work/one/b.tex" 'First line\nSecond line\n' || fail "Ctrl+Z did not reach the file"
key ctrl+y ctrl+s
holds "$work/one/b.tex" 'NFirst line\nSecond line\n' || fail "Ctrl+Y did not reach the file"
menu e u
key ctrl+s
holds "$work/one/b.tex" 'First line\nSecond line\n' || fail "Edit > Undo did not reach the file"
# AutoSave is off: an edit stays in the window.
type_text "X"
sleep 4
holds "$work/one/b.tex" 'First line\nSecond line\n' || fail "an edit was saved with AutoSave off"
key BackSpace ctrl+s
# --- Ctrl+Tab to a.tex, whose CR LF stays ---
key ctrl+Tab ctrl+Home
type_text "Z"
key ctrl+s
holds "$work/one/a.tex" 'Z\\documentclass{article}\r\n\\begin{document}\r\nAlpha\r\n\\end{document}\r\n' ||
    fail "Ctrl+Tab and Ctrl+S did not save a.tex with its CR LF"
# --- a middle click closes the tab clicked (a.tex, the first), not the one in front ---
key ctrl+Tab
"$tnsctl" --log "" "check middle click" 1
# The first tab, below the menu bar and the toolbar.
xdotool mousemove --sync $((X + 30)) $((Y + 77)) click 2
logged "INFO: Closing $work/one/a.tex" || fail "a middle click on a.tex's tab did not close it"
logged "INFO: Kill $work/one/a.tex" || fail "a middle click on a.tex's tab kept its buffer"
"$tnsctl" --messages 1000 | sed '/check middle click$/q' | grep -q "Kill $work/one/b.tex" &&
    fail "a middle click on a.tex's tab killed b.tex, the one in front"

# --- a start from another folder hands its files over and ends ---
start "$work/two" "my notes.tex" c.tex
second=$pid
for _ in $(seq 100); do
    kill -0 $second 2>/dev/null || break
    sleep 0.2
done
kill -0 $second 2>/dev/null && fail "the second start did not end within 20 s"
wait $second || fail "the second start did not end with 0"
[ "$(xdotool search --onlyvisible --name "$named" | wc -l)" = 1 ] || fail "a second window"
# (a message of the ring holds its first 100 bytes: a long work folder cuts the line short)
logged "$(printf '%.100s' "INFO: DDE server Execute \"-d$work/two\" \"my notes.tex\" c.tex")" ||
    fail "the hand-over's Execute with its folder is not in the ring"
# --- a command line that comes while a dialog is open runs once the dialog closes ---
printf 'Held\n' >"$work/two/held.tex"
key ctrl+f
box Find
"$ddesend" "$service" "\"-d$work/two\" held.tex" || fail "the service did not take held.tex"
logged "WARNING: Suspend nested event CommandLine" || fail "the command line was not held"
xdotool windowfocus --sync "$box" key Escape
logged "Load file: $work/two/held.tex" || fail "the held command line did not run"
# c.tex, missing and opened empty, handed over again: its page comes to the front, and its
# first save makes it in two/.
"$tnsctl" --log "" "check front" 1
"$ddesend" "$service" "\"-d$work/two\" c.tex" || fail "the service did not take c.tex"
for _ in $(seq 300); do
    "$tnsctl" --messages 1000 | sed '/check front$/q' | grep -q "ScrShowWindow" && break
    sleep 0.2
done
sleep 0.5
type_text "Created"
key ctrl+s
holds "$work/two/c.tex" 'Created\n' || fail "c.tex was not made in two/"
[ -e "$work/one/c.tex" ] && fail "c.tex was made in the first start's folder"

# --- New with Save As, File > Open, File > Close ---
key ctrl+n
type_text "Fresh"
key ctrl+s
choose "Save As" "$work/two/fresh.tex"
holds "$work/two/fresh.tex" 'Fresh\n' || fail "New with Save As wrote no fresh.tex"
# Save As writes a buffer without edits too.
menu f a
choose "Save As" "$work/two/copy.tex"
holds "$work/two/copy.tex" 'Fresh\n' || fail "Save As of a clean buffer wrote nothing"
printf 'Opened\n' >"$work/two/opened.tex"
key ctrl+o
choose "Open" "$work/two/opened.tex"
logged "Load file: $work/two/opened.tex" || fail "File > Open loaded nothing"
"$tnsctl" --log "" "check Close" 1
menu f c
logged "INFO: Kill $work/two/opened.tex" || fail "File > Close did not kill the buffer"

# --- UTF-8, a tab, CR LF and a line of 39,000 bytes: Left and Right step by characters and
# over the tab, Find Next reaches the word at the line's end, Replace All is one step of undo;
# the saved bytes are the file's with the edits, its line ends as they were ---
# (a line past the editor's 32,000 bytes breaks softly at a blank, saved as that blank; one
# without a blank is joined by a break saved as nothing)
long=$(python3 -c "print('word ' * 7800, end='')")
printf 'añb\tc\r\n%sneedle end\r\nlast needle\r\n' "$long" >"$work/two/u.tex"
"$tnsctl" --log "" "check hidden" 1
"$ddesend" "$service" "\"-d$work/two\" u.tex" || fail "the service did not take u.tex"
logged "Load file: $work/two/u.tex" || fail "u.tex was not loaded"
sleep 0.5
key ctrl+Home Right Right Right Right
type_text "2"
key Left Left Left Left
type_text "3"
key ctrl+s
holds "$work/two/u.tex" "a3ñb\t2c\r\n${long}needle end\r\nlast needle\r\n" ||
    fail "Left and Right did not step by characters and over the tab"
# Find selects the match, 39,000 bytes into its line; Cut takes it out.
key ctrl+f
box Find
sleep 0.5
xdotool type needle
sleep 0.3
xdotool key Return
for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^Find\$" >/dev/null 2>&1 || break
    sleep 0.2
done
key ctrl+x ctrl+s
holds "$work/two/u.tex" "a3ñb\t2c\r\n${long} end\r\nlast needle\r\n" ||
    fail "Find did not select the word at the end of the long line"
key ctrl+z
# Replace All: every match, one step of undo.
key ctrl+h
box Replace
sleep 0.5
xdotool key Tab
xdotool type pin
sleep 0.3
xdotool key alt+a
# Replace All closes the dialog.
for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^Replace\$" >/dev/null 2>&1 || break
    sleep 0.2
done
key ctrl+s
holds "$work/two/u.tex" "a3ñb\t2c\r\n${long}pin end\r\nlast pin\r\n" ||
    fail "Replace All did not replace every match"
key ctrl+z ctrl+s
holds "$work/two/u.tex" "a3ñb\t2c\r\n${long}needle end\r\nlast needle\r\n" ||
    fail "one Ctrl+Z did not undo Replace All"
# --- a line of 40,000 bytes without a blank: an edit on another line saves the line's bytes
# with nothing added; Select All and Copy take it whole into a new buffer ---
wide=$(python3 -c "print(''.join(chr(97 + i * 7 % 26) for i in range(40000)), end='')")
printf 'head\n%s\ntail\n' "$wide" >"$work/two/wide.tex"
"$ddesend" "$service" "\"-d$work/two\" wide.tex" || fail "the service did not take wide.tex"
logged "Load file: $work/two/wide.tex" || fail "wide.tex was not loaded"
sleep 0.5
key ctrl+Home
type_text "E"
key ctrl+s
holds "$work/two/wide.tex" "Ehead\n${wide}\ntail\n" || fail "saving changed the 40,000-byte line"
key ctrl+a ctrl+c ctrl+n ctrl+v ctrl+s
choose "Save As" "$work/two/pasted.tex"
pasted_whole() { grep -qxF "$wide" "$work/two/pasted.tex" 2>/dev/null; }
eventually pasted_whole || fail "the 40,000-byte line did not come whole through the clipboard"
# --- a file in folders deeper than a Windows path opens and saves ---
deep="$work/two"
while [ ${#deep} -lt 600 ]; do deep="$deep/$(printf '%0100d' 0 | tr 0 d)"; done
mkdir -p "$deep" && printf 'Deep\n' >"$deep/deep.tex"
"$tnsctl" --log "" "check deep" 1
"$ddesend" "$service" "\"-d$deep\" deep.tex" || fail "the service did not take deep.tex"
loaded_deep() { "$tnsctl" --messages 1000 | sed '/check deep$/q' | grep -qF "Load file: $work/two/dd"; }
eventually loaded_deep || fail "deep.tex was not loaded"
sleep 0.5
key ctrl+Home
type_text "X"
key ctrl+s
holds "$deep/deep.tex" 'XDeep\n' || fail "deep.tex was not saved"

# --- bad DDE texts leave it running ---
long=$(head -c 6000 /dev/zero | tr '\0' x)
for text in '"' '""""' '-d' '"-d' "$long" "\"-d$long\" $long"; do
    "$ddesend" "$service" "$text" >/dev/null 2>&1
done
sleep 1
kill -0 $first 2>/dev/null || fail "a bad DDE text ended Carvex"
# (a name longer than the system takes is refused with a box)
for _ in $(seq 20); do
    for title in "Marlet ERROR" "I can't open the file"; do
        box=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | tail -1)
        [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return
    done
    sleep 0.2
done
"$tnsctl" --messages 1000 | grep -qF "ERROR: The file name is longer than the system takes: xxx" ||
    fail "a name longer than the system takes was not refused"
kill -0 $first 2>/dev/null || fail "Carvex ended after the bad DDE texts"
"$ddesend" "$service" "\"-d$work/two\" opened.tex" || fail "the service no longer answers"

# --- a start that no server answers exits 1 with its command line ---
# Carvex is stopped at a moment it holds no lock of the shared cache (stopped while it writes a
# message, it would keep the next program from starting at all).
stopped=""
for _ in $(seq 20); do
    kill -STOP $first
    timeout 2 "$tnsctl" --messages 1 >/dev/null 2>&1 && stopped=1 && break
    kill -CONT $first
    sleep 0.2
done
[ -n "$stopped" ] || fail "Carvex never let the shared cache's lock go"
(cd "$work/two" && exec "$carvex" c.tex >"$work/nobody.out" 2>"$work/nobody.err")
code=$?
kill -CONT $first
[ $code = 1 ] || fail "a start nobody answered ended with $code, not 1"
grep -q "ERROR: .*c.tex" "$work/nobody.err" || fail "its stderr does not name c.tex"

# --- the exit question: Escape keeps everything, Yes saves and ends with 0 ---
xdotool windowactivate --sync "$w" 2>/dev/null
key ctrl+End
type_text "Bye"
menu f x
answer Carvex Escape
kill -0 $first 2>/dev/null || fail "Escape at the exit question ended Carvex"
menu f x
answer Carvex Return
wait $first || fail "Yes at the exit question did not end Carvex with 0"
grep -q Bye "$work/two/opened.tex" || fail "Yes at the exit question did not save"
grep -rqs "WinConf-933" "$work/config/Tarnel/Marlet.conf" || fail "Marlet.conf has no WinConf-933"

# --- autosave from section Carvex: on disk within 10 s; the copy a crash left is offered ---
export TARNEL_SHM_PREFIX="${TARNEL_SHM_PREFIX:-carvex}-autosave"
profile="$APPDATA/Tarnel TeX/texmf.ini"
mkdir -p "$(dirname "$profile")"
printf '\n[Carvex]\nAutoSave=1\nAutoSaveDelay=3\nIdleSaveDelay=600\n' >>"$profile"
mkdir -p "$work/three" && printf 'Recover me\n' >"$work/three/rec.tex"
start "$work/three" rec.tex
w=$(window "$named") || fail "no window with AutoSave on"
key ctrl+Home
type_text "Auto "
deadline=$(($(date +%s) + 10))
until grep -q "^Auto Recover me" "$work/three/rec.tex"; do
    [ "$(date +%s)" -lt $deadline ] || fail "AutoSave=1 did not save the edit within 10 s"
    sleep 0.2
done
# No autosave while a question is open: No must be able to drop the edit.
type_text "More "
menu f x
box Carvex
cp "$work/three/rec.tex" "$work/asked.tex"
sleep 5
cmp -s "$work/three/rec.tex" "$work/asked.tex" || fail "autosave wrote while the exit question was open"
answer Carvex Escape
kill -9 $pid
wait $pid 2>/dev/null
printf 'Planted copy\n' >"$work/three/rec.tex-AutoSave"
start "$work/three" rec.tex
box "AutoRecovery Save"
sleep 0.5
xdotool windowfocus --sync "$box" key Return
w=$(window "$named") || fail "no window after kill -9"
holds "$work/three/rec.tex" 'Planted copy\n' || fail "the recovered copy was not autosaved"
for _ in $(seq 50); do
    [ -e "$work/three/rec.tex-AutoSave" ] || break
    sleep 0.2
done
[ -e "$work/three/rec.tex-AutoSave" ] && fail "the autosave copy stayed after its save"
menu f x
wait $pid || fail "Alt+F X did not end Carvex with 0"

# --- the interpreter Carvex starts: a probe run before its start-up file, then no start-up
# file or a failing one. The user profile points the VM search at a folder with the modules'
# files. Each case has a shared block of its own (searches are cached there), which a holder
# keeps so that the message ring outlives the run.
vm="$work/vm"
mkdir -p "$vm/Marlet"
kernel=$("$tnsctl" "<VM>PSKernel")
[ -f "$kernel" ] || fail "the VM file PSKernel is not found: $kernel"
for f in "$(dirname "$kernel")"/*; do
    [ "$(basename "$f")" = Marlet ] || ln -sf "$f" "$vm/$(basename "$f")"
done
printf '[TNS]\nVM=%s//\n' "$vm" >"$profile"
hold() {
    export TARNEL_SHM_PREFIX="carvex-$1-$$"
    "$tnsctl" --hold 120 >/dev/null 2>&1 &
    holder=$!
    pids="$pids $holder"
    sleep 1
}
hold probe
cat >"$vm/Marlet/StartUp.ctr" <<PROBE
%!PS
/.probe ($work/probe.txt) (w) file def
/.say { .probe exch writestring .probe (\\n) writestring } bind def
/.error { stopped { \$error /errorname get 32 string cvs } { (none) } ifelse } bind def
/.known { { where { pop (defined) } { (undefined) } ifelse .say } forall } bind def
mark { true seteditingmode } .error .say cleartomark
IPC-Service-Name .say
[ /loadmetafile /playmetafile /PDFWrite.PageObject /PDFWrite.SaveObject
  /PDFWrite.RegisterAnnotation /svgmark /svgstatus /svgframe ] .known
[ /.setbbox /.getbbox /.addactiverectangle /setstrokeadjust /currentstrokeadjust
  /setoverprint /currentoverprint /settextoutmode /currentworldtransformflags
  /setworldtransformflags /shfill /setsmoothness /currentsmoothness /.exec4cache
  /.exec2cache ] .known
[ /tex.start /tex.processor /checktexcs /redrawpreview /setdvicolor ] .known
currentpagesize exch cvi 8 string cvs .say cvi 8 string cvs .say
/.runs 0 def
2 { 0 0 1 1 (face) { /.runs .runs 1 add def } .exec4cache } repeat
.runs 8 string cvs .say
mark { showsourcewindow } .error .say cleartomark
.probe closefile
($(dirname "$kernel")/Marlet/StartUp.ctr) run
% A command line with the word run-in-console runs a command in the console view.
/.commandline /CommandLine load def
/CommandLine {
  dup (run-in-console) search
  { pop pop pop pop (dd bs=1 count=3 of=$work/typed.txt) smartshell } { pop .commandline } ifelse
} bind def
PROBE
start "$work/one" b.tex
w=$(window "$named") || fail "no window after the probe"
printf '%s\n' unregistered Tarnel.DDE.Marlet >"$work/expected"
for _ in $(seq 8); do echo undefined; done >>"$work/expected"
for _ in $(seq 15); do echo defined; done >>"$work/expected"
for _ in $(seq 5); do echo undefined; done >>"$work/expected"
printf '%s\n' 595 595 2 nowindow >>"$work/expected"
diff "$work/expected" "$work/probe.txt" >&2 || fail "the probe found another interpreter"
# smartshell gives the console view the keys: what is typed goes to its command, not to b.tex.
"$ddesend" "$service" run-in-console || fail "the service did not take run-in-console"
console_runs() { "$tnsctl" --messages 1000 | grep -q "OnConsoleState(.*,1);"; }
eventually console_runs || fail "smartshell started no command in the console view"
type_text "abc"
holds "$work/typed.txt" 'abc' || fail "keys typed after smartshell did not reach its command"
menu f x
wait $pid || fail "Alt+F X after the probe did not end Carvex with 0"
own $holder && kill $holder
for case in failing missing; do
    hold $case
    if [ $case = failing ]; then
        printf '%%!PS\n1 0 div\n' >"$vm/Marlet/StartUp.ctr"
        message="ERROR: Problems with execution of prolog: "
    else
        rm -f "$vm/Marlet/StartUp.ctr"
        message="ERROR: Can't locate prolog: '<VM>Marlet/StartUp.ctr'"
    fi
    (cd "$work/one" && TARNEL_TEST_MSGBOX=no timeout 60 "$carvex" b.tex >"$work/$case.log" 2>&1) &&
        fail "a $case start-up file still started Carvex"
    grep -q "Tarnel Marlet Initialization Error: There is an error in initialization" \
        "$work/$case.log" || fail "no initialization box for a $case start-up file"
    xdotool search --onlyvisible --name "$named" >/dev/null 2>&1 &&
        fail "a $case start-up file left a window"
    "$tnsctl" --messages 300 | grep -qF "$message" || fail "no \"$message\" for a $case file"
    own $holder && kill $holder
done
echo "carvex: checks passed"
