#!/usr/bin/env bash
# Times ipftext on a generated help file side by side with cp of the text
# file it produces, in alternating runs, and prints the medians and their
# ratio: for default settings, for inline expansion with child
# continuation, on all processors and pinned to one (taskset -c 0), for
# default settings on two (taskset -c 0,1), for UTF-8 text, HTML and
# Markdown; then peak resident memory, CPU time, growth from a file a tenth
# the size; and, when ../shared/corpus is there, a whole archive of it (one
# --out-dir run against the find | xargs -P recipe and cp -r; the same as a
# library of pages, against its pages made one by one; the same from a ZIP
# and an ISO image of it; its page and search in Chromium, and those of the
# corpus copied into 12 folders), a shelf of linked
# books, e-books of the largest books and of the whole corpus, and its
# largest text-heavy real books.
#
#   bench/run.sh [MEGABYTES [REPETITIONS]]      (defaults: 50 and 7)
#
# BEFORE=dir names a second built tree (an older commit's, say): every
# timing of one file then runs its ipftext too, in the same repetitions,
# and each line shows its time beside this build's.
#
# Needs a built tree in ./build (or BUILD=dir), /usr/bin/time (Debian
# package "time") and taskset (util-linux). It writes several hundred MB to
# the temporary folder (TMPDIR) while it runs.
set -euo pipefail
build=${BUILD:-build}
before=${BEFORE:-}
mb=${1:-50}
reps=${2:-7}
corpus=${CORPUS:-../shared/corpus}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { sort -n | awk 'NR == 1'; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# measure HELP [PREFIX...] -- SETTINGS...: median wall time in ns of ipftext
# on HELP and of cp of its output, alternating, in tool_ns and copy_ns, and
# the fastest runs of each in tool_least and copy_least. The options in the
# array options go before the paths.
options=()
measure() {
  local help=$1; shift
  local prefix=()
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  local tool=() copy=() old=()
  for _ in $(seq "$reps"); do
    rm -f "$dir/out.txt" "$dir/out.&&&" "$dir/copy.txt"
    local a b c
    if [ -n "$before" ]; then
      a=$(now); "${prefix[@]}" "$before/ipftext" "${options[@]}" "$help" "$dir/out.txt" "$@"; b=$(now)
      old+=($((b - a)))
      rm -f "$dir/out.txt" "$dir/out.&&&"
    fi
    a=$(now); "${prefix[@]}" "$build/ipftext" "${options[@]}" "$help" "$dir/out.txt" "$@"; b=$(now)
    "${prefix[@]}" cp "$dir/out.txt" "$dir/copy.txt"; c=$(now)
    tool+=($((b - a))); copy+=($((c - b)))
  done
  if [ -n "$before" ]; then
    before_ns=$(printf '%s\n' "${old[@]}" | median)
    before_least=$(printf '%s\n' "${old[@]}" | least)
  fi
  tool_ns=$(printf '%s\n' "${tool[@]}" | median)
  copy_ns=$(printf '%s\n' "${copy[@]}" | median)
  tool_least=$(printf '%s\n' "${tool[@]}" | least)
  copy_least=$(printf '%s\n' "${copy[@]}" | least)
}

# The medians against the target, then the fastest runs: on a machine whose
# speed wanders, the medians move with its load, the fastest runs less.
report() {  # LABEL TARGET
  printf '%-34s %s s, cp %s s: %sx (target: at most %s; fastest %s s, cp %s s: %sx)\n' "$1" "$(secs "$tool_ns")" \
    "$(secs "$copy_ns")" "$(ratio "$tool_ns" "$copy_ns")" "$2" "$(secs "$tool_least")" "$(secs "$copy_least")" \
    "$(ratio "$tool_least" "$copy_least")"
  if [ -n "$before" ]; then
    printf '%-34s %s s against %s s: %sx (fastest %s s against %s s: %sx)\n' "  before, this build:" \
      "$(secs "$before_ns")" "$(secs "$tool_ns")" "$(ratio "$tool_ns" "$before_ns")" "$(secs "$before_least")" \
      "$(secs "$tool_least")" "$(ratio "$tool_least" "$before_least")"
  fi
}

"$build/ipfgen" --size "$mb" "$dir/big.inf"
small_mb=$(awk -v m="$mb" 'BEGIN { print m / 10 }')
"$build/ipfgen" --size "$small_mb" "$dir/small.inf"
xref=(0 0 -1 80 0 1 1 1)

echo "machine:   $(nproc) processors, $(uname -r), $(df -h "$dir" | awk 'NR == 2 { print $1 }')"
measure "$dir/big.inf" --
big_tool=$tool_ns
awk -v h="$(stat -c %s "$dir/big.inf")" -v t="$(stat -c %s "$dir/out.txt")" -v r="$reps" \
  'BEGIN { printf "help file: %.1f MB; text: %.1f MB; %s alternating runs each, medians\n", h / 1e6, t / 1e6, r }'
report "default settings:" "1.5x"
measure "$dir/big.inf" -- "${xref[@]}"
report "inline expansion, child (0 0 -1 80 0 1 1 1):" "2x"
measure "$dir/big.inf" taskset -c 0 --
report "default, taskset -c 0:" "2.5x"
measure "$dir/big.inf" taskset -c 0 -- "${xref[@]}"
report "inline expansion, taskset -c 0:" "3x"
measure "$dir/big.inf" taskset -c 0,1 --
report "default, taskset -c 0,1:" "1.6x"
options=(--encoding utf-8)
measure "$dir/big.inf" --
report "UTF-8 (--encoding utf-8):" "1.5x"
options=(--format html)
measure "$dir/big.inf" --
report "HTML (--format html):" "2x"
options=(--format html)
measure "$dir/big.inf" taskset -c 0 --
report "HTML, taskset -c 0:" "today's build"
options=(--format markdown)
measure "$dir/big.inf" --
report "Markdown (--format markdown):" "2x"
options=()

stats=$(/usr/bin/time -f '%M %U %S %e' "$build/ipftext" "$dir/big.inf" "$dir/out.txt" 2>&1 >/dev/null)
read -r rss_kb user sys wall <<< "$stats"
awk -v r="$rss_kb" -v h="$(stat -c %s "$dir/big.inf")" \
  'BEGIN { printf "peak RSS:  %.1f MiB = help file + %.1f MiB (target: at most + 64 MiB)\n", r / 1024, (r * 1024 - h) / 1048576 }'
echo "CPU time:  ${user} s user + ${sys} s system in ${wall} s wall (default settings)"
# Whatever the settings, what a run holds stays bounded: the settings that
# make the most text of each byte, on several threads (a margin of 8) and
# on one (a wider margin), into /dev/null.
for wide in "-x --margin 8 -w 1 --blanks 2" "-x --margin 100 -w 1"; do
  # shellcheck disable=SC2086
  rss_kb=$(/usr/bin/time -f '%M' "$build/ipftext" $wide "$dir/big.inf" /dev/null 2>&1 >/dev/null | tail -1)
  awk -v r="$rss_kb" -v h="$(stat -c %s "$dir/big.inf")" -v w="$wide" \
    'BEGIN { printf "peak RSS:  %.1f MiB = help file + %.1f MiB with %s (target: at most + 128 MiB)\n", r / 1024, (r * 1024 - h) / 1048576, w }'
done
measure "$dir/small.inf" --
awk -v a="$big_tool" -v b="$tool_ns" -v m="$mb" -v s="$small_mb" \
  'BEGIN { printf "growth:    %s MB in %.3f s, %s MB in %.3f s: %.1fx (target: at most 11x)\n", s, b / 1e9, m, a / 1e9, a / b }'

# A whole archive: the corpus copied to the temporary folder, converted by
# one --out-dir run, by the README's find | xargs -P recipe (with as many
# at once as there are processors) and copied as cp -r copies the outputs.
if [ -d "$corpus" ]; then
  cp -r "$corpus" "$dir/archive"
  files=$(find "$dir/archive" -type f \( -iname '*.inf' -o -iname '*.hlp' \) | wc -l)
  one=() recipe=() copy=()
  for _ in $(seq "$reps"); do
    rm -rf "$dir/texts" "$dir/texts-copy"
    find "$dir/archive" -type f ! \( -iname '*.inf' -o -iname '*.hlp' \) -delete
    a=$(now); "$build/ipftext" --quiet --out-dir "$dir/texts" "$dir/archive" 2> /dev/null || true; b=$(now)
    cp -r "$dir/texts" "$dir/texts-copy"; c=$(now)
    find "$dir/archive" -type f \( -iname '*.inf' -o -iname '*.hlp' \) -print0 |
      xargs -0 -P "$(nproc)" -I{} sh -c '"$0" "$1" "$1.txt" 2> /dev/null || true' "$build/ipftext" {}
    d=$(now)
    one+=($((b - a))); copy+=($((c - b))); recipe+=($((d - c)))
  done
  one_ns=$(printf '%s\n' "${one[@]}" | median)
  recipe_ns=$(printf '%s\n' "${recipe[@]}" | median)
  copy_ns=$(printf '%s\n' "${copy[@]}" | median)
  printf '%-34s %s s, xargs -P %s %s s: %sx (target: at most 0.8x); cp -r %s s: %sx (target: at most 1.5x)\n' \
    "archive of $files files (--out-dir):" "$(secs "$one_ns")" "$(nproc)" "$(secs "$recipe_ns")" \
    "$(ratio "$one_ns" "$recipe_ns")" "$(secs "$copy_ns")" "$(ratio "$one_ns" "$copy_ns")"
fi

# A library of pages: the corpus as one --format html --out-dir run, with
# its links between books and its search, against each book made alone (the
# same pages, without them) by the find | xargs -P recipe; then a shelf of
# 1,000 generated books in folders of their own, 2,000 links each to numbers
# that every book holds.
if [ -d "$dir/archive" ]; then
  library=() alone=()
  for _ in $(seq "$reps"); do
    rm -rf "$dir/library" "$dir/pages"
    a=$(now); "$build/ipftext" --quiet --format html --out-dir "$dir/library" "$dir/archive" 2> /dev/null || true
    b=$(now)
    find "$dir/archive" -type f \( -iname '*.inf' -o -iname '*.hlp' \) -print0 |
      xargs -0 -P "$(nproc)" -I{} sh -c '"$0" --format html "$1" "$1.html" 2> /dev/null || true' "$build/ipftext" {}
    c=$(now)
    find "$dir/archive" -type f -name '*.html' -delete
    library+=($((b - a))); alone+=($((c - b)))
  done
  library_ns=$(printf '%s\n' "${library[@]}" | median)
  alone_ns=$(printf '%s\n' "${alone[@]}" | median)
  printf '%-34s %s s, each book alone (xargs -P %s) %s s: %sx (target: at most 1.3x)\n' \
    "library of $files files (html):" "$(secs "$library_ns")" "$(nproc)" "$(secs "$alone_ns")" \
    "$(ratio "$library_ns" "$alone_ns")"
fi
# The corpus zipped (deflated) and as an ISO 9660 image, as --out-dir runs,
# against the same run on its folder; and the image's peak memory.
if [ -d "$dir/archive" ] && command -v zip > /dev/null && command -v xorriso > /dev/null; then
  rm -rf "$dir/packed" && mkdir -p "$dir/packed"
  (cd "$dir" && zip -qr packed/archive.zip archive)
  xorriso -as mkisofs -quiet -J -R -o "$dir/packed/archive.iso" "$dir/archive" 2> /dev/null
  for packed in zip iso; do
    folder=() inside=()
    for _ in $(seq "$reps"); do
      rm -rf "$dir/from-folder" "$dir/from-packed"
      a=$(now); "$build/ipftext" --quiet --format html --out-dir "$dir/from-folder" "$dir/archive" 2> /dev/null || true
      b=$(now); "$build/ipftext" --quiet --format html --out-dir "$dir/from-packed" "$dir/packed/archive.$packed" 2> /dev/null || true
      c=$(now)
      folder+=($((b - a))); inside+=($((c - b)))
    done
    folder_ns=$(printf '%s\n' "${folder[@]}" | median)
    inside_ns=$(printf '%s\n' "${inside[@]}" | median)
    printf '%-34s %s s, its folder %s s: %sx (target: at most 1.3x)\n' "library of the corpus as .$packed:" \
      "$(secs "$inside_ns")" "$(secs "$folder_ns")" "$(ratio "$inside_ns" "$folder_ns")"
  done
  rm -rf "$dir/from-packed"
  peak=$(/usr/bin/time -f %M "$build/ipftext" --quiet --format html --out-dir "$dir/from-packed" \
    "$dir/packed/archive.iso" 2>&1 > /dev/null | tail -1)
  printf '%-34s %s MB at the peak (%s MB image)\n' "library of the corpus as .iso:" "$((peak / 1024))" \
    "$(($(stat -c %s "$dir/packed/archive.iso") / 1000000))"
  rm -rf "$dir/packed" "$dir/from-folder" "$dir/from-packed"
fi

# The library page opened from the disk in headless Chromium: the time to
# show it, to answer #search=DosOpen, and the script heap; for the corpus's
# library and for the corpus copied into 12 folders (where Chromium and
# web/test's npm packages are there).
if [ -d "$dir/archive" ] && command -v node > /dev/null && [ -d web/test/node_modules/playwright-core ] &&
  { [ -x /usr/bin/chromium ] || [ -x /usr/bin/chromium-browser ]; }; then
  rm -rf "$dir/library" "$dir/twelve" "$dir/twelve-site"
  "$build/ipftext" --quiet --format html --out-dir "$dir/library" "$dir/archive" 2> /dev/null || true
  mkdir -p "$dir/twelve"
  for k in $(seq -w 1 12); do cp -r "$dir/archive" "$dir/twelve/$k"; done
  a=$(now); "$build/ipftext" --quiet --format html --out-dir "$dir/twelve-site" "$dir/twelve" 2> /dev/null || true; b=$(now)
  printf '%-34s %s\n' "library search, $files books:" "$(node bench/library_search.mjs "$dir/library" DosOpen 3)"
  printf '%-34s written in %s s; %s (target: each under 1 s, heap under 200 MB)\n' \
    "library search, $((12 * files)) books:" "$(secs $((b - a)))" "$(node bench/library_search.mjs "$dir/twelve-site" DosOpen 3)"
  rm -rf "$dir/library" "$dir/twelve" "$dir/twelve-site"
fi

"$build/ipfgen" --shelf 1000 2000 "$dir/shelf"
shelf=()
for _ in $(seq "$reps"); do
  rm -rf "$dir/shelf-pages"
  a=$(now); "$build/ipftext" --quiet --format html --out-dir "$dir/shelf-pages" "$dir/shelf" 2> /dev/null; b=$(now)
  shelf+=($((b - a)))
done
printf '%-34s %s s (target: under 5 s)\n' "shelf of 1000 linked books (html):" \
  "$(secs "$(printf '%s\n' "${shelf[@]}" | median)")"
rm -rf "$dir/shelf" "$dir/shelf-pages"

# HTML with its pictures: the three largest help files of the corpus; and
# each as an e-book, against its HTML page.
if [ -d "$corpus" ]; then
  for book in $(ls -S "$corpus" | grep -iE '\.(inf|hlp)$' | head -3); do
    options=(--format html)
    measure "$corpus/$book" --
    report "HTML of $book:" "2x"
    html_ns=$tool_ns
    options=(--format epub)
    measure "$corpus/$book" --
    printf '%-34s %s s, its HTML page %s s: %sx (target: at most 1x)\n' "e-book of $book:" "$(secs "$tool_ns")" \
      "$(secs "$html_ns")" "$(ratio "$tool_ns" "$html_ns")"
  done
  options=()
fi
# The corpus as e-books, one --out-dir run.
if [ -d "$dir/archive" ]; then
  books=()
  for _ in $(seq "$reps"); do
    rm -rf "$dir/ebooks"
    a=$(now); "$build/ipftext" --quiet --format epub --out-dir "$dir/ebooks" "$dir/archive" 2> /dev/null || true; b=$(now)
    books+=($((b - a)))
  done
  printf '%-34s %s s (target: under 2 s)\n' "e-books of $files files:" "$(secs "$(printf '%s\n' "${books[@]}" | median)")"
  rm -rf "$dir/ebooks"
fi

# Real books: the largest text-heavy manuals of the corpus.
for book in MMToolkit__Ver_1-1_BOOK_MMPROG.INF ObjectPM__manual_objectpm.inf TclTk__doc_tcl835.INF; do
  [ -f "$corpus/$book" ] || continue
  measure "$corpus/$book" --
  report "$book:" "1.3x"
done
