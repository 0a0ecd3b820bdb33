#!/usr/bin/env bash
# Help files inside archives and disc images, as an --out-dir run reads
# them: the same books loose and inside each kind of archive (and an image
# holding a ZIP inside a ZIP) give the same pages and e-books, byte for
# byte; hostile archives write nothing outside the output folder, keep
# memory bounded and say what they skipped.
#
# usage: check.sh IPFTEXT IPFGEN [CORPUS]
# Skips (77) without zip, 7z, xorriso, gcab or python3, unless CI is set.
set -euo pipefail
ipftext=$(realpath "$1") ipfgen=$(realpath "$2") corpus=${3:-}

missing=()
for tool in zip 7z xorriso gcab tar python3; do command -v "$tool" > /dev/null || missing+=("$tool"); done
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]}"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"

# The books: generated ones in folders, and a few real ones.
mkdir -p books/SUB books/DEEP/ER
"$ipfgen" --example books/EXAMPLE.INF > /dev/null
"$ipfgen" --rich books/SUB/RICH.INF > /dev/null
"$ipfgen" --accents books/DEEP/ER/accents.hlp > /dev/null
if [ -n "$corpus" ] && [ -d "$corpus" ]; then
  for f in "$corpus"/MMToolkit__Ver_1-1_BOOK_MMPROG.INF "$corpus"/KeyRing2__keyring2_kr2.inf; do
    [ -f "$f" ] && cp "$f" books/SUB/
  done
fi

# Each archive of the books, and the same books loose in a folder of the
# archive's name: the trees must be the same.
archive() {  # NAME COMMAND... (run in books/)
  local name=$1; shift
  (cd books && "$@") > /dev/null 2>&1 || fail "making $name"
}
archive books.zip zip -qr ../books.zip .
archive books.tar.gz tar czf ../books.tar.gz .
archive books.tar.bz2 tar cjf ../books.tar.bz2 .
archive books.tar.xz tar cJf ../books.tar.xz .
archive books.7z 7z a -bd ../books.7z .
archive books.cab gcab -c -z ../books.cab EXAMPLE.INF SUB/RICH.INF
# LZH, as DOS and OS/2 tools wrote it (level 0 headers, the books stored,
# folders parted by '\'), made by hand.
python3 - books.lzh books/EXAMPLE.INF 'EXAMPLE.INF' books/SUB/RICH.INF 'SUB\RICH.INF' <<'PYTHON'
import struct, sys
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
out = bytearray()
args = sys.argv[2:]
for path, name in zip(args[::2], args[1::2]):
    data = open(path, "rb").read()
    name = name.encode()
    body = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), 0x5A210000, 0x20, 0, len(name)) + name + \
        struct.pack("<H", crc16(data))
    out += bytes([len(body), sum(body) & 0xFF]) + body + data
out += b"\0"
open(sys.argv[1], "wb").write(out)
PYTHON
# An image of a disc: Joliet and Rock Ridge names, a ZIP inside a ZIP on it.
mkdir -p disc/SAMPLES && cp books.zip disc/SAMPLES/INNER.ZIP && (cd disc/SAMPLES && zip -q OUTER.ZIP INNER.ZIP && rm INNER.ZIP)
cp books/EXAMPLE.INF disc/
xorriso -as mkisofs -quiet -J -R -o disc.iso disc 2> /dev/null || fail "making disc.iso"

compared=0
for a in books.zip books.tar.gz books.tar.bz2 books.tar.xz books.7z books.cab books.lzh disc.iso; do
  rm -rf one loose
  mkdir -p one loose/$a
  cp "$a" one/
  case $a in
    books.cab | books.lzh) mkdir -p loose/$a/SUB && cp books/EXAMPLE.INF loose/$a/ && cp books/SUB/RICH.INF loose/$a/SUB/ ;;
    disc.iso) mkdir -p loose/$a/SAMPLES/OUTER.ZIP/INNER.ZIP && cp books/EXAMPLE.INF loose/$a/ &&
      cp -r books/. loose/$a/SAMPLES/OUTER.ZIP/INNER.ZIP/ ;;
    *) cp -r books/. loose/$a/ ;;
  esac
  for format in html epub; do
    rm -rf out-archive out-loose
    "$ipftext" --quiet --format "$format" --out-dir out-archive one 2> archive.err || fail "$a, $format: $(cat archive.err)"
    "$ipftext" --quiet --format "$format" --out-dir out-loose loose 2> loose.err || fail "$a, $format (loose)"
    diff -r out-archive out-loose > /dev/null || fail "$a, $format: not the loose books' tree: $(diff -rq out-archive out-loose | head -3)"
    [ -n "$(find out-archive -name '*.html' -o -name '*.epub')" ] || fail "$a, $format: nothing written"
    compared=$((compared + 1))
  done
done
echo "$compared trees of archives and images: the loose books' trees"

# One help file of an image alone, named ARCHIVE//NAME, is the loose
# file's text; the listing names each with its size and title.
"$ipftext" disc.iso//SAMPLES/OUTER.ZIP/INNER.ZIP/SUB/RICH.INF one.txt 2> /dev/null || fail "disc.iso//...RICH.INF alone"
"$ipftext" books/SUB/RICH.INF loose.txt 2> /dev/null
cmp -s one.txt loose.txt || fail "a help file of an image alone: not the loose file's text"
"$ipftext" disc.iso//NO/SUCH.INF none.txt 2> none.err && fail "a help file that the image lacks converted"
grep -q "holds no help file named 'NO/SUCH.INF'" none.err || fail "a help file that the image lacks: $(cat none.err)"
"$ipftext" books.zip//EXAMPLE.INF books.zip 2> /dev/null && fail "the archive replaced by its own help file"
"$ipftext" --list-archives disc.iso > listing.txt || fail "--list-archives disc.iso"
grep -qP "^disc.iso//SAMPLES/OUTER.ZIP/INNER.ZIP/SUB/RICH.INF\t$(stat -c %s books/SUB/RICH.INF)\t." listing.txt ||
  fail "--list-archives: $(cat listing.txt)"
echo "one help file of an image alone, and the listing of an image: as the loose files give"

# Names: one that no flag says is UTF-8 is read in code page 850 (0x9A is
# "Ü"), one with the flag as UTF-8, a DOS name's '\' parts folders.
python3 -W ignore - books/EXAMPLE.INF names.zip <<'PYTHON'
import sys, zipfile
book = open(sys.argv[1], "rb").read()
with zipfile.ZipFile(sys.argv[2], "w") as z:
    z.writestr("XBERSICHT.INF", book)
    z.writestr("SUB/M\u00fcller.INF", book)
    z.writestr("DOS\\NAME.INF", book)
data = open(sys.argv[2], "rb").read().replace(b"XBERSICHT.INF", b"\x9aBERSICHT.INF")
open(sys.argv[2], "wb").write(data)
PYTHON
rm -rf named && mkdir named && cp names.zip named/
"$ipftext" --quiet --out-dir named-out named 2> /dev/null || fail "names.zip"
for want in "names.zip/ÜBERSICHT.INF.txt" "names.zip/SUB/Müller.INF.txt" "names.zip/DOS/NAME.INF.txt"; do
  [ -f "named-out/$want" ] || fail "names: no $want in $(cd named-out && find . -type f)"
done
echo "names in code page 850, in UTF-8 and with '\\': as they were written"

# Hostile archives, made by hand.
mkdir -p hostile/in && cd hostile
cp ../books/EXAMPLE.INF good.INF
python3 -W ignore - "$PWD/in" <<'PYTHON'
import sys, zipfile
out = sys.argv[1]
book = open("good.INF", "rb").read()
with zipfile.ZipFile(out + "/names.zip", "w") as z:
    for name in ["../up.INF", "/abs/rooted.INF", "C:/drive.INF", "a/..\\..\\back.INF", "dos\\style.INF",
                 "twice.INF", "twice.INF", "ctl\x1b[2J.INF"]:
        z.writestr(name, book)
with zipfile.ZipFile(out + "/many.zip", "w") as z:
    for i in range(100001):
        z.writestr("e%d.txt" % i, b"")
with zipfile.ZipFile(out + "/bomb.zip", "w", compression=zipfile.ZIP_DEFLATED) as z:
    with z.open("bomb.INF", "w", force_zip64=True) as f:
        zeros = bytes(1 << 20)
        for _ in range(1024):
            f.write(zeros)
names = open(out + "/names.zip", "rb").read()
open(out + "/cut.zip", "wb").write(names[: len(names) // 2])
# An archive in an archive in an archive in an archive: past the depth.
inner = open(out + "/names.zip", "rb").read()
for level in range(4):
    import io
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        z.writestr("level%d.zip" % level, inner)
    inner = b.getvalue()
open(out + "/deep.zip", "wb").write(inner)
PYTHON
ln -s /etc/passwd link.INF
zip -q -y in/links.zip link.INF good.INF
zip -q -P secret in/locked.zip good.INF
printf '\x60\xea not really ARJ' > in/OLD.ARJ
zip -q in/packages.zip in/OLD.ARJ
rm link.INF
/usr/bin/time -f "%M" -o peak "$ipftext" --quiet --format html --out-dir dest/out in 2> err && status=0 || status=$?
[ "$status" = 3 ] || fail "hostile archives: status $status: $(cat err)"
for want in "'../up.INF': its name would lead outside the archive" "'C:/drive.INF': its name would lead outside" \
  "'a/..\\..\\back.INF': its name would lead outside" "'twice.INF' is there more than once" \
  "'link.INF': it is a symbolic link, which is not followed" "'good.INF': it is encrypted" \
  "'bomb.INF': it holds more than 256 MiB" "many.zip': it holds more than 100000 entries" \
  "cut.zip': what follows its first" "it lies inside 3 archives, and is not opened" \
  "cannot read archive 'in/OLD.ARJ': ARJ archives are not read" "'in/OLD.ARJ': ARJ archives are not read"; do
  grep -qF -- "$want" err || fail "hostile archives: no \"$want\" in: $(cat err)"
done
# Nothing outside the output folder; the names that may be kept, inside.
[ -z "$(find . -path ./dest -prune -o -path ./in -prune -o -type f -newer good.INF -print | grep -v -e '^./err$' -e '^./peak$')" ] ||
  fail "hostile archives wrote outside the output folder: $(find . -newer good.INF -type f)"
for kept in names.zip/abs/rooted.INF.html names.zip/dos/style.INF.html names.zip/twice.INF.html links.zip/good.INF.html; do
  [ -f "dest/out/$kept" ] || fail "hostile archives: no $kept"
done
[ ! -e dest/up.INF.html ] && [ ! -e /abs ] || fail "hostile archives: a name led outside"
peak=$(tail -1 peak)
[ "$peak" -lt 300000 ] || fail "hostile archives: $peak KB at the peak"
echo "hostile archives: 12 refusals said, nothing outside the output folder, $((peak / 1024)) MB at the peak"
