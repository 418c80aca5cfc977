#!/bin/sh
# Hostile pages: each must end quickly with a PostScript error or a drawing (exit 0 or 1),
# never a crash or a hang. Cases that name an error in their first line must raise it.
# usage: test_hostile.sh PSRENDER HOSTILE-DIR WORKDIR
set -u
psrender=$1 cases=$2 work=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
failed=0
for page in "$cases"/*.ps; do
    name=$(basename "$page" .ps)
    start=$(date +%s)
    timeout 30 "$psrender" -r 72 -o "$work/$name.png" "$page" >"$work/$name.txt" 2>&1
    got=$? seconds=$(( $(date +%s) - start ))
    expected=$(sed -n '1s/^%% expect: //p' "$page")
    if [ "$got" != 0 ] && [ "$got" != 1 ]; then
        echo "FAILED: $name exited $got after ${seconds}s"; cat "$work/$name.txt"; failed=1
    elif [ -n "$expected" ] && ! grep -q "Error: $expected" "$work/$name.txt"; then
        echo "FAILED: $name did not raise $expected"; cat "$work/$name.txt"; failed=1
    else
        echo "ok: $name ($got, ${seconds}s)"
    fi
done
exit $failed
