"""A PDF file of objects numbered from 1 (the catalog first) with a classic cross-reference
table, for the page generators of the tests."""


def stream(dictionary, data):
    """A stream object: the dictionary's entries (bytes) with Length, then the data."""
    return b'<< %s /Length %d >>\nstream\n' % (dictionary, len(data)) + data + b'\nendstream'


def write_pdf(objects, out):
    pdf = b'%PDF-1.4\n'
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b'%d 0 obj\n' % n + body + b'\nendobj\n'
    xref = len(pdf)
    pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for offset in offsets:
        pdf += b'%010d 00000 n \n' % offset
    pdf += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1,
                                                                            xref)
    with open(out, 'wb') as file:
        file.write(pdf)


def page_objects(content, resources):
    """Catalog, Pages, a US Letter page with the resources (bytes) and its content stream:
    objects 1 to 4."""
    return [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources '
        + resources + b' >>',
        stream(b'', content),
    ]
