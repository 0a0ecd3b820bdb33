#!/usr/bin/env bash
# ipftext.exe under Wine against the Linux build: for every corpus file and
# some generated ones, under several setting sets and as HTML and Markdown,
# the same output bytes, marker, standard output, standard error and exit
# status; then standard input and output, a non-ASCII output path, the
# statuses of failures, and a tree of help files converted by --out-dir.
#
#   tests/windows/compare.sh            (after building build/ and build-win/)
#
# CORPUS=dir names another corpus folder; a missing one is passed over.
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=$PWD/build/ipftext
exe=$PWD/build-win/ipftext.exe
# Absolute, since every run starts in a folder of its own.
corpus=$(cd "${CORPUS:-../shared/corpus}" 2> /dev/null && pwd || true)
export WINEDEBUG=-all WINEPREFIX=$PWD/build-win/wineprefix
wine=/usr/lib/wine/wine64
/usr/lib/wine/wineserver -p || true  # one server for all the runs
trap '/usr/lib/wine/wineserver -k || true; rm -rf "$work"' EXIT
work=$(mktemp -d)
mkdir -p "$work/in" "$work/l" "$work/w"

build/ipfgen --example "$work/in/example.inf"
build/ipfgen --size 2 "$work/in/synthetic.inf"
head -c 3000 "$work/in/synthetic.inf" > "$work/in/cut.inf"
printf 'not a help file\n' > "$work/in/notes.txt"
files=("$work"/in/*)
if [ -n "$corpus" ] && [ -d "$corpus" ]; then
  while IFS= read -r f; do files+=("$f"); done < <(find "$corpus" -maxdepth 1 -type f \( -iname '*.inf' -o -iname '*.hlp' \) | sort)
fi

sets=("" "1" "0 0 -1 40 4 2" "3 0 3 72 2 1 1 1" "0 0 -1 80 0 1 1" "2 1 5 80 0 1 0 1" "0 0 -1 80 0 0")
failures=0 runs=0

# run DIR COMMAND...: runs in DIR, leaves out.txt, stdout, stderr, status there.
run() {
  local d=$1; shift
  rm -f "$d"/*
  (cd "$d" && { "$@" > stdout 2> stderr; echo $? > status; }) || true
}

same() {  # what
  runs=$((runs + 1))
  if ! diff -r -q "$work/l" "$work/w" > /dev/null; then
    failures=$((failures + 1))
    echo "differs: $1"
    diff -r "$work/l" "$work/w" | head -5 || true  # head may close the pipe before diff is done
  fi
}

retried=0
# both WHAT ARGS...: the two programs with the same arguments, compared.
# Under load, Wine now and then fails to start a program at all: no output
# file, nothing on its streams. Such a run is made once more (and said so);
# a difference in what a started program wrote counts.
both() {
  local what=$1; shift
  run "$work/l" "$linux" "$@"
  run "$work/w" "$wine" "$exe" "$@"
  if [ ! -e "$work/w/out.txt" ] && [ -e "$work/l/out.txt" ] && [ ! -s "$work/w/stderr" ]; then
    echo "retried, Wine did not start the program (status $(cat "$work/w/status" 2> /dev/null)): $what"
    retried=$((retried + 1))
    run "$work/w" "$wine" "$exe" "$@"
  fi
  same "$what"
}
for f in "${files[@]}"; do
  for s in "${sets[@]}"; do
    # shellcheck disable=SC2086
    both "$(basename "$f") [$s]" "$f" out.txt $s
  done
  for format in html markdown epub; do
    both "$(basename "$f") [--format $format]" --format "$format" "$f" out.txt
  done
done
ex=$work/in/example.inf
run "$work/l" sh -c "'$linux' - - < '$ex'"
run "$work/w" sh -c "'$wine' '$exe' - - < '$ex'"
same "standard input and output"
run "$work/l" "$linux" "$ex" "résumé übersicht.txt"
run "$work/w" "$wine" "$exe" "$ex" "résumé übersicht.txt"
same "a non-ASCII output path"
run "$work/l" "$linux" "$ex" "résumé"
run "$work/w" "$wine" "$exe" "$ex" "résumé"
same "a non-ASCII output path cut inside a character"
run "$work/l" "$linux" --width 60 -x --blanks=2 "$ex" out.txt
run "$work/w" "$wine" "$exe" --width 60 -x --blanks=2 "$ex" out.txt
same "named options"
for args in "missing.inf out.txt" "$ex no/such/dir/out.txt" "$ex out.txt 0 0 1 80 2000000" "$ex - 2" "--bogus $ex out.txt" "$ex"; do
  # shellcheck disable=SC2086
  run "$work/l" "$linux" $args
  # shellcheck disable=SC2086
  run "$work/w" "$wine" "$exe" $args
  same "failure: $args"
done

# An archive: a tree of help files (nested, a name with spaces and one past
# ASCII, the same name as .INF and .hlp, a damaged file, a file that is no
# help file), converted by --out-dir, as text and as HTML pages with their
# index; the trees, the messages and the status compared.
tree=$work/tree
mkdir -p "$tree/BOOK/deeper"
cp "$ex" "$tree/BOOK/My Manual.INF"
cp "$work/in/synthetic.inf" "$tree/BOOK/My Manual.hlp"
cp "$work/in/cut.inf" "$tree/BOOK/deeper/übersicht.inf"
cp "$work/in/notes.txt" "$tree/notes.inf"
for format in text html epub; do
  rm -rf "$work/l"/* "$work/w"/*
  (cd "$work/l" && { "$linux" --format "$format" --out-dir out ../tree > stdout 2> stderr; echo $? > status; }) || true
  (cd "$work/w" && { "$wine" "$exe" --format "$format" --out-dir out ../tree > stdout 2> stderr; echo $? > status; }) || true
  same "--out-dir, --format $format"
done

# Archives: the tree zipped (deflated, the ZIP's own name past ASCII), and
# the corpus zipped, converted inside the ZIP; the listing of one, and a
# help file of it alone. The entry named past ASCII is left out of the ZIP:
# without the UTF-8 flag, the Windows build does not read such a name yet.
packed=$work/packed
mkdir -p "$packed"
(cd "$work" && zip -qr "$packed/Bücher.zip" tree -x 'tree/BOOK/deeper/*')
if [ -n "$corpus" ] && [ -d "$corpus" ]; then (cd "$corpus/.." && zip -qr "$packed/corpus.zip" "$(basename "$corpus")"); fi
for format in text html; do
  rm -rf "$work/l"/* "$work/w"/*
  (cd "$work/l" && { "$linux" --format "$format" --out-dir out ../packed > stdout 2> stderr; echo $? > status; }) || true
  (cd "$work/w" && { "$wine" "$exe" --format "$format" --out-dir out ../packed > stdout 2> stderr; echo $? > status; }) || true
  same "--out-dir of ZIP files, --format $format"
done
rm -rf "$work/l"/* "$work/w"/*
(cd "$work/l" && { "$linux" --list-archives ../packed/Bücher.zip > stdout 2> stderr; echo $? > status; }) || true
(cd "$work/w" && { "$wine" "$exe" --list-archives ../packed/Bücher.zip > stdout 2> stderr; echo $? > status; }) || true
same "--list-archives"
both "a help file of a ZIP alone" "../packed/Bücher.zip//tree/BOOK/My Manual.INF" out.txt

# Windows alone: another letter case of the help file's name is the same
# file, and refused before anything is emptied.
cp "$ex" "$work/w/X.INF"
status=$(cd "$work/w" && { "$wine" "$exe" X.INF x.inf > /dev/null 2>&1 && echo 0 || echo $?; })
runs=$((runs + 1))
if [ "$status" != 2 ] || ! cmp -s "$ex" "$work/w/X.INF"; then
  failures=$((failures + 1)); echo "differs: X.INF x.inf is not refused as the same file"
fi

echo "windows: $runs comparisons, $failures differ, $retried runs that Wine did not start made again"
[ "$failures" -eq 0 ]
