#!/usr/bin/python3
# hostile_type1_pdf.py FONT.pfb FONT.afm MARKER OUT.pdf [eexec]: a page of text in a real Type 1
# font embedded as FontFile (its widths from the AFM file), with code planted in the program that
# creates MARKER1, MARKER3 and MARKER4 wherever it runs: in the clear part, in a procedure of its
# Private dictionary and in its OtherSubrs; with "eexec", only code that creates MARKER2 at the
# start of the eexec part, right after its four random bytes (which poppler refuses).
import struct
import sys

from pdf_file import page_objects, stream, write_pdf


def segments(pfb):
    parts, at = [], 0
    while at + 6 <= len(pfb) and pfb[at] == 0x80 and pfb[at + 1] in (1, 2):
        n = struct.unpack('<I', pfb[at + 2:at + 6])[0]
        parts.append(pfb[at + 6:at + 6 + n])
        at += 6 + n
    return parts


def cipher(data, decipher):
    key, out = 55665, bytearray()
    for byte in data:
        c = byte ^ (key >> 8)
        out.append(c)
        key = (((byte if decipher else c) + key) * 52845 + 22719) & 0xFFFF
    return bytes(out)


font, afm, marker, out = sys.argv[1], sys.argv[2], sys.argv[3].encode(), sys.argv[4]
widths = [0] * 128
for line in open(afm, encoding='latin-1'):
    fields = line.split()
    if fields[:1] == ['C'] and 0 <= int(fields[1]) < 128 and 'WX' in fields:
        widths[int(fields[1])] = round(float(fields[fields.index('WX') + 1]))
clear, eexec = segments(open(font, 'rb').read())[:2]
run = lambda n: b' (%s%d) (w) file closefile ' % (marker, n)
private = cipher(eexec, True)
if sys.argv[5:] == ['eexec']:
    private = private[:4] + run(2) + private[4:]
else:
    clear = clear.replace(b'currentfile eexec', run(1) + b'currentfile eexec')
    private = private.replace(b'/MinFeature', b'/Erode {' + run(3) + b'} def\n/MinFeature', 1)
    start = private.index(b'/OtherSubrs')
    end = private.index(b'/Subrs', start)
    private = (private[:start] + b'/OtherSubrs [ {' + run(4) + b'} {} {} {' + run(4) +
               b' pop 3} ] def\n' + private[end:])
eexec = cipher(private, False)
program = clear + eexec + b'0' * 512 + b'\ncleartomark\n'
name = clear.split(b'/FontName /')[1].split()[0]
content = b'BT /F1 36 Tf 72 600 Td (Hello,fine,world!) Tj 0 -60 Td (AWAY-fluffy) Tj ET\n'
resources = b'<< /Font << /F1 5 0 R >> >>'
objects = page_objects(content, resources) + [
    b'<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 0 /LastChar 127 /Widths [%s] '
    b'/FontDescriptor 6 0 R >>' % (name, b' '.join(b'%d' % w for w in widths)),
    b'<< /Type /FontDescriptor /FontName /%s /Flags 4 /FontBBox [-40 -250 1009 750] '
    b'/ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 683 /StemV 69 /FontFile 7 0 R >>' % name,
    stream(b'/Length1 %d /Length2 %d /Length3 %d' % (len(clear), len(eexec), 525), program),
]
write_pdf(objects, out)
