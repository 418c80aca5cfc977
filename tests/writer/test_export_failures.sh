#!/bin/sh
# Exports that fail say so and keep nothing: a page range that selects no page, a page that
# can't be drawn and a PostScript file that ends in an error exit 1 with a message, leave an
# earlier file of the output's name as it was and write no side file (.ps_Pages, the .svg page
# files, _toc.html, temporary files); a good export leaves only its own files.
# usage: test_export_failures.sh DVI-EXPORT PSWRITE WORKDIR
set -u
export=$(realpath "$1") pswrite=$(realpath "$2") work=$3
for tool in tex python3; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
printf 'One\n\\vfill\\eject\nTwo\n\\bye\n' >doc.tex
tex -interaction=batchmode doc.tex >/dev/null && [ -f doc.dvi ] || { echo "tex failed"; exit 1; }
# the first page's first command becomes an undefined one: the file opens, the page fails
python3 -c '
d = bytearray(open("doc.dvi", "rb").read())
at = 15 + d[14]
assert d[at] == 139
d[at + 45] = 250
open("broken.dvi", "wb").write(d)'
printf '0 0 moveto 9 9 lineto stroke showpage nosuchoperator\n' >broken.ps

# Runs a failing export into an empty folder holding only an earlier OUT: exit 1, a message,
# OUT unchanged and nothing else.
refused() { # what command...
    what=$1; shift
    rm -rf out && mkdir out && echo earlier >out/$out
    "$@" 2>err.txt; code=$?
    [ $code = 1 ] || fail "$what: exit $code"
    [ -s err.txt ] || fail "$what: no message"
    [ "$(cat out/$out)" = earlier ] || fail "$what: the earlier $out was changed"
    [ "$(ls out)" = "$out" ] || fail "$what: left $(ls out | tr '\n' ' ')"
}
for out in doc.pdf doc.ps doc.html doc.svgz; do
    refused "no page in -r 7:9 ($out)" "$export" -r 7:9 doc.dvi out/$out
    refused "no page in --physical -r 3:3 ($out)" "$export" --physical -r 3:3 doc.dvi out/$out
    refused "a page that fails ($out)" "$export" broken.dvi out/$out
    refused "PostScript that fails ($out)" "$pswrite" broken.ps out/$out
done
"$export" -r 7:9 doc.dvi out/x.pdf 2>err.txt
grep -q "No page lies in the export range" err.txt || fail "no message for an empty range"

# Good exports replace the earlier first file and leave only their own files, with the mode a
# new file gets.
touch plain
for case in "doc.pdf:doc.pdf" "doc.ps:doc.ps" "doc.html:doc.svg doc_p1.svg doc_toc.html"; do
    out=${case%%:*} want=${case#*:} first=${want%% *}
    rm -rf out && mkdir out && echo earlier >out/$first
    "$export" doc.dvi out/$out || fail "export $out"
    [ "$(ls out | tr '\n' ' ')" = "$want " ] || fail "export $out left $(ls out | tr '\n' ' ')"
    [ "$(cat out/$first)" != earlier ] || fail "export $out kept the earlier $first"
    [ "$(stat -c %a out/$first)" = "$(stat -c %a plain)" ] ||
        fail "export $out: mode $(stat -c %a out/$first)"
done
exit $failed
