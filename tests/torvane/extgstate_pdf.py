#!/usr/bin/python3
# extgstate_pdf.py OUT.pdf: a page whose ExtGState resources set the line width, cap, join,
# dash, miter limit, flatness, smoothness, stroke adjustment, overprint, black generation and
# undercolour removal, an inverting transfer function for grey (TR, a type 0 function of two
# samples) and one for each colour component (an array of four type 2 functions and
# /Identity), drawing fills and strokes inside q and Q.
import sys

from pdf_file import page_objects, stream, write_pdf

invert = b'<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>'
content = (b'/G1 gs 0.25 g 72 600 200 100 re f 0 G 72 500 m 300 520 l 500 450 l S\n'
           b'q /G2 gs 0.8 g 72 300 200 100 re f 0.2 G 350 300 m 500 400 l S Q\n'
           b'q /G3 gs 0.8 0.6 0.2 rg 320 600 200 100 re f Q\n'
           b'72 200 m 500 200 l S\n')
resources = (b'<< /ExtGState << /G1 << /Type /ExtGState /LW 12 /LC 1 /LJ 1 /D [[30 12] 0] '
             b'/FL 1 /SM 0.02 /SA true /OP false /op false /BG2 /Default /UCR ' + invert +
             b' >> /G2 << /TR 5 0 R /LW 3 /ML 4 >> /G3 << /TR2 [' +
             invert * 3 + b' /Identity] >> >> >>')
sampled = stream(b'/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8',
                 b'\xff\x00')
write_pdf(page_objects(content, resources) + [sampled], sys.argv[1])
