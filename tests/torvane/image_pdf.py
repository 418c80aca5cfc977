#!/usr/bin/python3
# image_pdf.py IMAGE FILTER WIDTH HEIGHT OUT.pdf: a one-page PDF whose page draws the image
# file's bytes as an XObject with the filter (JPXDecode, DCTDecode) over the page's middle.
# The filter Predictor takes the image as 8-bit RGB samples and writes them with FlateDecode
# after the PNG Up predictor, as pdfTeX copies PNG pictures.
import sys
import zlib

from pdf_file import page_objects, stream, write_pdf

image, filt, out = sys.argv[1], sys.argv[2], sys.argv[5]
width, height = int(sys.argv[3]), int(sys.argv[4])
data = open(image, 'rb').read()
extra = b'' if filt == 'JPXDecode' else b' /ColorSpace /DeviceRGB /BitsPerComponent 8'
if filt == 'Predictor':
    row, rows, previous = 3 * width, [], bytes(3 * width)
    for y in range(height):
        line = data[y * row:(y + 1) * row]
        rows.append(b'\x02' + bytes((a - b) & 255 for a, b in zip(line, previous)))
        previous = line
    data = zlib.compress(b''.join(rows))
    filt = 'FlateDecode'
    extra += b' /DecodeParms << /Predictor 12 /Colors 3 /Columns %d /BitsPerComponent 8 >>' % width
content = b'q 300 0 0 200 156 296 cm /Im1 Do Q\n'
objects = page_objects(content, b'<< /XObject << /Im1 5 0 R >> >>') + [
    stream(b'/Type /XObject /Subtype /Image /Width %d /Height %d /Filter /%s%s'
           % (width, height, filt.encode(), extra), data)]
write_pdf(objects, out)
