#!/usr/bin/python3
# image_pdf.py IMAGE FILTER WIDTH HEIGHT OUT.pdf: a one-page PDF whose page draws the image
# file's bytes as an XObject with the filter (JPXDecode, DCTDecode) over the page's middle.
# The filter Predictor takes the image as 8-bit RGB samples and writes them with FlateDecode
# after the PNG Up predictor, as pdfTeX copies PNG pictures.
import sys
import zlib

image, filt, width, height, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
data = open(image, 'rb').read()
content = b'q 300 0 0 200 156 296 cm /Im1 Do Q\n'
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
objects = [
    b'<< /Type /Catalog /Pages 2 0 R >>',
    b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R '
    b'/Resources << /XObject << /Im1 5 0 R >> >> >>',
    b'<< /Length %d >>\nstream\n' % len(content) + content + b'endstream',
    b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /Filter /%s%s /Length %d >>\nstream\n'
    % (width, height, filt.encode(), extra, len(data)) + data + b'\nendstream',
]
pdf = b'%PDF-1.5\n'
offsets = []
for n, body in enumerate(objects, 1):
    offsets.append(len(pdf))
    pdf += b'%d 0 obj\n' % n + body + b'\nendobj\n'
xref = len(pdf)
pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
for offset in offsets:
    pdf += b'%010d 00000 n \n' % offset
pdf += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
open(out, 'wb').write(pdf)
