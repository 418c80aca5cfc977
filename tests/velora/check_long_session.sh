#!/bin/sh
# A day of editing in Velora, as a user meets it on a virtual X server of 1920 x 1200 with
# xdotool: 400 edits of a LaTeX document with TikZ and hyperref, each typeset and its page drawn
# before the next. The message ring never says "No more files", the process's open descriptors
# and its size after the last edit are within 10 % of what they were after the 20th, and then
# typing, Ctrl+S and File > Exit work as in the first minute (Velora ends with 0).
#   check_long_session.sh VELORA TNSCTL WORK
set -u
velora=$1 tnsctl=$2 work=$3
. "$(dirname "$0")/session.sh"
need Xvfb xdotool
on_own_display "$@"

cycles=400 settled=20

cd "$work"
cat >paper.tex <<'EOF'
\documentclass{article}
\usepackage{tikz}
\usepackage{hyperref}
\begin{document}
The text that is edited
\begin{tikzpicture}\draw (0,0) circle (1cm); \node at (0,0) {TikZ};\end{tikzpicture}
and a \href{https://example.org/}{link} beside \url{https://example.org/}.
\end{document}
EOF

# Whether the message ring shows, after the marker, the engine told of an edit and a page drawn
# (the ring lists the newest first).
typeset_after() {
    "$tnsctl" --messages 1000 | tac | awk -v marker="$1" '
        $0 ~ marker "$" { after = 1; told = 0; next }
        after && /Modifications on buffer/ { told = 1 }
        told && /WM_PAINT: in/ { found = 1 }
        END { exit !found }'
}
descriptors() {
    ls /proc/$pid/fd | wc -l
}
size_kb() {
    awk '/^VmRSS:/ { print $2 }' /proc/$pid/status
}
# Whether b is within 10 % of a.
near() {
    [ $(($2 * 10)) -le $(($1 * 11)) ] && [ $(($2 * 10)) -ge $(($1 * 9)) ]
}

start_velora paper.tex
# TikZ takes a while: the first page is drawn before the caret goes to the edited line.
logged "WM_PAINT: in" || fail "the first page was not drawn within a minute"
click_at $((X + 200)) $((Y + 300))
xdotool key ctrl+Home Down Down Down Down End
n=1
while [ $n -le $cycles ]; do
    "$tnsctl" --log "" "long session edit $n" 1
    # Every other edit takes the letter back out: the page changes at each step.
    [ $((n % 2)) = 1 ] && xdotool type "x" || xdotool key BackSpace
    eventually typeset_after "long session edit $n" ||
        fail "edit $n was not typeset and drawn within a minute"
    if [ $n = $settled ]; then
        fds=$(descriptors) size=$(size_kb)
    fi
    n=$((n + 1))
done
end_fds=$(descriptors) end_size=$(size_kb)
"$tnsctl" --messages 1000 | grep -q "No more files" && fail "the message ring says No more files"
grep -q "No more files" "$work/velora.log" && fail "Velora's output says No more files"
near "$fds" "$end_fds" ||
    fail "open descriptors went from $fds after $settled edits to $end_fds after $cycles"
near "$size" "$end_size" ||
    fail "the size went from $size kB after $settled edits to $end_size kB after $cycles"

xdotool type " still typed"
xdotool key ctrl+s
eventually grep -q "The text that is edited still typed$" paper.tex ||
    fail "typing and Ctrl+S after $cycles edits did not save: $(sed -n 5p paper.tex)"
menu f x
wait $pid || fail "File > Exit after $cycles edits did not end Velora with 0"
pid=""
echo "velora: long session checks passed ($fds descriptors and $size kB after $settled edits," \
    "$end_fds and $end_size kB after $cycles)"
