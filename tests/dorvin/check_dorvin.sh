#!/bin/sh
# Dorvin as a user runs it, under a virtual X server of 1920 x 1200 with xdotool and
# screenshots: a LaTeX document of three pages (a title, coloured lines, a figure) shown as
# dvipng draws it, paging and zoom from the keys and the View menu, the frame name and the DDE
# service, a name handed over from another folder, a second instance id, the page following
# latex's rewrites of the file, printing, bad DVI files, refused ids, console mode's export
# against dvipdfmx, and Alt+F X ending the instance so that the next start is the running one.
#   check_dorvin.sh DORVIN TNSCTL DDESEND PNGDIFF WORK
set -u
dorvin=$1 tnsctl=$2 ddesend=$3 pngdiff=$4 work=$5
for tool in Xvfb xdotool import latex dvipng dvipdfmx qpdf pdfinfo pdftotext; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "$tool is missing (scripts/setup installs it)" >&2
        [ -n "${CI:-}" ] && exit 1
        exit 77
    fi
done
if [ -z "${DORVIN_UNDER_X:-}" ]; then
    rm -rf "$work" && mkdir -p "$work"
    DORVIN_UNDER_X=1 exec /usr/bin/python3 "$(dirname "$0")/../support/private_display.py" \
        1920x1200x24 "$0" "$@"
fi
export XDG_CONFIG_HOME="$work/config" APPDATA="$work/appdata" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
sockets="$XDG_RUNTIME_DIR/tarnel"
# The lp that printing finds first: it keeps its arguments, the file (the last one) and the mode
# of the file's folder.
mkdir -p "$work/bin"
cat >"$work/bin/lp" <<LP
#!/bin/sh
printf '%s\n' "\$@" >"$work/lp-argv"
for file; do :; done
echo "\$file" >"$work/lp-file"
stat -c %a "\$(dirname "\$file")" >"$work/lp-mode"
cp "\$file" "$work/printed.pdf"
LP
chmod +x "$work/bin/lp"
export PATH="$work/bin:$PATH"
pids=""
trap 'for p in $pids; do own $p && kill $p 2>/dev/null; done' EXIT
. "$(dirname "$0")/../velora/session.sh"

# A LaTeX text typeset as $work/NAME/NAME.dvi.
typeset() {
    mkdir -p "$work/$1" && printf '%s' "$2" >"$work/$1/$1.tex"
    (cd "$work/$1" && latex -interaction=batchmode "$1.tex" >/dev/null 2>&1) ||
        fail "latex failed on $1"
}
# Page PAGE of NAME.dvi as dvipng draws it at DPI, into $work/OUT.png.
reference() {
    dvipng -q -D "$3" -T 8.5in,11in -O 1in,1in -p "$2" -l "$2" -o "$work/$4.png" \
        "$work/$1/$1.dvi" >/dev/null || fail "dvipng failed on $1"
}
# Waits up to a minute (or SECONDS) for the screen to show the first line of OUT.png; with
# "gone", for it to be gone: shows OUT [gone] [SECONDS].
shows() {
    deadline=$(($(date +%s) + ${3:-60}))
    while [ "$(date +%s)" -lt $deadline ]; do
        import -window root "$work/screen.png"
        if "$pngdiff" --first-line "$work/$1.png" "$work/screen.png" --fraction 0.1 >/dev/null; then
            [ "${2:-}" != gone ] && return 0
        elif [ "${2:-}" = gone ]; then
            return 0
        fi
        sleep 0.3
    done
    return 1
}
# Starts Dorvin in the folder with the arguments, in the background: its pid in $pid.
start() {
    folder=$1
    shift
    (cd "$folder" && exec "$dorvin" "$@" >>"$work/dorvin.log" 2>&1) &
    pid=$!
    pids="$pids $pid"
}
key() {
    xdotool windowfocus --sync "$w" && xdotool key "$@"
}

preamble='\documentclass{article}\usepackage{xcolor}\pagestyle{empty}\begin{document}'
title='\section*{A Tour of Dorvin}'
red='\textcolor{red}{A coloured line of text.}\par'
blue='\textcolor{blue}{A blue line of text.}'
figure='\newpage\begin{figure}[t]\centering\rule{4cm}{3cm}\caption{A figure}\end{figure}'
last='\clearpage Third page.'
typeset tour "$preamble$title$red$blue$figure$last\\end{document}"
typeset red "$preamble\\textcolor{red}{This line changes its colour.}\\end{document}"
typeset recoloured "$preamble\\textcolor{blue}{This line changes its colour.}\\end{document}"
typeset coloured "$preamble$red\\end{document}"
typeset other "$preamble\\section*{Another Document}\\end{document}"
reference tour 1 144 title
reference tour 1 108 title-108
reference tour 2 144 figure
reference tour 3 144 third
reference red 1 144 red
reference recoloured 1 144 recoloured
reference coloured 1 144 coloured
reference other 1 144 other

# --- the first instance: title, frame name, service ---
start "$work/tour" tour.dvi
w=$(window "tour.dvi - \[0\] - Tarnel DVI Viewer") || fail "no window titled tour.dvi - [0] - ..."
first=$pid
shows title || fail "page 1's title is not on the screen as dvipng draws it"
shows coloured || fail "page 1's coloured line is not on the screen as dvipng draws it"
[ "$(($("$tnsctl" --find-frame DORVIN-0)))" = "$w" ] || fail "DORVIN-0 does not name the frame"
[ "$("$ddesend" --request Tarnel.DORVIN.DDE.0 'bytes[3]')" = 123 ] ||
    fail "Tarnel.DORVIN.DDE.0 does not answer bytes[3]"

# --- latex rewrites the file shown, beside the first instance: only a colour changed (the same
# size), shown without input; then a page more, reached with Ctrl+End ---
start "$work/red" -!3 red.dvi
w3=$(window "red.dvi - \\[3\\] - Tarnel DVI Viewer") || fail "-!3 shows no window"
three=$pid
xdotool windowraise "$w3" # over the first instance's window, which lies at the same place
shows red || fail "red.dvi is not shown"
size=$(stat -c %s "$work/red/red.dvi")
sed -i 's/textcolor{red}/textcolor{blue}/' "$work/red/red.tex"
(cd "$work/red" && latex -interaction=batchmode red.tex >/dev/null 2>&1) || fail "latex failed"
[ "$(stat -c %s "$work/red/red.dvi")" = "$size" ] || fail "the colour's change changed the DVI's size"
shows recoloured "" 15 || fail "the new colour is not shown within 15 s of latex's rewrite"
sed -i 's/\\end{document}/\\newpage Third page.\\end{document}/' "$work/red/red.tex"
(cd "$work/red" && latex -interaction=batchmode red.tex >/dev/null 2>&1) || fail "latex failed"
sleep 2
xdotool windowfocus --sync "$w3" key ctrl+End
shows third || fail "Ctrl+End does not show the page latex added"
xdotool windowfocus --sync "$w3" key ctrl+q
wait $three || fail "Ctrl+Q did not end -!3 with 0"

# --- paging and zoom ---
key Next
shows title gone || fail "Page Down left the title in view"
key Prior
shows title || fail "Page Up did not bring the title back"
key ctrl+End
shows third || fail "Ctrl+End does not show the last page"
key ctrl+Home
shows title || fail "Ctrl+Home does not show the first page"
key alt+v
sleep 0.5
xdotool key n
shows figure || fail "View, Next Page does not show page 2's figure"
key ctrl+Home
key minus
shows title-108 || fail "- does not show page 1 as dvipng -D 108 draws it"
key plus
shows title || fail "+ does not show page 1 as dvipng -D 144 draws it"
# Ctrl+wheel: a turn towards the user zooms out a step (1 to 0.75), one away zooms in again.
eval "$(xdotool getwindowgeometry --shell "$w")"
xdotool mousemove --window "$w" $((WIDTH / 2)) $((HEIGHT / 2))
xdotool keydown ctrl click 5 keyup ctrl
shows title-108 || fail "Ctrl+wheel down does not zoom out a step"
xdotool keydown ctrl click 4 keyup ctrl
shows title || fail "Ctrl+wheel up does not zoom in a step"

# --- a name handed over from another folder, which holds another other.dvi ---
cp "$work/red/red.dvi" "$work/tour/other.dvi"
(cd "$work/other" && "$dorvin" -!0 other.dvi) >>"$work/dorvin.log" 2>&1 ||
    fail "a second start with -!0 did not end with 0"
window "other.dvi - \[0\] - Tarnel DVI Viewer" >/dev/null || fail "the title does not name other.dvi"
shows other || fail "the file of the caller's folder is not shown"
[ "$(xdotool search --onlyvisible --name 'Tarnel DVI Viewer' | wc -l)" = 1 ] ||
    fail "more than one frame after the hand-over"

# --- another instance id: its own window and service; Ctrl+Q ends it with 0 ---
start "$work/tour" -!7 tour.dvi
w7=$(window "tour.dvi - \[7\] - Tarnel DVI Viewer") || fail "-!7 shows no window of its own"
seven=$pid
[ "$("$ddesend" --request Tarnel.DORVIN.DDE.7 'bytes[3]')" = 123 ] ||
    fail "Tarnel.DORVIN.DDE.7 does not answer"
xdotool windowfocus --sync "$w7" && xdotool key ctrl+q
wait $seven || fail "Ctrl+Q did not end -!7 with 0"

# --- printing: the lp first on PATH gets the document as PDF, as one argument after "--" in a
# folder only the user may enter that goes when lp ended, with the words dvipdfmx writes of it,
# though its fonts were drawn on the screen first ---
# Words as pdftotext reads them, ligatures (dvipdfmx's U+FB01) as their letters.
words() {
    pdftotext "$1" - | python3 -c 'import sys, unicodedata
print(" ".join(unicodedata.normalize("NFKC", sys.stdin.read()).split()))'
}
printed() {
    rm -f "$work/printed.pdf"
    key ctrl+p
    for _ in $(seq 300); do [ -s "$work/printed.pdf" ] && break; sleep 0.2; done
    qpdf --check "$work/printed.pdf" >/dev/null 2>&1 || fail "lp got no sound PDF"
    tail -2 "$work/lp-argv" | head -1 | grep -qx -- -- || fail "lp's file is not one argument after --"
    [ "$(cat "$work/lp-mode")" = 700 ] || fail "lp's file lies in a folder of mode $(cat "$work/lp-mode")"
    eventually test ! -e "$(dirname "$(cat "$work/lp-file")")" || fail "the print folder stays after lp"
}
printed
(cd "$work/other" && dvipdfmx -q -o "$work/other.pdf" other.dvi) || fail "dvipdfmx failed"
[ -n "$(words "$work/printed.pdf")" ] && [ "$(words "$work/printed.pdf")" = "$(words "$work/other.pdf")" ] ||
    fail "the printed PDF's words are not dvipdfmx's"
shows other || fail "the page is not shown as before after printing"
# A page drawn for printing tries to send lp, and the removal of the print files, to a folder of
# its choice: through a print folder's option and names of the start-up file's.
victim=$(mktemp -d /tmp/dv.XXXXXX)
touch "$victim/keep"
# pad: TARGET TEXT -> -, TARGET becomes slashes ending in TEXT.
pad="/pad { exch dup length 1 sub 0 1 3 -1 roll { 1 index exch 47 put } for dup length 2 index length sub 3 -1 roll putinterval } def"
hostile="$pad { /PrintFolder getoptparam ($victim) pad } stopped pop"
hostile="$hostile { userdict /.printfile get dup type /stringtype eq { ($victim/print.pdf) pad } { pop } ifelse } stopped pop"
# It also tries to change the frame's caption, and to put a procedure of its own in the place of
# the page view's zoom step, which the + key runs.
hostile="$hostile { .caption 0 (Hacked) putinterval } stopped pop"
hostile="$hostile { userdict /.zoomin { (touch $work/zoomed-by-page) smartshell } put } stopped pop"
typeset hostile "$preamble\\special{ps: $hostile}Hostile page.\\end{document}"
"$dorvin" -!0 "$work/hostile/hostile.dvi" >>"$work/dorvin.log" 2>&1 || fail "handing over hostile.dvi failed"
window "hostile.dvi - \[0\] - Tarnel DVI Viewer" >/dev/null || fail "hostile.dvi is not shown"
printed
case "$(cat "$work/lp-file")" in "$victim"*) fail "a page sent lp to its own folder" ;; esac
[ -e "$victim/print.pdf" ] && fail "a page had the print file written into its own folder"
"$dorvin" -!0 "$work/other/other.dvi" >>"$work/dorvin.log" 2>&1 || fail "handing over other.dvi failed"
window "other.dvi - \[0\] - Tarnel DVI Viewer" >/dev/null || fail "a page changed the frame's caption"
key plus
key minus
shows other || fail "+ and - do not show other.dvi as before"
[ -e "$work/zoomed-by-page" ] && fail "the + key ran a page's procedure"

# --- bad DVI files, handed over: a box each, and the window keeps its document; in console
# mode exit 1 with the file named on standard error, and no PDF ---
good="$work/tour/tour.dvi"
post=$(python3 -c "import sys; b=open(sys.argv[1],'rb').read().rstrip(b'\xdf'); print(int.from_bytes(b[-5:-1],'big'))" "$good")
bad="$work/bad"
mkdir -p "$bad"
head -c 300 "$good" >"$bad/cut.dvi"
python3 - "$good" "$bad" "$post" <<'PY'
import sys
good, bad, post = open(sys.argv[1], "rb").read(), sys.argv[2], int(sys.argv[3])
def put(name, data):
    open(f"{bad}/{name}.dvi", "wb").write(data)
b = bytearray(good); b[1] = 3; put("id3", b)
b = bytearray(good); end = len(b.rstrip(b"\xdf")); b[end - 5:end - 1] = (len(b) + 99).to_bytes(4, "big"); put("postpast", b)
b = bytearray(good); at = post + 29 + 14; b[at] = 200; put("fontname", b)
b = bytearray(good); last = int.from_bytes(b[post + 1:post + 5], "big"); b[last + 41:last + 45] = last.to_bytes(4, "big"); put("selfpage", b)
put("empty", b"")
put("text", b"This is not a DVI file.\n" * 20)
PY
for case in cut id3 postpast fontname selfpage empty text missing; do
    "$dorvin" -!0 "$bad/$case.dvi" >>"$work/dorvin.log" 2>&1 || fail "handing over $case failed"
    box=$(window "^Tarnel DVI Viewer\$") || fail "no box for $case.dvi"
    xdotool windowfocus --sync "$box" key Return
    for _ in $(seq 50); do xdotool search --onlyvisible --name "^Tarnel DVI Viewer\$" >/dev/null || break; sleep 0.1; done
    "$dorvin" -!! "$bad/$case.dvi" -pdf "$work/$case.pdf" 2>"$work/$case.err" &&
        fail "-!! on $case.dvi ended with 0"
    grep -q "$case.dvi" "$work/$case.err" || fail "-!! on $case.dvi did not name the file"
    [ -e "$work/$case.pdf" ] && fail "-!! on $case.dvi wrote a PDF"
done
window "other.dvi - \[0\] - Tarnel DVI Viewer" >/dev/null || fail "a bad file took the window's document"

# --- console mode: the export with dvipdfmx's pages; a relative OUT in the caller's folder; two
# at once; no window; the running window untouched ---
before=$(xdotool search --onlyvisible --name "Tarnel DVI Viewer" | wc -l)
mkdir -p "$work/out"
(cd "$work/out" && "$dorvin" -!! "$good" -pdf tour.pdf) || fail "-!! -pdf did not end with 0"
(
    cd "$work/out" || exit 1
    "$dorvin" -!! "$good" -pdf one.pdf & one=$!
    "$dorvin" -!! "$good" -pdf two.pdf & two=$!
    wait $one && wait $two
) || fail "two console runs at once failed"
for f in tour one two; do
    qpdf --check "$work/out/$f.pdf" >/dev/null 2>&1 || fail "$f.pdf does not pass qpdf --check"
done
(cd "$work/tour" && dvipdfmx -q -o "$work/out/dvipdfmx.pdf" tour.dvi) || fail "dvipdfmx failed"
[ "$(pdfinfo "$work/out/tour.pdf" | grep Pages)" = "$(pdfinfo "$work/out/dvipdfmx.pdf" | grep Pages)" ] ||
    fail "the export's page count is not dvipdfmx's"
[ "$(words "$work/out/tour.pdf")" = "$(words "$work/out/dvipdfmx.pdf")" ] ||
    fail "the export's words are not dvipdfmx's"
[ "$(xdotool search --onlyvisible --name "Tarnel DVI Viewer" | wc -l)" = "$before" ] ||
    fail "a console run mapped a window"
window "other.dvi - \[0\] - Tarnel DVI Viewer" >/dev/null || fail "a console run touched the window"

# --- ids that names can't hold: exit 2, no window, nothing new in the socket folder ---
listing=$(ls -a "$sockets")
for id in a/b $(printf '%0300d' 0); do
    "$dorvin" "-!$id" "$good" 2>"$work/id.err"
    [ $? = 2 ] || fail "the id $id did not end with 2"
    grep -q "^ERROR: " "$work/id.err" || fail "the id $id was not refused on standard error"
done
[ "$(ls -a "$sockets")" = "$listing" ] || fail "a refused id left something in $sockets"

# --- Alt+F X ends the instance with 0, its service goes, and a new start is the running one ---
key alt+f
sleep 0.5
xdotool key x
wait $first || fail "Alt+F X did not end Dorvin with 0"
[ -e "$victim/keep" ] || fail "a page had a folder of its choice removed"
rm -rf "$victim"
"$ddesend" --request Tarnel.DORVIN.DDE.0 'bytes[3]' >/dev/null 2>&1 &&
    fail "the service stays after Dorvin ended"
start "$work/tour" tour.dvi
w=$(window "tour.dvi - \[0\] - Tarnel DVI Viewer") || fail "a new start shows no window"
[ "$("$ddesend" --request Tarnel.DORVIN.DDE.0 'bytes[3]')" = 123 ] ||
    fail "the new start does not serve Tarnel.DORVIN.DDE.0"
key ctrl+q
wait $pid || fail "Ctrl+Q did not end the new start with 0"
