#!/usr/bin/python3
# type3_pdf.py OUT.pdf: a page of text in red in a Type 3 font of two glyphs, a square and a
# triangle, whose charprocs fill their paths after d1.
import sys

from pdf_file import page_objects, stream, write_pdf

content = b'BT /F1 36 Tf 72 600 Td 1 0 0 rg (abab) Tj ET\n'
objects = page_objects(content, b'<< /Font << /F1 5 0 R >> >>') + [
    b'<< /Type /Font /Subtype /Type3 /Name /T3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 '
    b'0 0.001 0 0] /CharProcs << /square 6 0 R /triangle 7 0 R >> /Encoding << /Type /Encoding '
    b'/Differences [97 /square /triangle] >> /FirstChar 97 /LastChar 98 /Widths [1000 1000] >>',
    stream(b'', b'1000 0 0 0 750 750 d1 0 0 750 750 re f'),
    stream(b'', b'1000 0 0 0 750 750 d1 0 0 m 375 750 l 750 0 l f'),
]
write_pdf(objects, sys.argv[1])
