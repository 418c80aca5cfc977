#!/bin/sh
# A LaTeX source opened in Velora from another folder, under a virtual X server: its page finds
# what it names relative to its own folder (a package and a sibling file TeX inputs, a header and
# an included EPS), TeX > make runs the Makefile beside it, and Velora's working folder stays the
# one it was started in.
#   check_document_folder.sh VELORA TNSCTL WORK
set -u
velora=$1 tnsctl=$2 work=$3
. "$(dirname "$0")/session.sh"
need Xvfb xdotool
on_own_display "$@"
work=$(realpath "$work")

doc="$work/doc" elsewhere="$work/elsewhere"
mkdir -p "$doc" "$elsewhere"
cat >"$doc/main.tex" <<'TEX'
\documentclass{article}
\usepackage{besides}
\begin{document}
\special{header=marker.pro}
\besides\ \input{sibling}
\special{psfile=figure.eps}
\end{document}
TEX
printf '\\ProvidesPackage{besides}\n\\newcommand\\besides{Beside the source.}\n' >"$doc/besides.sty"
printf 'Sibling text.\n' >"$doc/sibling.tex"
say() { printf '(%%stderr) (w) file dup (%s) writestring closefile\n' "$1"; }
say HEADER-FOUND >"$doc/marker.pro"
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 20 20\n%s\n0 0 20 20 rectfill\n' \
    "$(say EPS-FOUND)" >"$doc/figure.eps"
printf 'all:\n\ttouch made-by-make\n' >"$doc/Makefile"

cd "$elsewhere"
"$velora" "$doc/main.tex" >"$work/velora.log" 2>&1 &
pid=$!
w=$(window "Tarnel Velora") || fail "no Velora window"
logged "Starting TeX: main.tex" || fail "Velora typeset nothing"
logged "TeX Openning: sibling.tex" || fail "TeX read no sibling.tex"
eventually grep -q EPS-FOUND "$work/velora.log" || fail "the page drew no figure.eps"
grep -q HEADER-FOUND "$work/velora.log" || fail "the page ran no marker.pro"
"$tnsctl" --messages 1000 | grep -F "TeXError" && fail "TeX reported an error"
"$tnsctl" --messages 1000 | grep -F "can't load buffer" && fail "a source was not found"
[ "$(readlink "/proc/$pid/cwd")" = "$elsewhere" ] || fail "Velora left its working folder"

xdotool windowfocus --sync "$w" && menu t m
eventually test -f "$doc/made-by-make" || fail "TeX > make ran no Makefile beside the source"
[ -e "$elsewhere/made-by-make" ] && fail "make ran in Velora's working folder"
[ "$(readlink "/proc/$pid/cwd")" = "$elsewhere" ] || fail "make moved Velora's working folder"
own $pid && kill $pid
echo "ok: a document opened from another folder finds its files; Velora's folder stays"
