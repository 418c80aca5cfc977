#!/bin/sh
# pngdiff on Ghostscript's renderings of one page: it accepts another anti-aliasing
# and refuses a blank page and the page moved by 3 pixels, also at the tolerance 128 that the
# page comparisons use; --first-line finds the page's first
# line on a larger screen, but not on a black one nor with its strokes shortened.
# usage: test_pngdiff.sh PNGDIFF PAGE.ps WORKDIR
set -u
pngdiff=$1 page=$2 work=$3
if ! command -v gs >/dev/null; then
    [ -n "${CI:-}" ] && { echo "gs is missing"; exit 1; }
    echo "skipped: gs is missing"; exit 77
fi
mkdir -p "$work" && cd "$work" || exit 1
render() { # OUT ALPHABITS POSTSCRIPT-FIRST [PAGE]
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dDEVICEWIDTHPOINTS=300 \
       -dDEVICEHEIGHTPOINTS=300 -dGraphicsAlphaBits=$2 -sOutputFile="$1" -c "$3" ${4:+-f "$4"}
}
render aa4.png 4 "" "$page" && render aa2.png 2 "" "$page" &&
    render shifted.png 4 "1.5 0 translate" "$page" && render blank.png 4 showpage || exit 1
screen() { # OUT POSTSCRIPT-FIRST: the page on white at 100,80 of a grey screen of 600 x 500
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dDEVICEWIDTHPOINTS=600 \
       -dDEVICEHEIGHTPOINTS=500 -dGraphicsAlphaBits=2 -sOutputFile="$1" \
       -c "$2 0.6 setgray clippath fill 100 120 translate 1 setgray 0 0 300 300 rectfill 0 setgray" \
       -f "$page"
}
screen screen.png "" && screen short.png "/rlineto { 2 div //rlineto } bind def" &&
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r144 -dDEVICEWIDTHPOINTS=600 \
       -dDEVICEHEIGHTPOINTS=500 -sOutputFile=dark.png -c "clippath fill showpage" || exit 1
printf 'not a png' > broken.png
failed=0
check() { # EXPECTED-EXIT ARGS...
    expected=$1; shift
    "$pngdiff" "$@"; got=$?
    if [ "$got" != "$expected" ]; then echo "FAILED: pngdiff $* exited $got, not $expected"; failed=1; fi
}
check 0 aa4.png aa2.png
check 0 aa4.png aa4.png --tolerance 0 --fraction 0
check 1 aa4.png blank.png --diff blank-diff.png
check 1 aa4.png shifted.png
check 1 shifted.png aa4.png
check 1 aa4.png blank.png --tolerance 128
check 1 aa4.png shifted.png --tolerance 128
check 1 shifted.png aa4.png --tolerance 128
check 0 --first-line aa4.png screen.png
check 1 --first-line aa4.png dark.png
check 1 --first-line aa4.png short.png
check 1 --first-line blank.png screen.png
check 2 aa4.png broken.png
check 2 aa4.png aa2.png --tolerance 300
check 2 aa4.png
check 2 aa4.png aa2.png --bogus
[ -s blank-diff.png ] || { echo "FAILED: no diff image"; failed=1; }
exit $failed
