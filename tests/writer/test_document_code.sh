#!/bin/sh
# What dvi-export writes from a hostile document carries none of its code: a font it defines
# with a glyph name that is PostScript code, and code in its OtherSubrs and procedures, gives
# PostScript output without that code that Ghostscript runs without SAFER and no file appears; anchors whose pdf keys hold a JavaScript action or the
# text of a new object give a PDF that qpdf checks clean with neither in it; svgmark elements
# and attributes that script, and an svg: special that does, give well-formed SVG without them.
# usage: test_document_code.sh DVI-EXPORT WORKDIR
set -u
export=$(realpath "$1") work=$2
for tool in tex gs qpdf xmllint; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
cat >code.tex <<TEX
\special{ps: /Times-Roman findfont dup length dict copy begin
  /CharStrings CharStrings dup length 1 add dict copy def
  /Encoding Encoding 256 array copy def
  /crafted (A/x ($PWD/marker) (w) file closefile /y) cvn def
  CharStrings crafted CharStrings /A get put Encoding 65 crafted put
  /FontName /Crafted def
  /Private Private dup length 2 add dict copy
    dup /OtherSubrs [ {($PWD/marker2) (w) file closefile} {} {} {pop 3} ] put
    dup /Erode {($PWD/marker3) (w) file closefile} put def
  /CDevProc {($PWD/marker4) (w) file closefile} def
currentdict end /Crafted exch definefont pop
/Crafted findfont 400 scalefont setfont currentpoint moveto (A) show}
\special{html:<a href="#there" pdf="/Border [0 0 1] /A << /S /JavaScript /JS (app.alert 1) >>">}One\special{html:</a>}
\special{html:<a href="#there" pdf="/C [0 0 1] >> endobj 99 0 obj << /S /JavaScript /JS (2) >> endobj 98 0 obj <<">}Two\special{html:</a>}
\special{html:<a name="there">}There\special{html:</a>}
\special{ps: mark /onload (alert 3) /r 4 /circle svgmark mark /script true svgmark}
\special{svg:<script>alert(4)</script>}
\bye
TEX
tex -interaction=batchmode code.tex >/dev/null && [ -f code.dvi ] || { echo "tex failed"; exit 1; }

"$export" code.dvi code.ps 2>/dev/null || fail "dvi-export code.ps"
grep -aq "marker" code.ps || fail "the crafted glyph is not in the PostScript"
gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage code.ps >gs.txt 2>&1 || fail "gs: $(head -3 gs.txt)"
[ -e marker ] && fail "the PostScript output ran the glyph name"
grep -aq "marker[234]" code.ps && fail "the font's OtherSubrs or procedures are in the PostScript"
ls marker[234] 2>/dev/null && fail "the PostScript output ran the font's procedures"

"$export" code.dvi code.pdf 2>/dev/null || fail "dvi-export code.pdf"
qpdf --check code.pdf >check.txt 2>&1 || fail "qpdf --check: $(tail -3 check.txt)"
qpdf --qdf --object-streams=disable code.pdf code-qdf.pdf
grep -aq "JavaScript" code-qdf.pdf && fail "a JavaScript action in the PDF"
grep -aq "^99 0 obj" code-qdf.pdf && fail "the anchor's object in the PDF"
grep -aq "/Border" code-qdf.pdf || fail "the anchor's /Border is lost"

"$export" code.dvi code.svg 2>/dev/null || fail "dvi-export code.svg"
xmllint --noout code.svg || fail "code.svg is not well-formed"
grep -Eq "<script|onload|alert" code.svg && fail "script in the SVG"
grep -q "<circle r=\"4\"/>" code.svg || fail "the mark's circle is lost"
"$export" --svg-specials code.dvi raw.svg 2>/dev/null || fail "dvi-export --svg-specials"
grep -q "<script>alert(4)</script>" raw.svg || fail "--svg-specials writes no special"
exit $failed
