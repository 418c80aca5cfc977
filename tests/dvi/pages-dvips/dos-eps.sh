#!/bin/sh
# dos.eps: a DOS EPS file, a binary header before the PostScript section and a preview after it.
/usr/bin/python3 - <<'END'
import struct
ps = b"""%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 100 60
0 0.6 0 setrgbcolor 0 0 100 60 rectfill
0 0 1 setrgbcolor 10 10 30 40 rectfill
1 0 0 setrgbcolor 4 setlinewidth newpath -10 -10 moveto 110 70 lineto stroke
showpage
%%EOF
"""
preview = bytes(range(256))
head = struct.pack("<4s6IH", b"\xc5\xd0\xd3\xc6", 30, len(ps), 0, 0, 30 + len(ps), len(preview),
                   0xFFFF)
open("dos.eps", "wb").write(head + ps + preview)
END
