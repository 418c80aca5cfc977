#!/bin/sh
# psrender's command line: options, messages, exit codes, page names, the page size and DOS EPS
# files, as psrender and run take them.
# usage: test_psrender.sh PSRENDER SOURCE-DIR WORKDIR
set -u
psrender=$1 source=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failed=0
check() { # EXPECTED-EXIT MESSAGE-PATTERN ARGS...
    expected=$1 pattern=$2; shift 2
    "$psrender" "$@" >out.txt 2>&1; got=$?
    if [ "$got" != "$expected" ]; then
        echo "FAILED: psrender $* exited $got, not $expected"; cat out.txt; failed=1
    elif [ -n "$pattern" ] && ! grep -q -- "$pattern" out.txt; then
        echo "FAILED: psrender $* did not say '$pattern'"; cat out.txt; failed=1
    fi
}
size() { identify -format '%wx%h' "$1" 2>/dev/null; }
expect_size() { # FILE SIZE
    [ "$(size "$1")" = "$2" ] || { echo "FAILED: $1 is $(size "$1"), not $2"; failed=1; }
}
printf '%%!\n1 0 0 setrgbcolor 10 10 50 50 rectfill showpage\n' >one.ps
printf '%%!\n<< /PageSize [100 50] >> setpagedevice showpage showpage\n' >two.ps
printf '%%!\n72 72 setpagesize 0 0 moveto foo showpage\n' >error.ps
check 2 "usage: psrender" 
check 2 "unknown option -x" -x one.ps
check 2 "-r wants a resolution" -r 0 one.ps
check 2 "-r wants a resolution" -r ten one.ps
check 2 "needs a value" one.ps -o
check 2 "can't open missing.ps" missing.ps
check 2 "one file at a time" one.ps two.ps
check 0 "" --help
check 0 "" one.ps
[ -f one.png ] || { echo "FAILED: no one.png"; failed=1; }
check 0 "" -r 144 -o pages.png two.ps
expect_size pages-1.png 200x100
expect_size pages-2.png 200x100
[ -f pages.png ] && { echo "FAILED: pages.png written for a file of two pages"; failed=1; }
check 1 "undefined" -o error.png error.ps
# A DOS EPS file runs its PostScript section alone (a binary preview after it); one whose section
# lies past its end is refused, before anything of its length is taken.
dos_eps() { # PS-FILE OUT [EXTRA-LENGTH]
    /usr/bin/python3 -c '
import struct, sys
ps = open(sys.argv[1], "rb").read()
head = struct.pack("<4s6IH", b"\xc5\xd0\xd3\xc6", 30, len(ps) + int(sys.argv[3]), 0, 0,
                   30 + len(ps), 64, 0xFFFF)
open(sys.argv[2], "wb").write(head + ps + bytes(range(64)))' "$@"
}
dos_eps one.ps dos.eps 0 && dos_eps one.ps cut.eps 1000 && dos_eps one.ps huge.eps 4000000000
check 0 "" -o dos.png dos.eps
cmp -s one.png dos.png || { echo "FAILED: the DOS EPS file draws another page"; failed=1; }
check 1 "lies past its end" -o cut.png cut.eps
# run takes the same section; a broken header raises ioerror at run, which stopped catches.
printf '%%!\n(dos.eps) run\n' >run-dos.ps
check 0 "" -o run-dos.png run-dos.ps
cmp -s one.png run-dos.png || { echo "FAILED: run draws another page of the DOS EPS file"; failed=1; }
printf '%%!\n{ (cut.eps) run } stopped { $error /errorname get == } if showpage\n' >run-cut.ps
check 0 "/ioerror" -o run-cut.png run-cut.ps
grep -q "lies past its end" out.txt || { echo "FAILED: run of cut.eps says nothing"; failed=1; }
check 1 "lies past its end" -o huge.png huge.eps
# --safer runs the file as a document's PostScript: it writes no file, starts no program and
# reads only its own folder and the TeX trees; without it the file is the suite's own.
printf '%%!\n(written) (w) file closefile showpage\n' >writes.ps
printf '%%!\n(touch ran) (r) pipefile closefile showpage\n' >runs.ps
printf '%%!\n(/etc/passwd) (r) file closefile (one.ps) (r) file closefile showpage\n' >reads.ps
check 1 "invalidaccess" --safer -o safer.png writes.ps
check 1 "invalidaccess" --safer -o safer.png runs.ps
check 1 "invalidfileaccess" --safer -o safer.png reads.ps
[ -e written ] || [ -e ran ] && { echo "FAILED: --safer wrote a file"; failed=1; }
check 0 "" -o unsafe.png writes.ps
[ -e written ] || { echo "FAILED: the unrestricted run wrote no file"; failed=1; }
# Standard error holds errors and warnings; the notes of an ordinary page only with -v.
printf '%%!\n/Times-Roman findfont 20 scalefont setfont 10 10 moveto (Text) show showpage\n' >text.ps
check 0 "" -o text.png text.ps
[ -s out.txt ] && { echo "FAILED: an ordinary page printed messages"; cat out.txt; failed=1; }
check 0 "Can't resolve Units" -v -o text.png text.ps
printf '%%!\n(WARNING: a note) print flush showpage\n' >note.ps
check 0 "WARNING: a note" -o note.png note.ps
# The default paper: PAPERSIZE, then the paper file, then US Letter.
PAPERSIZE=a5 check 0 "" -o a5.png one.ps
expect_size a5.png 420x595
printf '# comment\n\n  legal\n' >paper
PAPERSIZE= PAPERCONF="$work/paper" check 0 "" -o legal.png one.ps
expect_size legal.png 612x1008
PAPERSIZE=nonsense check 0 "" -o letter.png one.ps
expect_size letter.png 612x792
exit $failed
