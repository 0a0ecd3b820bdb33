#!/usr/bin/env bash
# The npm package as a user meets it: packed, installed from its tarball into
# a fresh project, then its library (through examples/node) and its program
# (npx ipftext) on generated help files, and a few real ones when the corpus
# is there, giving the native program's bytes and exit statuses.
#
# usage: check.sh WEB_BUILD_DIR NATIVE_BUILD_DIR SOURCE_DIR CORPUS
set -euo pipefail
web=$(cd "$1" && pwd) native=$(cd "$2" && pwd) source=$(cd "$3" && pwd) corpus=$(cd "$4" 2> /dev/null && pwd || echo "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && npm pack --silent "$web/npm" > pack.log) || fail "npm pack"
tarball=$work/$(tail -1 "$work/pack.log")
echo "packed: $(basename "$tarball"), $(du -k "$tarball" | cut -f1) KB"
mkdir "$work/project"
cd "$work/project"
npm init -y > /dev/null
npm install --silent --no-audit --no-fund "$tarball" || fail "npm install of the tarball"
cp "$source/examples/node/ipftext_example.mjs" .

mkdir "$work/in"
"$native/ipfgen" --example "$work/in/example.inf"
"$native/ipfgen" --accents "$work/in/accents.inf"
"$native/ipfgen" --size 2 "$work/in/large.inf"
head -c 3000 "$work/in/accents.inf" > "$work/in/cut.inf"
files=("$work/in/example.inf" "$work/in/accents.inf" "$work/in/large.inf" "$work/in/cut.inf")
for f in MMToolkit__Ver_1-1_BOOK_MMPROG.INF TclTk__doc_tcl835.INF ComScope__lib_CSDEMO.HLP ObjectPM__manual_objectpm.inf \
  CThrough__system_CTINST1_bin_CT.HLP; do
  [ -f "$corpus/$f" ] && files+=("$corpus/$f")
done

# Settings by name and by position, formats, encodings: the program's bytes
# and status through npx.
settings=("" "--format html" "--format markdown" "-f epub" "--encoding utf-8 --lf" "-l" "-x -c -w 60 --first 2 --end 5"
  "--range --first 1 --end 2 --blanks 2 -m 4" "--batch --end 3")
compared=0
for f in "${files[@]}"; do
  "$native/ipftext" --no-marker "$f" - > "$work/whole.txt"
  node ipftext_example.mjs "$f" > "$work/got.txt" || fail "the library on $f"
  cmp -s "$work/got.txt" "$work/whole.txt" || fail "the library on $f: not the program's text"
  "$native/ipftext" --no-marker -l "$f" - > "$work/listing.txt"
  node ipftext_example.mjs "$f" --headings > "$work/got.txt" || fail "the library's headings of $f"
  [ "$(wc -l < "$work/got.txt")" -eq "$(wc -l < "$work/listing.txt")" ] || fail "the library's headings of $f"
  "$native/ipftext" --no-marker --range --first 1 --end 2 -w 72 "$f" - > "$work/heading.txt"
  node ipftext_example.mjs "$f" 1 > "$work/got.txt" 2> /dev/null || true
  cmp -s "$work/got.txt" "$work/heading.txt" || fail "the library's heading 1 of $f"
  compared=$((compared + 3))
  for s in "${settings[@]}"; do
    # shellcheck disable=SC2086
    want_status=0
    "$native/ipftext" --no-marker $s "$f" "$work/want.out" > "$work/want.said" 2> "$work/want.err" || want_status=$?
    # shellcheck disable=SC2086
    got_status=0
    npx --no-install ipftext --no-marker $s "$f" "$work/got.out" > "$work/got.said" 2> "$work/got.err" || got_status=$?
    [ "$got_status" -eq "$want_status" ] || fail "npx ipftext $s $f: status $got_status, the program's $want_status"
    cmp -s "$work/got.out" "$work/want.out" || fail "npx ipftext $s $f: not the program's bytes"
    cat "$work/got.said" "$work/got.err" | cmp -s - <(cat "$work/want.said" "$work/want.err") ||
      fail "npx ipftext $s $f: not the program's messages"
    compared=$((compared + 1))
  done
done

# The library's e-books, and its pages with their pictures as files: the
# program's bytes, decoded from the file's own code page by default, as the
# program decodes.
for f in "${files[@]}"; do
  "$native/ipftext" --no-marker -f epub "$f" "$work/want.epub"
  node -e 'const ipftext = require("ipftext"), fs = require("fs");
    ipftext.convert(fs.readFileSync(process.argv[1]), { format: "epub" })
      .then((b) => fs.writeFileSync(process.argv[2], b));' "$f" "$work/got.epub" || fail "the library's e-book of $f"
  cmp -s "$work/got.epub" "$work/want.epub" || fail "the library's e-book of $f: not the program's bytes"
  rm -rf "$work/want-page" "$work/got-page" && mkdir "$work/want-page" "$work/got-page"
  "$native/ipftext" --no-marker -f html --pictures files "$f" "$work/want-page/page.html"
  node -e 'const ipftext = require("ipftext"), fs = require("fs"), path = require("path");
    ipftext.open(fs.readFileSync(process.argv[1])).then((doc) => {
      const r = doc.convert({ format: "html", pictures: "files" });
      const page = new TextDecoder().decode(r.output).replaceAll("src=\"picture-", "src=\"page.pictures/picture-")
        .replaceAll("href=\"picture-", "href=\"page.pictures/picture-");
      fs.writeFileSync(path.join(process.argv[2], "page.html"), page);
      if (r.files.length) fs.mkdirSync(path.join(process.argv[2], "page.pictures"));
      for (const file of r.files) fs.writeFileSync(path.join(process.argv[2], "page.pictures", file.name), file.bytes);
    });' "$f" "$work/got-page" || fail "the library's page with pictures as files of $f"
  diff -r "$work/want-page" "$work/got-page" > /dev/null || fail "the library's page with pictures as files of $f: not the program's"
  # The language, as the page's lang says.
  want_language=$(sed -n 's/^<html lang="\([^"]*\)">$/\1/p' "$work/want-page/page.html")
  got_language=$(node -e 'require("ipftext").open(require("fs").readFileSync(process.argv[1])).then((d) => console.log(d.language))' "$f")
  [ "$got_language" = "$want_language" ] || fail "the library's language of $f: $got_language, the page's $want_language"
  compared=$((compared + 3))
done

# The library's settings, by the names of the library's table of fields:
# what it takes, and its words for what it refuses.
node -e 'const ipftext = require("ipftext"), fs = require("fs");
  const f = fs.readFileSync(process.argv[1]);
  (async () => {
    for (const s of [{ colour: 1 }, { mode: "lists" }, { width: -1 }, { expandLinks: 1 }, { pictures: "files" }]) {
      try { await ipftext.convert(f, s); console.log("took", Object.keys(s)[0]); } catch (e) { console.log(e.message); }
    }
    console.log(ipftext.modes.join(" "), "|", ipftext.formats.join(" "), "|", ipftext.encodings.join(" "), "|",
                ipftext.lineEnds.join(" "), "|", ipftext.pictures.join(" "));
  })();' "${files[0]}" > "$work/refusals.txt" || fail "the library's settings"
settings='mode, firstHeading, endHeading, width, margin, blankLines, expandLinks, childContinuation, format, encoding, codePage, lineEnds, pictures, recover'
cat > "$work/want-refusals.txt" << EOF
unknown setting "colour"; the settings are $settings
mode must be "convert", "listing", "batch", "range", not "lists"
width must be a whole number from 0 to 4294967295 or Infinity, not -1
expandLinks must be true or false, not 1
pictures "files" gives files beside the output: open() the file and use Document.convert, which returns them
convert listing batch range | text html markdown epub | file utf-8 | crlf lf | inline files
EOF
cmp -s "$work/refusals.txt" "$work/want-refusals.txt" || fail "the library's settings: $(diff "$work/want-refusals.txt" "$work/refusals.txt")"

# Mistakes and failures: the same statuses and messages.
mistakes=("$work/missing.inf $work/out.txt" "-w" "--margin 2000000 ${files[0]} $work/out.txt" "--format pdf ${files[0]} -"
  "${files[0]}" "--help" "--version")
for m in "${mistakes[@]}"; do
  # shellcheck disable=SC2086
  want_status=0
  "$native/ipftext" $m > "$work/want.out" 2> "$work/want.err" || want_status=$?
  # shellcheck disable=SC2086
  got_status=0
  npx --no-install ipftext $m > "$work/got.out" 2> "$work/got.err" || got_status=$?
  [ "$got_status" -eq "$want_status" ] || fail "npx ipftext $m: status $got_status, the program's $want_status"
  cat "$work/got.out" "$work/got.err" | cmp -s - <(cat "$work/want.out" "$work/want.err") || fail "npx ipftext $m: other words than the program's"
  compared=$((compared + 1))
done

# A folder converted at once.
"$native/ipftext" -q --out-dir "$work/want-tree" "$work/in" 2> /dev/null
npx --no-install ipftext -q --out-dir "$work/got-tree" "$work/in" 2> /dev/null
diff -r "$work/want-tree" "$work/got-tree" > /dev/null || fail "npx ipftext --out-dir: not the program's tree"

# Shelves through the library: the program's --out-dir trees, in every
# format, of a generated shelf in folders (a damaged copy and a file that
# is no help file among them) and of the corpus when it is there.
cp "$source/npm/test/shelf.js" .
"$native/ipfgen" --shelf 30 6 "$work/shelf" > /dev/null
head -c 3000 "$work/shelf/0001/book.inf" > "$work/shelf/0001/cut.inf"
echo "no help file" > "$work/shelf/0002/notes.hlp"
roots=("$work/shelf")
[ -d "$corpus" ] && roots+=("$corpus")
# A shelf of archives too: the generated shelf zipped, and as a tar.gz
# inside a folder.
if command -v zip > /dev/null; then
  mkdir -p "$work/packed/more"
  (cd "$work/shelf" && zip -qr "$work/packed/shelf.zip" . && tar czf "$work/packed/more/shelf.tar.gz" .)
  roots+=("$work/packed")
fi
shelves=0
for root in "${roots[@]}"; do
  for run in "html inline" "html files" "markdown files" "epub" "text"; do
    read -r format pictures <<< "$run"
    rm -rf "$work/want-shelf" "$work/got-shelf"
    options=(--format "$format")
    [ -n "${pictures:-}" ] && options+=(--pictures "$pictures")
    "$native/ipftext" -q --no-marker "${options[@]}" --out-dir "$work/want-shelf" "$root" 2> /dev/null
    # shellcheck disable=SC2086
    node shelf.js "$root" "$work/got-shelf" "$format" ${pictures:-} || fail "the library's shelf of $root ($run)"
    diff -r "$work/want-shelf" "$work/got-shelf" > /dev/null || fail "the library's shelf of $root ($run): not the program's tree"
    shelves=$((shelves + 1))
  done
done
echo "$compared comparisons with the native program on ${#files[@]} files, an --out-dir tree and $shelves shelves of the library: all the same"
