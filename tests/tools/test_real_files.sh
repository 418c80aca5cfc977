#!/bin/sh
# Real files nobody here wrote, through the suite's readers, against the tools a user would
# otherwise run: LaTeX and plain TeX documents of TeX Live (its sample files, a page in each of
# its Type 1 and virtual font families, the DVI files its documentation ships) drawn by
# dvi-render as dvipng draws them, and exported by dvi-export as PDF that qpdf finds sound,
# at most 1.1 times dvipdfmx's size, which pdftoppm draws as it draws dvipdfmx's PDF; every
# EPS file of its trees drawn by psrender as Ghostscript draws it; the first page of PDF
# manuals of its documentation (cross-reference and object streams as they come) turned into EPS by
# Torvane, which Ghostscript must draw as it draws the PDF page, or refuse with the error page
# and a non-zero exit. A crash, a hang, a missing page or a drawing that differs fails; the
# files listed under "Known" are held only to running to their end, each with what differs.
# usage: test_real_files.sh PSRENDER DVI-RENDER DVI-EXPORT TORVANE PNGDIFF PROCSET WORKDIR
set -u
psrender=$(realpath "$1") dvirender=$(realpath "$2") export=$(realpath "$3")
torvane=$(realpath "$4") pngdiff=$(realpath "$5") procset=$(realpath "$6") work=$7
for tool in latex tex dvipng dvipdfmx pdftoppm gs qpdf kpsewhich; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
texmf=$(kpsewhich -var-value TEXMFDIST) doc=/usr/share/doc/texlive-doc
[ -d "$doc" ] || doc=$texmf/doc
[ -z "${APPDATA:-}" ] || mkdir -p "$APPDATA"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failed=0 files=0
fail() { echo "FAILED: $*"; failed=1; }
# Known differences, by file name: what differs.
known() {
    case "$1" in
    musterlogo.eps) echo "Ghostscript substitutes Times-Roman for Bitstream-Charter, found here" ;;
    example-grid-100x100bp.eps) echo "a grid of hairlines drawn a pixel apart" ;;
    example-grid-100x100pt.eps)
        echo "a grid of hairlines, each on one pixel by stroke adjustment as pdftoppm draws" \
            "them (0 bad pixels), where Ghostscript's anti-aliasing shares them between two" ;;
    pst-Serbia-flag-seal.eps)
        echo "its 0.225 pt strokes, under a pixel at 72 dpi, paint the pixels they touch as" \
            "PostScript's rule asks, where Ghostscript's anti-aliasing paints a share of them" \
            "(0 bad pixels at 144 and 288 dpi)" ;;
    pst-*-seal.eps|pst-Brunei-flag.eps|pst-Lebanon-flag.eps|pst-Papua-New-Guinea-flag.eps)
        echo "fills of many small subpaths (Cairo's strokes) are drawn thinner" ;;
    euro-ce.dvi)
        echo "METAFONT glyphs: ours from 600 dpi ljfour PK fonts as dvips prints them (dvips" \
            "and Ghostscript draw the page as we do), dvipng's from cx PK fonts made at four" \
            "times its resolution and shrunk: the outlined euros' hairlines are lighter" ;;
    *) return 1 ;;
    esac
}
# REFERENCE OURS NAME: the drawings match, or the file is known to differ
compare() {
    if ! "$pngdiff" "$1" "$2" --tolerance 128 --fraction 0.01 >diff.txt 2>&1; then
        if reason=$(known "$3"); then
            echo "known: $3: $reason ($(tail -1 diff.txt))"
        else
            fail "$3: $(tail -1 diff.txt)"
        fi
    fi
}
gsdraw() { # FILE OUT [OPTIONS]
    in=$1 out=$2
    shift 2
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dTextAlphaBits=4 \
        -dGraphicsAlphaBits=4 -sOutputFile="$out" "$@" "$in" >gs.txt 2>&1
}

# DVI: every page against dvipng's at 144 dpi.
base=$texmf/tex/latex/base
cp "$base/sample2e.tex" "$base/small2e.tex" "$base/lppl.tex" . || exit 1
for name in sample2e small2e lppl; do
    latex -interaction=batchmode $name.tex >/dev/null 2>&1 || fail "latex $name"
done
tex -interaction=batchmode story '\bye' >/dev/null 2>&1 || fail "tex story"
cat >fonts.tex <<'TEX'
\documentclass{article}
\usepackage[T1]{fontenc}
\begin{document}
\newcommand\sample[1]{{\fontfamily{#1}\selectfont #1: The quick brown fox, \textit{jumps over}
  \textbf{the lazy} dog; fi fl \"a \ss\ \`e --- 1234.\par}}
\sample{lmr}\sample{lmss}\sample{lmtt}\sample{ptm}\sample{phv}\sample{pcr}\sample{ppl}
\sample{pbk}\sample{pag}\sample{pnc}\sample{bch}\sample{put}
$\sum_{i=1}^n \int_0^\infty e^{-x^2}\,dx \ne \alpha\beta\Gamma$ {\usefont{U}{psy}{m}{n}abgd}
{\usefont{U}{pzd}{m}{n}abcd}
\end{document}
TEX
latex -interaction=batchmode fonts.tex >/dev/null 2>&1 || fail "latex fonts"
for dvi in $(find "$doc" -name '*.dvi' | sort); do cp "$dvi" .; done
for dvi in *.dvi; do
    name=${dvi%.dvi}
    files=$((files + 1))
    timeout 300 "$dvirender" -r 144 $dvi all ours-$name.png >$name.log 2>&1 ||
        { fail "dvi-render $dvi: exit $?"; continue; }
    dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -o ref-$name-%d.png $dvi >/dev/null 2>&1
    pages=$(ls ref-$name-*.png | wc -l)
    for n in $(seq 1 $pages); do
        ours=ours-$name-$n.png
        [ $pages = 1 ] && ours=ours-$name.png
        [ -f $ours ] || { fail "$dvi: no page $n"; continue; }
        compare ref-$name-$n.png $ours $dvi
    done
    timeout 300 "$export" $dvi export-$name.pdf >export-$name.log 2>&1 ||
        { fail "dvi-export $dvi: exit $?"; continue; }
    qpdf --check export-$name.pdf >qpdf.txt 2>&1 || fail "$dvi: qpdf --check: $(tail -1 qpdf.txt)"
    # dvipdfmx draws no included PostScript: such a document is held to its export alone
    dvipdfmx -q -o dvipdfmx-$name.pdf $dvi >/dev/null 2>&1 || continue
    size=$(stat -c %s export-$name.pdf) limit=$(($(stat -c %s dvipdfmx-$name.pdf) * 11 / 10))
    [ "$size" -le "$limit" ] || fail "$dvi: the export's $size bytes are over 1.1 times dvipdfmx's"
    pdftoppm -r 72 -png dvipdfmx-$name.pdf dvipdfmx-$name
    pdftoppm -r 72 -png export-$name.pdf export-$name
    for page in dvipdfmx-$name-*.png; do
        ours=export-${page#dvipdfmx-}
        [ -f "$ours" ] || { fail "$dvi: no page $ours in the export"; continue; }
        compare "$page" "$ours" $dvi
    done
done

# EPS: psrender against Ghostscript, the whole page at 72 dpi.
n=0
for eps in $(find "$doc" "$texmf/tex" -name '*.eps' | sort); do
    n=$((n + 1)) files=$((files + 1))
    if ! timeout 60 "$psrender" -o eps-$n.png "$eps" >eps-$n.log 2>&1; then
        status=$?
        # a known file may end in psrender's error, never in a crash or a hang
        if [ $status -lt 124 ] && reason=$(known "$(basename "$eps")"); then
            echo "known: $(basename "$eps"): exit $status: $reason"
        else
            fail "psrender $eps: exit $status"
        fi
        continue
    fi
    gsdraw "$eps" eps-$n-gs.png || { echo "Ghostscript fails on $eps"; continue; }
    compare eps-$n-gs.png eps-$n.png "$(basename "$eps")"
done

# PDF: the first page of one manual in eight of the documentation's smaller ones.
n=0
for pdf in $(find "$doc" -name '*.pdf' -size -400k | sort | awk 'NR % 8 == 1'); do
    n=$((n + 1)) files=$((files + 1))
    cp "$pdf" pdf-$n.pdf
    timeout 60 "$torvane" pdf-$n.pdf pdf-$n.eps >pdf-$n.log 2>&1
    status=$?
    if [ $status != 0 ]; then
        [ $status -lt 128 ] && grep -q '^%%Error: ' pdf-$n.eps ||
            fail "torvane $pdf: exit $status without the error page"
        continue
    fi
    gsdraw pdf-$n.eps pdf-$n-eps.png -dEPSCrop "$procset" ||
        { fail "torvane $pdf: Ghostscript fails on the EPS: $(grep Error gs.txt)"; continue; }
    gsdraw pdf-$n.pdf pdf-$n-pdf.png -dFirstPage=1 -dLastPage=1 -dUseCropBox
    compare pdf-$n-pdf.png pdf-$n-eps.png "$(basename "$pdf")"
done
echo "$files files"
exit $failed
