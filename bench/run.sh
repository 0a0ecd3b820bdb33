#!/usr/bin/env bash
# Times ipftext on a generated help file side by side with cp of the text
# file it produces, and prints both medians, their ratio, the peak resident
# memory, and how time grows from a file a tenth the size.
#
#   bench/run.sh [MEGABYTES [REPETITIONS]]      (defaults: 50 and 7)
#
# Needs a built tree in ./build (or BUILD=dir) and /usr/bin/time (Debian
# package "time").
set -euo pipefail
build=${BUILD:-build}
mb=${1:-50}
reps=${2:-7}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

# Median wall time in ns of ipftext on $1 and of cp of its output.
measure() {
  local help=$1 tool=() copy=()
  for _ in $(seq "$reps"); do
    rm -f "$dir/out.txt" "$dir/out.&&&" "$dir/copy.txt"
    local a b c
    a=$(now); "$build/ipftext" "$help" "$dir/out.txt"; b=$(now)
    cp "$dir/out.txt" "$dir/copy.txt"; c=$(now)
    tool+=($((b - a))); copy+=($((c - b)))
  done
  tool_ns=$(printf '%s\n' "${tool[@]}" | median)
  copy_ns=$(printf '%s\n' "${copy[@]}" | median)
}

"$build/ipfgen" --size "$mb" "$dir/big.inf"
small_mb=$(awk -v m="$mb" 'BEGIN { print m / 10 }')
"$build/ipfgen" --size "$small_mb" "$dir/small.inf"

measure "$dir/big.inf"
big_tool=$tool_ns big_copy=$copy_ns
help_bytes=$(stat -c %s "$dir/big.inf")
text_bytes=$(stat -c %s "$dir/out.txt")
rss_kb=$(/usr/bin/time -f %M "$build/ipftext" "$dir/big.inf" "$dir/out.txt" 2>&1 >/dev/null)
measure "$dir/small.inf"
small_tool=$tool_ns

echo "machine:   $(nproc) cores, $(uname -r), $(df -h "$dir" | awk 'NR == 2 { print $1 }')"
awk -v h="$help_bytes" -v t="$text_bytes" 'BEGIN { printf "help file: %.1f MB; text: %.1f MB; %s runs each\n", h / 1e6, t / 1e6, "'"$reps"'" }'
echo "ipftext:   median $(secs "$big_tool") s"
echo "cp:        median $(secs "$big_copy") s (of the text file)"
awk -v a="$big_tool" -v b="$big_copy" 'BEGIN { printf "ratio:     %.2f (target: at most 3)\n", a / b }'
awk -v r="$rss_kb" -v h="$help_bytes" 'BEGIN { printf "peak RSS:  %.1f MiB = help file + %.1f MiB (target: at most + 32 MiB)\n", r / 1024, (r * 1024 - h) / 1048576 }'
awk -v a="$big_tool" -v b="$small_tool" -v m="$mb" -v s="$small_mb" \
  'BEGIN { printf "growth:    %s MB in %.3f s, %s MB in %.3f s: %.1fx (target: at most 12x)\n", s, b / 1e9, m, a / 1e9, a / b }'
