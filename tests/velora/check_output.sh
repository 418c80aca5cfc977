#!/bin/sh
# A 25-page LaTeX document out of Velora through its File menu, under a virtual X server of
# 1920 x 1200 with xdotool: Export PDF writes a file that qpdf checks, with 25 pages, the letters
# pdftotext reads in dvipdfmx's PDF of the document, and logs the progress of its pages; Export
# SVG writes 25 well-formed page files with those pages' letters; after Go to Page 19, Save
# Page as Image writes page 19 as dvipng draws it at the view's zoom; Print with
# TARNEL_PRINT_FILE writes 25 pages, page 19 as dvipng draws it (pdftoppm at 144 dpi). Then an
# lp stand-in first on PATH gets the job's PDF from a folder only the user may enter, which is
# gone after the job, and an lp that fails shows its message and fails the job. Last, Escape
# (Cancel) in the progress dialog of a slow export or print ends it early, and no file is left.
#   check_output.sh VELORA TNSCTL PNGDIFF WORK
set -u
velora=$1 tnsctl=$2 pngdiff=$3 work=$4
. "$(dirname "$0")/session.sh"
need Xvfb xdotool latex dvipng dvipdfmx qpdf pdftoppm pdftotext xmllint
on_own_display "$@"
export TARNEL_TEST_MSGBOX=ok

# Words without ligatures, so that every reader spells them alike.
body='\documentclass{article}\begin{document}'
for n in $(seq 25); do
    body="$body\\section*{Part $n}The harbour log of page $n: crates, ropes and tides.\\newpage"
done
body="$body\\end{document}"
latex_page reference "$body" 19
(cd "$work/reference" && dvipdfmx -q -o ../reference.pdf reference.dvi >/dev/null 2>&1) ||
    fail "dvipdfmx failed"
# A PDF's words in order, one a line.
words() { pdftotext "$1" - | tr -s '[:space:]' '\n'; }
words "$work/reference.pdf" >"$work/reference.txt"
mkdir -p "$work/open" && printf '%s\n' "$body" >"$work/open/doc.tex"
cd "$work/open"

pages() { [ "$(qpdf --show-npages "$1" 2>/dev/null)" = 25 ] 2>/dev/null; }
# What a file holds, for a message: "N pages", "no PDF" or "no file".
held() {
    if [ ! -e "$1" ]; then
        echo "no file"
    else
        qpdf --show-npages "$1" 2>/dev/null | sed 's/$/ pages/' | grep . || echo "no PDF"
    fi
}

TARNEL_PRINT_FILE="$work/printed.pdf" start_velora doc.tex

menu f d && choose "Export PDF" "$work/exported.pdf"
eventually pages "$work/exported.pdf" ||
    fail "Export PDF wrote no document of 25 pages ($(held "$work/exported.pdf"))"
qpdf --check "$work/exported.pdf" >/dev/null || fail "qpdf finds faults in the exported PDF"
logged "Progress: Exporting Page 24 (24 of 25)" || fail "the export's progress is not logged"
words "$work/exported.pdf" >"$work/exported.txt"
cmp -s "$work/reference.txt" "$work/exported.txt" ||
    fail "the exported PDF's words are not dvipdfmx's: $(diff "$work/reference.txt" \
        "$work/exported.txt" | head -5)"

mkdir -p "$work/svg"
menu f v && choose "Export SVG" "$work/svg/doc.svg"
eventually test -s "$work/svg/doc_p24.svg" || fail "Export SVG wrote no 25th page"
[ "$(ls "$work/svg" | grep -c '\.svg$')" = 25 ] || fail "Export SVG wrote no 25 page files"
for n in $(seq 25); do
    file="$work/svg/doc_p$((n - 1)).svg"
    [ $n = 1 ] && file="$work/svg/doc.svg"
    xmllint --noout "$file" || fail "$file is not well-formed"
    letters=$(xmllint --xpath '//*[local-name()="text"]//text()' "$file" | tr -d '[:space:]')
    want=$(pdftotext -f $n -l $n "$work/reference.pdf" - | tr -d '[:space:]')
    [ "$letters" = "$want" ] || fail "$file has the letters '$letters', dvipdfmx's page '$want'"
done

# The top page after Go to Page 19, at the view's zoom (144 dpi at zoom 1).
xdotool key ctrl+g
window "^Go to Page$" >/dev/null || fail "Ctrl+G shows no Go to Page box"
xdotool key ctrl+a && xdotool type 19 && xdotool key Return
shows "$work/reference.png" || fail "Go to Page 19 does not show page 19"
menu f i && choose "Save Page as Image" "$work/page.png"
# the whole file: its last chunk written (an early read finds the first block alone)
png_written() { tail -c 12 "$1" 2>/dev/null | grep -qa IEND; }
eventually png_written "$work/page.png" || fail "Save Page as Image wrote no file"
"$pngdiff" "$work/reference.png" "$work/page.png" --fraction 0.02 ||
    fail "the saved page is not page 19 as dvipng draws it"

xdotool key ctrl+p
eventually pages "$work/printed.pdf" ||
    fail "printing to TARNEL_PRINT_FILE wrote no 25 pages ($(held "$work/printed.pdf"))"
pdftoppm -r 144 -f 19 -l 19 -singlefile -png "$work/printed.pdf" "$work/printed-19"
# Poppler's edges of the glyphs' outlines are not dvipng's.
"$pngdiff" "$work/reference.png" "$work/printed-19.png" --tolerance 128 --fraction 0.04 ||
    fail "page 19 of the print is not page 19 as dvipng draws it"
own $pid && kill $pid && wait $pid
pid=""

# lp first on PATH: what it got, from where; it fails while lp-fails exists.
mkdir -p "$work/bin"
cat >"$work/bin/lp" <<LP
#!/bin/sh
printf '%s\n' "\$@" >"$work/lp.argv"
for file; do :; done
stat -c %a "\$(dirname "\$file")" >"$work/lp.mode"
dirname "\$file" >"$work/lp.folder"
cp "\$file" "$work/lp.pdf"
[ -e "$work/lp-fails" ] && { echo "lp: Error - The printer or class does not exist." >&2; exit 1; }
exit 0
LP
chmod +x "$work/bin/lp"
PATH="$work/bin:$PATH" start_velora doc.tex
xdotool key ctrl+p
eventually test -s "$work/lp.folder" || fail "printing did not run lp"
eventually pages "$work/lp.pdf" || fail "lp got no PDF of 25 pages ($(held "$work/lp.pdf"))"
[ "$(cat "$work/lp.mode")" = 700 ] || fail "lp's file lies in a folder of mode $(cat "$work/lp.mode")"
eventually test ! -e "$(cat "$work/lp.folder")" || fail "the print folder stays after the job"
tail -2 "$work/lp.argv" | head -1 | grep -qx -- -- || fail "lp's file does not follow --"
title=$(sed -n '/^-t$/{n;p;}' "$work/lp.argv")
[ -n "$title" ] && [ ${#title} -le 31 ] || fail "lp's title is '$title'"
touch "$work/lp-fails" && rm -f "$work/lp.folder"
xdotool key ctrl+p
eventually test -s "$work/lp.folder" || fail "the second print did not run lp"
logged "ERROR: Print/Export Job ended with an error" || fail "the failing lp did not fail the job"
eventually grep -q "The printer or class does not exist." "$work/velora.log" ||
    fail "the failing lp's message is not shown"
eventually test ! -e "$(cat "$work/lp.folder")" || fail "the print folder stays after a failed job"
kill -0 $pid 2>/dev/null || fail "Velora ended"
own $pid && kill $pid && wait $pid
pid=""

# Pages that take a while to draw, so that the export is still running when Cancel is pressed.
slow='\documentclass{article}\begin{document}'
for n in $(seq 25); do
    slow="$slow Page $n.\special{ps: 1 1 10000000 {pop} for}\newpage"
done
printf '%s\n' "$slow\end{document}" >slow.tex
TARNEL_PRINT_FILE="$work/cancelled-print.pdf" start_velora slow.tex
menu f d && choose "Export PDF" "$work/cancelled.pdf"
progress=$(window "^Exporting PDF$") || fail "the export shows no progress dialog"
xdotool windowfocus --sync "$progress" && xdotool key Escape
logged "INFO: Print/Export Job cancelled" || fail "Escape in the progress dialog did not cancel"
[ ! -e "$work/cancelled.pdf" ] || fail "the cancelled export left its file"
# A print likewise.
cancels() { [ "$("$tnsctl" --messages 1000 | grep -cF "INFO: Print/Export Job cancelled")" = 2 ]; }
xdotool key ctrl+p
progress=$(window "^Printing \.\.\.$") || fail "the print shows no progress dialog"
xdotool windowfocus --sync "$progress" && xdotool key Escape
eventually cancels || fail "Escape in the print's progress dialog did not cancel it"
[ ! -e "$work/cancelled-print.pdf" ] || fail "the cancelled print left its file"
kill -0 $pid 2>/dev/null || fail "Velora ended"
