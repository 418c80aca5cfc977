#!/bin/sh
# example.eps: the MATLAB plot of psfrag's manual, from TeX Live's documentation of psfrag.
for file in /usr/share/doc/texlive-doc/latex/psfrag/example.eps.gz \
            "$(kpsewhich -var-value TEXMFDIST)/doc/latex/psfrag/example.eps.gz"; do
    [ -f "$file" ] && { gzip -dc "$file" >example.eps; exit 0; }
done
echo "skipped: psfrag's example.eps is missing"
exit 77
