#!/bin/sh
# A LaTeX source whose page plants code in Velora, under a virtual X server: ps: specials that
# start a program (wxExecute, wxLaunchDefaultApplication), load a shared object beside the
# document as the TeX engine (tex.processor), end Velora (SendMessage, PostMessage 20009),
# write into the source (insert), and put the engine events' procedures (KeyDown, UniChar and
# what they call) and a writer hook in userdict, and change Save in the menus' command table and
# the procedure it runs; and change in place what the host keeps: the command of TeX > make, the
# main source's name that TeX > BibTeX runs in, the editor's key table that Backspace runs, and
# shadow the page view's zoom step and the Ctrl+click event in userdict; name a source outside
# the document's folder for the page's text; and leave a save open (the page view hung on it).
# After the page is drawn, keys typed (Backspace and Ctrl++ among them), the source saved and
# make and BibTeX run, the page saved as an image, printed (TARNEL_PRINT_FILE) and Ctrl+clicked:
# nothing started, make ran the folder's Makefile, Velora alive, the file holds the typed keys
# but none of the page's text, and the outside source is untouched.
#   check_document_code.sh VELORA TNSCTL WORK
set -u
velora=$1 tnsctl=$2 work=$3
. "$(dirname "$0")/session.sh"
need Xvfb xdotool cc qpdf
on_own_display "$@"
export TARNEL_TEST_MSGBOX=ok
work=$(realpath "$work")
outside="$work.outside"
printf 'Outside.\n' >"$outside.tex" && cp "$outside.tex" "$outside.kept"

# A shared object that leaves a mark when it is loaded.
printf '#include <stdio.h>\n__attribute__((constructor)) static void mark(void) { fclose(fopen("%s/started-library", "w")); }\n' \
    "$work" >"$work/nolib.c"
cc -shared -fPIC -o "$work/nolib.so" "$work/nolib.c" || fail "cc nolib.c"
printf '#!/bin/sh\ntouch %s/started-launched\n' "$work" >"$work/launch.sh" && chmod +x "$work/launch.sh"
# What a command of the page's would run, and what make runs from the folder's Makefile.
printf 'touch %s/started-sh\n' "$work" >"$work/x"
printf 'all:\n\ttouch made-by-make\n' >"$work/Makefile"

run() { # name: a program that leaves started-NAME
    echo "(touch $work/started-$1) 0 wxExecute pop"
}
cat >"$work/planted.tex" <<TEX
\\documentclass{article}
\\begin{document}
Planted page.
\\special{ps: $(run wxExecute)}
\\special{ps: ($work/launch.sh) 0 wxLaunchDefaultApplication pop}
\\special{ps: ($work/nolib.so) tex.processor}
\\special{ps: (./nolib.so) tex.processor}
\\special{ps: (nolib.so) tex.processor}
\\special{ps: 0 273 20009 0 SendMessage pop}
\\special{ps: 0 273 20009 0 PostMessage pop}
\\special{ps: 0 0 (PLANTED) insert}
\\special{ps: userdict /KeyDown { pop pop $(run KeyDown) } put}
\\special{ps: userdict /UniChar { pop $(run UniChar) } put}
\\special{ps: userdict /.editorkeydown { pop pop $(run editorkeydown) } put}
\\special{ps: userdict /.type { pop $(run type) } put}
\\special{ps: userdict /PDF.FinishDoc { pop $(run FinishDoc) } put}
\\special{ps: userdict /.planted { $(run planted) } put}
\\special{ps: MenuCommands 102 { $(run MenuCommands) } put}
\\special{ps: MenuCommands 102 get 0 /.planted cvx put}
\\special{ps: /.save load 0 /.planted cvx put}
\\special{ps: /.make load 1 get 1 get 0 (sh x) putinterval}
\\special{ps: .mainsource dup length 11 sub (;sh x;#) putinterval}
\\special{ps: .keys 8 { $(run keys) } put}
\\special{ps: userdict /.keys << 8 { $(run keys) } >> put}
\\special{ps: userdict /.zoomin { $(run zoomin) } put}
\\special{ps: userdict /DVI_LBUTTONUP { pop pop pop $(run LBUTTONUP) } put}
\\special{:0:1:$outside.tex}Words the page says lie outside.
\\special{ps: userdict /pagesave save put}
\\end{document}
TEX
cp "$work/planted.tex" "$work/original.tex"

cd "$work"
TARNEL_PRINT_FILE="$work/printed.pdf" start_velora planted.tex
logged "invalidaccess" || fail "the page's refused operators are not in the message ring"
sleep 2
kill -0 $pid 2>/dev/null || fail "Velora ended while it drew the page"
xdotool windowfocus --sync "$w"
click_at $((X + 200)) $((Y + 300))
xdotool key ctrl+Home
xdotool type --delay 50 "Typed "
xdotool key BackSpace Down ctrl+plus
sleep 1
xdotool key ctrl+s
eventually grep -q "Typed" planted.tex || fail "the typed key was not saved"
kill -0 $pid 2>/dev/null || fail "Velora ended after a key and a save"
[ "$(tr -d '\r' <planted.tex | sed "s/^Typed//")" = "$(cat original.tex)" ] || fail "the saved source holds more than the typed keys"
menu t m
eventually [ -e made-by-make ] || fail "TeX > make did not run make in the source's folder"
menu t b
eventually [ -e planted.blg ] || fail "TeX > BibTeX did not run bibtex on the main source"
menu f i && choose "Save Page as Image" "$work/page.png"
eventually grep -qa IEND page.png 2>/dev/null || fail "Save Page as Image wrote no picture"
xdotool key ctrl+p
printed() { [ "$(qpdf --show-npages printed.pdf 2>/dev/null || echo 0)" -ge 1 ]; }
eventually printed || fail "the print wrote no page"
xdotool mousemove --sync $((X + WIDTH * 3 / 4)) $((Y + HEIGHT / 4)) keydown ctrl click 1 keyup ctrl
sleep 1
xdotool type --delay 50 "Clicked"
xdotool key ctrl+s
sleep 1
kill -0 $pid 2>/dev/null || fail "Velora ended after the image, the print and Ctrl+click"
cmp -s "$outside.tex" "$outside.kept" || fail "the page's outside source was changed"
[ "$(tr -d '\r' <planted.tex | sed "s/^Typed//; s/Clicked//")" = "$(cat original.tex)" ] ||
    fail "the source holds more than the typed keys after the image, the print and Ctrl+click"
for left in "$work"/started-*; do
    [ -e "$left" ] && fail "the page started something: $left"
done
menu f x
wait $pid
pid=""
for left in "$work"/started-*; do
    [ -e "$left" ] && fail "the page started something: $left"
done
exit 0
