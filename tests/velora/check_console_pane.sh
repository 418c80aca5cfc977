#!/bin/sh
# The TeX menu's BibTeX and Makeindex in Velora's Console pane, under a virtual X server: each
# writes what latex and the program itself write, and the pane's lines are the program's, between
# "Run [...]" (class 2) and "PROCESS COMPLETED [Code=0]" (class 3).
#   check_console_pane.sh VELORA TNSCTL WORK
set -u
velora=$1 tnsctl=$2 work=$3
. "$(dirname "$0")/session.sh"
need Xvfb xdotool latex bibtex makeindex
on_own_display "$@"
export TARNEL_CONSOLE_TRACE="$work/trace"

mkdir -p "$work/doc" "$work/oracle"
cat >"$work/doc/cite.tex" <<'TEX'
\documentclass{article}
\usepackage{makeidx}
\makeindex
\begin{document}
Knuth wrote \TeX\ \cite{knuth}.\index{Knuth}\index{TeX@\TeX}
\bibliographystyle{plain}
\bibliography{refs}
\printindex
\end{document}
TEX
cat >"$work/doc/refs.bib" <<'BIB'
@book{knuth, author = {Donald E. Knuth}, title = {The {\TeX}book},
  publisher = {Addison-Wesley}, year = 1984}
BIB
cp "$work/doc/cite.tex" "$work/doc/refs.bib" "$work/oracle/"
(cd "$work/oracle" && latex -interaction=batchmode cite >/dev/null && bibtex cite >bibtex.out &&
    makeindex cite >/dev/null 2>&1) || fail "the oracle's latex, bibtex or makeindex failed"

cd "$work/doc"
"$velora" cite.tex >"$work/velora.log" 2>&1 &
pid=$!
w=$(window "Tarnel Velora") || fail "no Velora window"
logged "Starting TeX: cite.tex" || fail "Velora typeset nothing"

# The menu item, then the completion of its command in the trace.
run_item() { # key command
    n=$(grep -c "PROCESS COMPLETED" "$work/trace" 2>/dev/null)
    xdotool windowfocus --sync "$w" && menu t "$1"
    for _ in $(seq 150); do
        [ "$(grep -c "PROCESS COMPLETED" "$work/trace" 2>/dev/null)" -gt "${n:-0}" ] && return 0
        sleep 0.2
    done
    fail "TeX > $2 completed no command"
}

run_item b BibTeX
grep -qxF "2	Run [bibtex cite]" "$work/trace" || fail "no class-2 line Run [bibtex cite]"
tail -1 "$work/trace" | grep -qxF "3	PROCESS COMPLETED [Code=0]" || fail "bibtex did not end with 0"
cmp -s "$work/doc/cite.bbl" "$work/oracle/cite.bbl" || fail "cite.bbl is not bibtex's"
# BibTeX's own lines, between the Run line and the completion.
sed -n '/Run \[bibtex cite\]/,/PROCESS COMPLETED/p' "$work/trace" | sed '1d;$d' | cut -f2 \
    >"$work/bibtex.lines"
cmp -s "$work/bibtex.lines" "$work/oracle/bibtex.out" || fail "the pane's lines are not bibtex's"

run_item i Makeindex
grep -qxF "2	Run [makeindex cite]" "$work/trace" || fail "no class-2 line Run [makeindex cite]"
tail -1 "$work/trace" | grep -qxF "3	PROCESS COMPLETED [Code=0]" || fail "makeindex did not end with 0"
cmp -s "$work/doc/cite.ind" "$work/oracle/cite.ind" || fail "cite.ind is not makeindex's"
logged "MyFrame::OnConsoleState(" || fail "the frame heard no console state"

own $pid && kill $pid
wait "$pid" 2>/dev/null

# A document's specials start no command: smartshell, smartshell* and wxExecute are refused.
mkdir -p "$work/sandbox"
cat >"$work/sandbox/sandbox.tex" <<'TEX'
\documentclass{article}
\begin{document}
\special{ps: (touch made-by-smartshell) smartshell}
\special{ps: (touch made-by-smartshell-star) 1 smartshell*}
\special{ps: (touch made-by-wxexecute) 0 wxExecute pop}
Sandbox.
\end{document}
TEX
cd "$work/sandbox"
"$velora" sandbox.tex >"$work/sandbox.log" 2>&1 &
pid=$!
window "Tarnel Velora" >/dev/null || fail "no Velora window for the sandbox"
logged "Starting TeX: sandbox.tex" || fail "Velora typeset no sandbox"
logged "invalidaccess; OffendingCommand: .smartshell." || fail "the specials were not refused"
sleep 2
ls "$work/sandbox" | grep -q made && fail "a special made a file"
grep -q "Run \[touch" "$work/trace" && fail "a special queued a command"
own $pid && kill $pid
echo "ok: BibTeX and Makeindex from the TeX menu; specials start nothing"
