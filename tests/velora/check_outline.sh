#!/bin/sh
# A hyperref document opened without an edit, under a virtual X server of 1920 x 1200 with
# xdotool and screenshots: its reference resolved on opening (the engine ran again as the log
# asked), the Outline pane showing its bookmarks, Return on each item leading to the .out's
# destinations in order, and a title typed into the tree followed by Return showing the heading
# of its page.
#   check_outline.sh VELORA TNSCTL PNGDIFF WORK
set -u
velora=$1 tnsctl=$2 pngdiff=$3 work=$4
. "$(dirname "$0")/session.sh"
need Xvfb xdotool import latex dvipng
on_own_display "$@"

document='\documentclass{article}
\usepackage{hyperref}
\pagestyle{empty}
\begin{document}
\section{Harbour}
See Section~\ref{tides} for the tides.
\newpage
\section{Tides}\label{tides}
High water.
\newpage
\section{Cargo}
\subsection{Crates}
Boxes.
\end{document}
'
# The line with its reference resolved and unresolved, and the lines under the headings of pages
# 2 and 3 (the page caret may stand in a heading).
before='\documentclass{article}\pagestyle{empty}\begin{document}\noindent See Section~'
after=' for the tides.\end{document}'
latex_page resolved "${before}2$after" 1
latex_page unresolved "${before}\textbf{??}$after" 1
latex_page tides "${before%See Section~}High water.\end{document}" 1
latex_page cargo "${before%See Section~}Boxes.\end{document}" 1
latex_page hyper "$document" 1

mkdir -p "$work/open" && printf '%s' "$document" >"$work/open/doc.tex"
cd "$work/open"
start_velora doc.tex
shows "$work/resolved.png" || fail "page 1 does not show the reference resolved"
"$pngdiff" --first-line "$work/unresolved.png" "$work/screen.png" --fraction 0.1 >/dev/null &&
    fail "page 1 shows the reference unresolved"

# The tree stands between the sources and the pages: its first item is there in the default
# window.
"$tnsctl" --messages 1000 | grep -q "OnTreeActivate" && fail "an item was activated unasked"
click_at $((X + 370)) $((Y + 92))
sleep 0.5
xdotool key Home
for _ in 1 2 3 4; do
    xdotool key Return
    sleep 0.3
    xdotool key Down
done
sleep 1
# The ring lists the newest first.
"$tnsctl" --messages 1000 | sed -n 's/.*OnTreeActivate Dest = \([^ ]*\).*/\1/p' | tac >"$work/dests"
sed -n 's/^\\BOOKMARK \[[0-9]*\]\[[^]]*\]{\([^}]*\)}.*/\1/p' "$work/hyper/hyper.out" >"$work/out"
[ -s "$work/out" ] || fail "latex wrote no bookmarks"
cmp -s "$work/dests" "$work/out" ||
    fail "the items lead to $(tr '\n' ' ' <"$work/dests"), the .out names $(tr '\n' ' ' <"$work/out")"

xdotool key Home
xdotool type --delay 80 Cargo
xdotool key Return
shows "$work/cargo.png" || fail "Cargo and Return do not show page 3's heading"
# The tree forgets the letters typed after a pause.
sleep 2
xdotool type --delay 80 Tides
xdotool key Return
shows "$work/tides.png" || fail "Tides and Return do not show page 2's heading"
