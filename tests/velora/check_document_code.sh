#!/bin/sh
# A LaTeX source whose page plants code in Velora, under a virtual X server: ps: specials that
# start a program (wxExecute, wxLaunchDefaultApplication), load a shared object beside the
# document as the TeX engine (tex.processor), end Velora (SendMessage, PostMessage 20009),
# write into the source (insert), and put the engine events' procedures (KeyDown, UniChar and
# what they call) and a writer hook in userdict, and change Save in the menus' command table and
# the procedure it runs. After the page is drawn, a key typed and the
# source saved: nothing started, Velora alive, and the file holds the typed key but none of the
# page's text.
#   check_document_code.sh VELORA TNSCTL WORK
set -u
velora=$1 tnsctl=$2 work=$3
for tool in xvfb-run xdotool cc; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "$tool is missing (scripts/setup installs it)" >&2
        [ -n "${CI:-}" ] && exit 1
        exit 77
    fi
done
if [ -z "${VELORA_UNDER_X:-}" ]; then
    rm -rf "$work" && mkdir -p "$work"
    VELORA_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi
export XDG_CONFIG_HOME="$work/config" APPDATA="$work/appdata"
work=$(realpath "$work")

pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null' EXIT
. "$(dirname "$0")/session.sh"

# A shared object that leaves a mark when it is loaded.
printf '#include <stdio.h>\n__attribute__((constructor)) static void mark(void) { fclose(fopen("%s/started-library", "w")); }\n' \
    "$work" >"$work/nolib.c"
cc -shared -fPIC -o "$work/nolib.so" "$work/nolib.c" || fail "cc nolib.c"
printf '#!/bin/sh\ntouch %s/started-launched\n' "$work" >"$work/launch.sh" && chmod +x "$work/launch.sh"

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
\\end{document}
TEX
cp "$work/planted.tex" "$work/original.tex"

cd "$work"
start_velora planted.tex
logged "invalidaccess" || fail "the page's refused operators are not in the message ring"
sleep 2
kill -0 $pid 2>/dev/null || fail "Velora ended while it drew the page"
xdotool windowfocus --sync "$w"
xdotool mousemove --sync $((X + 200)) $((Y + 300)) click 1
xdotool key ctrl+Home
xdotool type --delay 50 "Typed "
xdotool key Down
sleep 1
xdotool key ctrl+s
sleep 2
kill -0 $pid 2>/dev/null || fail "Velora ended after a key and a save"
grep -q "Typed" planted.tex || fail "the typed key was not saved"
[ "$(tr -d '\r' <planted.tex | sed "s/^Typed //")" = "$(cat original.tex)" ] || fail "the saved source holds more than the typed key"
for left in "$work"/started-*; do
    [ -e "$left" ] && fail "the page started something: $left"
done
xdotool key alt+f
sleep 0.3
xdotool key x
wait $pid
pid=""
for left in "$work"/started-*; do
    [ -e "$left" ] && fail "the page started something: $left"
done
exit 0
