# What Velora's checks share, sourced by them: failing with a message, waiting for a window
# and for a message in the ring.

# Whether the pid is of a program this shell started and has not reaped yet. Only such a one is
# signalled: the pid of one that ended and was reaped may soon be another program's, as pids
# come round again within minutes on a busy machine.
own() {
    own_stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    set -- ${own_stat##*) }
    [ "$2" = "$$" ]
}

# On its own X server, a failure also says what a user would see: whether the program of $pid
# runs, the window with the focus, the windows on the screen and the newest messages of the ring
# ($tnsctl reads it); the whole ring goes to messages.txt and the screen to failed.png in $work.
fail() {
    echo "FAIL: $*" >&2
    [ -n "${VELORA_UNDER_X:-}" ] && screen_state >&2
    exit 1
}
screen_state() {
    if [ -n "${pid:-}" ]; then
        if kill -0 "$pid" 2>/dev/null; then
            echo "the program ($pid) runs"
        else
            wait "$pid"
            echo "the program ($pid) ended with $?"
        fi
    fi
    if focus=$(xdotool getwindowfocus 2>/dev/null); then
        echo "the focus is on window $focus '$(xdotool getwindowname "$focus" 2>/dev/null)'"
    else
        echo "no window has the focus"
    fi
    for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
        name=$(xdotool getwindowname "$id" 2>/dev/null)
        [ -n "$name" ] && echo "on the screen: window $id '$name'"
    done
    "$tnsctl" --messages 2000 >"$work/messages.txt" 2>&1
    echo "the newest messages of the ring:" && head -15 "$work/messages.txt"
    import -window root "$work/failed.png" 2>/dev/null
}

# The newest visible window whose title matches, within a minute: the machine may be busy.
window() {
    for _ in $(seq 300); do
        shown=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
        [ -n "$shown" ] && echo "$shown" && return 0
        sleep 0.2
    done
    return 1
}

# Whether no visible window's title matches within a minute.
gone() {
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    return 1
}

# Whether the command succeeds within a minute: the machine may be busy.
eventually() {
    deadline=$(($(date +%s) + 60))
    while [ "$(date +%s)" -lt $deadline ]; do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# Clicks the first button at X Y. xdotool's mousemove --sync, which waits for the pointer to
# move, waits 15 s when the pointer is there already.
click_at() {
    [ "$(xdotool getmouselocation | cut -d' ' -f1,2)" = "x:$1 y:$2" ] ||
        xdotool mousemove --sync "$1" "$2"
    xdotool click 1
}

# Whether a pop-up menu is on the screen.
menu_shown() {
    for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q POPUP_MENU && return 0
    done
    return 1
}

# Opens a menu of the menu bar with Alt+KEY and, once it shows, chooses the item by its key:
# menu f s. A key sent before the menu is up would go to the source instead.
menu() {
    xdotool key alt+$1
    eventually menu_shown || fail "Alt+$1 shows no menu"
    xdotool key $2
}

# A path typed into the chooser of that title that opens, and taken; once the chooser is gone,
# the focus goes back to the program's window $w, as a window manager gives it back.
choose() { # title path
    chooser=$(window "^$1\$") || fail "no chooser titled $1"
    xdotool windowfocus --sync "$chooser" && sleep 0.5
    xdotool key ctrl+a && xdotool type --delay 20 "$2"
    # Return takes the name, the name's completion may take one first. A Return goes only to the
    # chooser while it has the focus: a busy program may take long to close it, and a key that
    # came after would reach the program's window.
    for _ in $(seq 60); do
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$chooser" ] && xdotool key Return
        for _ in 1 2 3 4 5; do
            sleep 0.2
            xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && continue
            xdotool windowfocus --sync "$w"
            return 0
        done
    done
    fail "the chooser titled $1 does not close"
}

# Whether the message ring gets a message holding the text, within a minute ($tnsctl reads it):
# the machine may be busy.
logged() {
    deadline=$(($(date +%s) + 60))
    while [ "$(date +%s)" -lt $deadline ]; do
        "$tnsctl" --messages 1000 | grep -qF "$1" && return 0
        sleep 0.2
    done
    return 1
}

# Whether the tools are there; without one the check is skipped (code 77), and under CI it fails.
need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$tool is missing (scripts/setup installs it)" >&2
            [ -n "${CI:-}" ] && exit 1
            exit 77
        fi
    done
}

# Runs the calling check again on an X server of its own (1920 x 1200), once, in an emptied
# $work that holds its settings, ending the Velora of $pid when the check ends:
# on_own_display "$@".
on_own_display() {
    if [ -z "${VELORA_UNDER_X:-}" ]; then
        rm -rf "$work" && mkdir -p "$work"
        VELORA_UNDER_X=1 exec /usr/bin/python3 "$(dirname "$0")/../support/private_display.py" \
            1920x1200x24 "$0" "$@"
    fi
    export XDG_CONFIG_HOME="$work/config" APPDATA="$work/appdata"
    pid=""
    trap '[ -n "$pid" ] && own $pid && kill $pid 2>/dev/null' EXIT
}

# Starts Velora on a file in the current folder and waits for its window: $pid, $w and the
# window's geometry ($X, $Y, $WIDTH, $HEIGHT). Velora's output goes to velora.log, kept across
# starts.
start_velora() {
    "$velora" "$@" >>"$work/velora.log" 2>&1 &
    pid=$!
    w=""
    for _ in $(seq 300); do
        w=$(xdotool search --onlyvisible --name "Tarnel Velora - prototype" 2>/dev/null | tail -1)
        [ -n "$w" ] || ! kill -0 $pid 2>/dev/null && break
        sleep 0.2
    done
    if [ -z "$w" ]; then
        kill -0 $pid 2>/dev/null && state="still running" || state="ended"
        tail -20 "$work/velora.log" >&2
        fail "no window titled Tarnel Velora - prototype (Velora $state; its output above)"
    fi
    eval "$(xdotool getwindowgeometry --shell "$w")"
    xdotool windowfocus --sync "$w"
}

# Waits up to a minute for the screen to show the first text line of a page image.
shows() {
    deadline=$(($(date +%s) + 60))
    while [ "$(date +%s)" -lt $deadline ]; do
        import -window root "$work/screen.png" &&
            "$pngdiff" --first-line "$1" "$work/screen.png" --fraction 0.1 >/dev/null &&
            return 0
        sleep 0.5
    done
    return 1
}

# The part LEFT TOP WIDTH HEIGHT of a page drawn at 144 dpi on a Letter page, its text from
# 1in,1in (PAGE.png), and the same part of it on the screen once Velora shows FILE.tex: placed
# by the document's last line, the line after a damaged picture, typeset alone after PREAMBLE
# and found as the first line of both. Writes $work/part.png and $work/shown.png:
# shown_part PREAMBLE LAST PAGE.png FILE.tex LEFT TOP WIDTH HEIGHT
shown_part() {
    mkdir -p "$work/last" && printf '%s%s\\end{document}\n' "$1" "$2" >"$work/last/last.tex"
    (cd "$work/last" && latex -interaction=batchmode last.tex >/dev/null 2>&1 &&
        dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -o "../last.png" last.dvi >/dev/null) ||
        fail "latex or dvipng failed on the last line"
    read -r page_x page_y <<EOT
$(line_at "$3")
EOT
    [ -n "$page_y" ] || fail "the last line is not on the page $3"
    start_velora "$4"
    shows "$work/last.png" || fail "the line after the damaged picture is not drawn"
    read -r screen_x screen_y <<EOT
$(line_at "$work/screen.png")
EOT
    convert "$3" -crop "$7x$8+$5+$6" +repage "$work/part.png"
    convert "$work/screen.png" \
        -crop "$7x$8+$((screen_x - page_x + $5))+$((screen_y - page_y + $6))" +repage \
        "$work/shown.png"
}
line_at() { # the place pngdiff found the last line at as the first line of PAGE.png: "X Y"
    "$pngdiff" --first-line "$work/last.png" "$1" --fraction 0.1 |
        sed -n 's/.* found at \([0-9]*\),\([0-9]*\) .*/\1 \2/p'
}

# A LaTeX text typeset by latex (twice: references resolved) and page N drawn by dvipng at 144
# dpi: latex_page NAME TEXT N -> $work/NAME/NAME.dvi and $work/NAME.png
latex_page() {
    mkdir -p "$work/$1" && printf '%s' "$2" >"$work/$1/$1.tex"
    (cd "$work/$1" && latex -interaction=batchmode "$1.tex" >/dev/null 2>&1 &&
        latex -interaction=batchmode "$1.tex" >/dev/null 2>&1 &&
        dvipng -q -D 144 -T 8.5in,11in -O 1in,1in -p "$3" -l "$3" -o "../$1.png" "$1.dvi" \
            >/dev/null) || fail "latex or dvipng failed on $1"
}
