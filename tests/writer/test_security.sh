#!/bin/sh
# Encryption with the standard security handler (revision 2, RC4 40-bit): qpdf reads the
# handler's parameters with the user password, decrypts a file that then passes its check, and
# refuses a wrong password; pdftotext reads the text; a saved annotation's string reads back
# intact and the page lists it in /Annots; two exports of one file have different file
# identifiers.
# usage: test_security.sh PSWRITE FIXTURES WORKDIR
set -u
pswrite=$1 fixtures=$2 work=$3
for tool in qpdf pdftotext python3; do
    if ! command -v $tool >/dev/null; then
        [ -n "${CI:-}" ] && { echo "$tool is missing"; exit 1; }
        echo "skipped: $tool is missing"; exit 77
    fi
done
rm -rf "$work" && mkdir -p "$work" || exit 1
failed=0
fail() { echo "FAILED: $*"; failed=1; }
for n in 1 2; do
    "$pswrite" --setup "$fixtures/encrypt.ps" "$fixtures/annotated.ps" "$work/e$n.pdf" ||
        fail "pswrite $n"
done
qpdf --json --json-key=encrypt --password=user "$work/e1.pdf" | python3 -c '
import json, sys
e = json.load(sys.stdin)["encrypt"]
p = e["parameters"]
ok = e["encrypted"] and e["userpasswordmatched"] and (p["R"], p["V"], p["bits"], p["method"], p["P"]) == (2, 1, 40, "RC4", -44)
sys.exit(0 if ok else print(e) or 1)' || fail "encryption parameters"
qpdf --password=user --decrypt "$work/e1.pdf" "$work/plain.pdf" || fail "decrypt"
qpdf --check "$work/plain.pdf" >/dev/null || fail "qpdf --check of the decrypted file"
qpdf --password=owner --check "$work/e1.pdf" >/dev/null || fail "the owner password"
qpdf --password=wrong --check "$work/e1.pdf" >/dev/null 2>&1; [ $? = 2 ] || fail "a wrong password"
pdftotext -upw user "$work/e1.pdf" - | grep -q "Secret words on the page" || fail "pdftotext"
grep -aqF 'a\rb\nc' "$work/e1.pdf" && fail "the annotation's string in clear text"
qpdf --qdf --object-streams=disable "$work/plain.pdf" - | grep -aF '/Contents (a\rb\nc\(d\)\\e)' >/dev/null ||
    fail "the annotation's string"
qpdf --json --json-key=pages --json-key=qpdf "$work/plain.pdf" | python3 -c '
import json, sys
doc = json.load(sys.stdin)
objects = doc["qpdf"][1]
page = objects["obj:" + doc["pages"][0]["object"]]["value"]
kinds = [objects["obj:" + a]["value"]["/Subtype"] for a in page.get("/Annots", [])]
sys.exit(0 if kinds == ["/Text"] else print(kinds) or 1)' || fail "the page's /Annots"
id1=$(grep -ao '/ID \[<[0-9a-f]*>' "$work/e1.pdf") id2=$(grep -ao '/ID \[<[0-9a-f]*>' "$work/e2.pdf")
[ -n "$id1" ] && [ "$id1" != "$id2" ] || fail "file identifiers $id1 and $id2"
# without /Encrypt: neither /ID nor /Encrypt
"$pswrite" "$fixtures/annotated.ps" "$work/open.pdf" || fail "pswrite without encryption"
grep -aq '/Encrypt\|/ID' "$work/open.pdf" && fail "an unencrypted file with /ID or /Encrypt"
exit $failed
