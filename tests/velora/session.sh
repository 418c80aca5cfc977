# What Velora's checks share, sourced by them: failing with a message and waiting for a window.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The newest visible window whose title matches, within 20 s.
window() {
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
        [ -n "$w" ] && echo "$w" && return 0
        sleep 0.2
    done
    return 1
}
