#!/usr/bin/python3
# text_modes_pdf.py OUT.pdf: text whose size is in the text matrix (as Cairo writes it), stroked
# (a 17-unit white halo over a dark band, as cover pages have) and filled and stroked.
import sys

from pdf_file import page_objects, write_pdf

content = (b'0.2 0.2 0.5 rg 0 500 612 292 re f\n'
           b'BT 40 0 0 40 72 650 Tm /F1 1 Tf 1 Tr 17 w 1 1 1 RG (Cover) Tj ET\n'
           b'BT 30 0 0 30 72 400 Tm /F1 1 Tf 2 Tr 1.5 w 0 0 1 RG 1 0 0 rg (Filled) Tj ET\n')
resources = b'<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>'
write_pdf(page_objects(content, resources), sys.argv[1])
