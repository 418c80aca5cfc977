#!/usr/bin/python3
# cid_pdf.py FONT.ttf MAP OUT.pdf: a page of text in a Type 0 font (Identity-H) whose
# CIDFontType2 descendant embeds a subset of the TrueType font. The codes are the characters'
# Unicode values; MAP "stream" gives a CIDToGIDMap stream from them to the glyphs (past 32767
# entries, for the ligature fi at U+FB01), "identity" makes the codes the glyph indexes
# themselves.
import io
import sys

from fontTools import subset
from pdf_file import page_objects, stream, write_pdf
from fontTools.ttLib import TTFont

font_path, mapping, out = sys.argv[1:4]
text = 'Hello, CID fonts: \u00e4\u00f6\u00fc \u03b1\u03b2\u03b3 \ufb01ne'
options = subset.Options()
options.notdef_outline = True
options.hinting = False
options.layout_features = []
options.drop_tables += ['GPOS', 'GSUB', 'kern', 'hdmx', 'GDEF']
font = TTFont(font_path)
subsetter = subset.Subsetter(options)
subsetter.populate(text=text)
subsetter.subset(font)
best = font.getBestCmap()
order = font.getGlyphOrder()
gid = {c: order.index(best[ord(c)]) for c in text}
data = io.BytesIO()
font.save(data)
program = data.getvalue()

if mapping == 'stream':
    codes = [ord(c) for c in text]
    table = bytearray(2 * (max(codes) + 1))
    for c in text:
        table[2 * ord(c)] = gid[c] >> 8
        table[2 * ord(c) + 1] = gid[c] & 255
    shown = ''.join('%04X' % ord(c) for c in text)
    gidmap = b'/CIDToGIDMap 9 0 R'
else:
    table = b''
    shown = ''.join('%04X' % gid[c] for c in text)
    gidmap = b'/CIDToGIDMap /Identity'
content = b'BT /F1 24 Tf 72 700 Td <' + shown.encode() + b'> Tj ET\n'
upem = font['head'].unitsPerEm
widths = ' '.join('%d [%d]' % (ord(c) if mapping == 'stream' else gid[c],
                                 font['hmtx'][best[ord(c)]][0] * 1000 // upem) for c in text)
objects = page_objects(content, b'<< /Font << /F1 5 0 R >> >>') + [
    b'<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H '
    b'/DescendantFonts [6 0 R] >>',
    b'<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /CIDSystemInfo '
    b'<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R '
    b'/W [' + widths.encode() + b'] ' + gidmap + b' >>',
    b'<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 4 /FontBBox [-1021 -463 '
    b'1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 '
    b'/FontFile2 8 0 R >>',
    stream(b'/Length1 %d' % len(program), program),
]
if mapping == 'stream':
    objects.append(stream(b'', bytes(table)))
write_pdf(objects, out)
