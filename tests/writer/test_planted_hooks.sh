#!/bin/sh
# A document's code runs restricted wherever it is exported or drawn: a plain TeX source whose
# ps: and ! specials plant the writer's hooks (PDF.FinishDoc, PDF.LoadFont,
# PDF.LoadToUnicodeMap, PDF.HyperShell, PDF.Destination, PSWrite.Prolog) in userdict, each
# starting a program and writing a file, is exported by dvi-export to PDF, PostScript and SVG
# with none of them run, and one that rewrites the hooks in place changes none; a PostScript file run by psrender --safer starts nothing, writes
# nothing, and reads a TrueType font only inside its folder, as file does.
# usage: test_planted_hooks.sh DVI-EXPORT PSRENDER WORKDIR
set -u
export=$(realpath "$1") psrender=$(realpath "$2") work=$3
for tool in tex qpdf xmllint gs; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
font=$(fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null)
case "$font" in *.ttf) ;; *) [ -n "${CI:-}" ] && { echo "no TrueType font"; exit 1; }
    echo "skipped: no TrueType font"; exit 77 ;;
esac
rm -rf "$work" && mkdir -p "$work/doc" "$work/outside" || exit 1
work=$(realpath "$work")
cd "$work/doc" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Each hook, planted by a header and by a ps: special, starts touch and writes a file.
plant() { # hook operands-it-drops
    echo "userdict /$1 { $2 ($work/ran-$1) (w) file closefile (touch $work/started-$1) (r) pipefile closefile } put"
}
{
    echo '\special{html:<a name="here">}Planted\special{html:</a>}'
    echo '\special{html:<a href="http://example.org/">}link\special{html:</a>}'
    for spec in '!' 'ps:'; do
        plant PDF.FinishDoc pop | sed "s/^/\\\\special{$spec /; s/\$/}/"
        plant PDF.LoadFont pop | sed "s/^/\\\\special{$spec /; s/\$/}/"
        plant PDF.LoadToUnicodeMap '' | sed "s/^/\\\\special{$spec /; s/\$/}/"
        plant PDF.HyperShell 'pop pop pop pop pop' | sed "s/^/\\\\special{$spec /; s/\$/}/"
        plant PDF.Destination 'pop pop pop pop pop pop' | sed "s/^/\\\\special{$spec /; s/\$/}/"
        plant PSWrite.Prolog pop | sed "s/^/\\\\special{$spec /; s/\$/}/"
    done
    printf '%s\n' '\bye'
} >planted.tex
tex -interaction=batchmode planted.tex >/dev/null 2>&1
[ -f planted.dvi ] || { echo "FAILED: tex planted.tex"; exit 1; }
for kind in pdf ps svg; do
    "$export" planted.dvi "planted.$kind" >"export-$kind.log" 2>&1 ||
        fail "dvi-export to $kind: $(cat "export-$kind.log")"
    [ -s "planted.$kind" ] || fail "no planted.$kind"
    for left in "$work"/ran-* "$work"/started-*; do
        [ -e "$left" ] && fail "dvi-export to $kind ran a planted hook: $left"
    done
    rm -f "$work"/ran-* "$work"/started-*
done
qpdf --check planted.pdf >/dev/null || fail "qpdf --check planted.pdf"
xmllint --noout planted.svg || fail "xmllint planted.svg"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage planted.ps </dev/null >/dev/null 2>&1 ||
    fail "gs planted.ps"

# A document that changes in place what the host keeps, each write tried on its own: a hook's
# body, the name of the prolog file in another, statusdict's product (which lay outside VM), the
# PDF's own hooks in internaldict (replaced, defined while it is begun, or the body changed),
# userdict and internaldict made read-only (the text lost its fonts),
# and ones that shadow a procedure the hooks call in userdict: an internal
# one (.find) and a standard one (>>, which the document's own code still uses). The exports
# run the host's own hooks: no file is written but the output, the PostScript has its prolog,
# and nothing crashes.
for code in \
    "systemdict /.pdfhost get /PDF.LoadToUnicodeMap get dup 0 { ($work/ran-body) (w) file closefile 6000 } put 1 /exec load put" \
    "systemdict /.pdfhost get /PSWrite.Prolog get 0 get 0 (<VM>NoSuchX.pro) putinterval" \
    "statusdict /product get 0 65 put" \
    "userdict readonly pop 1183615869 internaldict readonly pop" \
    "1183615869 internaldict /PDFWrite_DocInfo { pop ($work/ran-docinfo) (w) file closefile } put" \
    "1183615869 internaldict begin /PDFWrite_ThisPage { pop ($work/ran-thispage) (w) file closefile } def end" \
    "1183615869 internaldict /PDFWrite_Pages get dup 0 { ($work/ran-pages) (w) file closefile } put 1 /exec load put" \
    "userdict /.find { ($work/ran-find) (w) file closefile false } put" \
    "userdict (>>) cvn { mark { ($work/ran-shadow) (w) file closefile } stopped cleartomark systemdict (>>) cvn get exec } put"; do
    echo "\\special{ps: { $code } stopped pop}"
done >rewrite.tex
printf '%s\n' 'Rewritten.\bye' >>rewrite.tex
tex -interaction=batchmode rewrite.tex >/dev/null 2>&1
[ -f rewrite.dvi ] || { echo "FAILED: tex rewrite.tex"; exit 1; }
for kind in pdf ps; do
    "$export" rewrite.dvi "rewrite.$kind" >"rewrite-$kind.log" 2>&1 ||
        fail "dvi-export of rewrite.dvi to $kind: exit $? $(cat "rewrite-$kind.log")"
    for left in "$work"/ran-*; do
        [ -e "$left" ] && fail "dvi-export to $kind ran what the page wrote into the host: $left"
    done
done
grep -q "PSWrite.Dict" rewrite.ps || fail "the PostScript lost its prolog to the page"
grep -q "CMR10" rewrite.ps || fail "the text lost its font cmr10"

# psrender --safer: what each line gives, as the file prints it.
cp "$font" inside.ttf && cp "$font" "$work/outside/font.ttf" || exit 1
cat >reads.ps <<PS
/try { { exec } stopped { \$error /errorname get } { /ok } ifelse == clear } def
{ (touch $work/started-pipefile) (r) pipefile } try
{ ($work/ran-file) (w) file } try
{ ($work/outside/font.ttf) (r) file } try
{ ($work/outside/font.ttf) fontrel } try
{ ($work/outside/font.ttf) [ 256 { /.notdef } repeat ] loadttfmetric } try
{ ($work/outside/font.ttf) [ 256 { /.notdef } repeat ] loadttfglyphs } try
{ 64 string 1 ($work/outside/font.ttf) ttfnametable } try
{ ($work/outside/font.ttf) loadmetafile } try
{ ($work/outside/font.ttf) AddFontResource } try
{ ClearResourcePool } try
{ (inside.ttf) fontrel } try
{ 64 string 1 (inside.ttf) ttfnametable } try
PS
# The results reach the log, which psrender shows on stderr behind ": ".
"$psrender" --safer -o reads.png reads.ps 2>reads.err
given=$(sed -n 's/^: //p' reads.err | tr -d '\n')
expected=/invalidaccess/invalidaccess/invalidfileaccess/invalidfileaccess/invalidfileaccess
expected=$expected/invalidfileaccess/invalidfileaccess/invalidfileaccess/invalidaccess
expected=$expected/invalidaccess/ok/ok
[ "$given" = "$expected" ] || fail "psrender --safer gave $given, not $expected"
for left in "$work"/ran-* "$work"/started-*; do
    [ -e "$left" ] && fail "psrender --safer started or wrote $left"
done
exit $failed
