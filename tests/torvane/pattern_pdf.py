#!/usr/bin/python3
# pattern_pdf.py OUT.pdf: a square painted with a coloured tiling pattern (a red square and a
# blue line in each 20-unit cell) through /Pattern cs and scn.
import sys

from pdf_file import page_objects, stream, write_pdf

content = b'/Pattern cs /P1 scn 100 300 300 300 re f\n'
resources = b'<< /Pattern << /P1 5 0 R >> >>'
tile = stream(b'/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 '
              b'/YStep 20 /Resources << >>',
              b'1 0 0 rg 2 2 8 8 re f 0 0 1 RG 2 w 0 15 m 20 15 l S')
write_pdf(page_objects(content, resources) + [tile], sys.argv[1])
