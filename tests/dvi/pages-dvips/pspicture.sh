# PSTricks comes with TeX Live's pstricks package (Debian's texlive-pstricks).
kpsewhich pstricks.sty >/dev/null || { echo "skipped: pstricks.sty is missing"; exit 77; }
