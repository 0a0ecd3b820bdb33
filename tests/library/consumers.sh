#!/usr/bin/env bash
# The library as another program meets it: what the shared library exports,
# then an install into a fresh prefix, the C example built against it once
# with pkg-config and once with CMake's find_package, the Python example
# through ctypes, each converting generated help files (and a few real ones
# when the corpus is there) to the same bytes as the program.
#
# usage: consumers.sh BUILD_DIR SOURCE_DIR CORPUS
# Skips (77) without pkg-config, a C compiler or Python, unless CI is set.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) corpus=$3

missing=()
for tool in pkg-config cc python3 nm objdump; do command -v "$tool" > /dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]}"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Exported: exactly the functions that the header declares, no C++ symbol,
# nothing of the runtime.
# (A name in parentheses is a function that a macro of the same name
# stands in front of.)
declared=$(grep -oE '^IPFTEXT_API [^(]*\(?ipftext_[a-z_0-9]+\)?\(' "$source/include/ipftext.h" |
  sed -E 's/.*[ *(](ipftext_[a-z_0-9]+)\)?\($/\1/' | sort)
exported=$(nm -D --defined-only "$build/libipftext.so.1" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort)
[ "$declared" = "$exported" ] || fail "exports differ from the header: $(diff <(echo "$declared") <(echo "$exported") | grep '^[<>]' | tr '\n' ' ')"
soname=$(objdump -p "$build/libipftext.so.1" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libipftext.so.1 ] || fail "SONAME is '$soname'"
echo "exports: the $(echo "$declared" | wc -l) functions of the header; SONAME $soname"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }
libdir=$(dirname "$(find "$prefix" -name libipftext.so.1 | head -1)")
[ -f "$prefix/include/ipftext.h" ] || fail "no header installed"
[ ! -e "$prefix/include/ipftext.hpp" ] || fail "the tree's own C++ header was installed"
[ -f "$libdir/libipftext.a" ] || fail "no static library installed"

# Built with pkg-config, and run without any build folder on its paths.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion ipftext)" = "$("$build/ipftext" --version | grep -oE '[0-9]+\.[0-9]+\.[0-9]+' | head -1)" ] ||
  fail "pkg-config's version differs from the program's"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/by_pkg_config" "$source/examples/c/ipftext_example.c" \
  $(pkg-config --cflags --libs ipftext) || fail "the C example does not build with pkg-config"
# Statically, with pkg-config's ipftext-static.
# shellcheck disable=SC2046
cc -std=c99 -o "$work/static" "$source/examples/c/ipftext_example.c" $(pkg-config --cflags --libs ipftext-static) ||
  fail "the C example does not link the static library"
cmake -S "$source/examples/c" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log" &&
  cmake --build "$work/cmake" > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "the C example does not build with find_package"; }
cmake -S "$source/examples/c" -B "$work/cmake-static" -DCMAKE_PREFIX_PATH="$prefix" -DIPFTEXT_EXAMPLE_STATIC=ON \
  > "$work/cmake.log" && cmake --build "$work/cmake-static" > "$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "the C example does not link ipftext::ipftext_static with find_package"; }
for static in "$work/static" "$work/cmake-static/ipftext_example"; do
  if objdump -p "$static" | grep -q 'NEEDED.*libipftext'; then fail "$static needs the shared library"; fi
done

"$build/ipfgen" --example "$work/example.inf"
"$build/ipfgen" --accents "$work/accents.inf"
"$build/ipfgen" --size 2 "$work/large.inf"
files=("$work/example.inf" "$work/accents.inf" "$work/large.inf")
for f in MMToolkit__Ver_1-1_BOOK_MMPROG.INF TclTk__doc_tcl835.INF ComScope__lib_CSDEMO.HLP; do
  [ -f "$corpus/$f" ] && files+=("$corpus/$f")
done

users=(
  "env LD_LIBRARY_PATH=$libdir $work/by_pkg_config"
  "$work/static"
  "env LD_LIBRARY_PATH=$libdir $work/cmake/ipftext_example"
  "$work/cmake-static/ipftext_example"
  "env IPFTEXT_LIBRARY=$libdir/libipftext.so.1 python3 $source/examples/python/ipftext_example.py"
)
compared=0
for f in "${files[@]}"; do
  "$build/ipftext" --no-marker "$f" - > "$work/whole.txt"
  "$build/ipftext" --no-marker -l "$f" - > "$work/listing.txt"
  count=$(wc -l < "$work/listing.txt")
  last=$((count > 0 ? count - 1 : 0))
  "$build/ipftext" --no-marker --range --first "$last" --end $((last + 1)) -w 72 "$f" - > "$work/heading.txt"
  for user in "${users[@]}"; do
    # shellcheck disable=SC2086
    $user "$f" > "$work/got.txt" || fail "$user $f"
    cmp -s "$work/got.txt" "$work/whole.txt" || fail "$user $f: not the program's text"
    # shellcheck disable=SC2086
    $user "$f" "$last" > "$work/got.txt" || fail "$user $f $last"
    cmp -s "$work/got.txt" "$work/heading.txt" || fail "$user $f $last: not the program's text of heading $last"
    # shellcheck disable=SC2086
    $user "$f" --headings > "$work/got.txt" || fail "$user $f --headings"
    [ "$(wc -l < "$work/got.txt")" -eq "$count" ] || fail "$user $f --headings: not $count headings"
    compared=$((compared + 3))
  done
done
echo "$compared outputs of ${#users[@]} library users on ${#files[@]} files: the program's bytes"

# A library made through the C interface's shelf: the same tree as the
# program's --out-dir, in every format, on a generated shelf of books in
# folders, one book a damaged copy and one no help file, and on the corpus
# when it is there.
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/shelf" "$source/examples/c/ipftext_shelf.c" \
  $(pkg-config --cflags --libs ipftext) || fail "the C shelf example does not build with pkg-config"
"$build/ipfgen" --shelf 40 6 "$work/books" > /dev/null
head -c 3000 "$work/books/0001/book.inf" > "$work/books/0001/cut.inf"
echo "no help file" > "$work/books/0002/notes.hlp"
roots=("$work/books")
[ -d "$corpus" ] && roots+=("$corpus")
shelves=0
for root in "${roots[@]}"; do
  mapfile -t names < <(cd "$root" && find . -type f \( -iname '*.inf' -o -iname '*.hlp' \) | sed 's|^\./||' | sort)
  for run in "html inline" "html files" "markdown files" "epub inline" "text inline"; do
    read -r format pictures <<< "$run"
    rm -rf "$work/by_c" "$work/by_program"
    env LD_LIBRARY_PATH="$libdir" "$work/shelf" "$work/by_c" "$format" "$pictures" "$root" "${names[@]}" ||
      fail "the C shelf on $root ($run)"
    options=(--format "$format")
    [ "$format" = html ] || [ "$format" = markdown ] && options+=(--pictures "$pictures")
    "$build/ipftext" --quiet --no-marker "${options[@]}" --out-dir "$work/by_program" "$root" 2> /dev/null
    diff -r "$work/by_c" "$work/by_program" > "$work/shelf.diff" ||
      { head -5 "$work/shelf.diff"; fail "the C shelf's tree of $root ($run) is not the program's"; }
    shelves=$((shelves + 1))
  done
done
echo "$shelves shelves through the C interface: the program's trees"
