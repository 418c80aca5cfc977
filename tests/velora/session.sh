# What Velora's checks share, sourced by them: failing with a message, waiting for a window
# and for a message in the ring.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The newest visible window whose title matches, within a minute: the machine may be busy.
window() {
    for _ in $(seq 300); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
        [ -n "$w" ] && echo "$w" && return 0
        sleep 0.2
    done
    return 1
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
