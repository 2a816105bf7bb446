#!/usr/bin/env bash
# The public headers serve C and C++ clients of both GCC and clang, in every language
# standard the interface supports, without a warning; and a fallible function's result,
# ignored, draws the unused-result warning in both languages.
#   header_check.sh INCLUDE_DIR
set -uo pipefail
include=$1
work=$(mktemp -d /tmp/zolt-header-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '#include <zolt/zolt.h>\nint main(void) { return 0; }\n' >"$work/use.c"
cp "$work/use.c" "$work/use.cpp"
printf '#include <zolt/zolt.h>\nint main(void) { char b[8]; SLIBFileGetKeyValue("f", "k", b, 8, 0); return 0; }\n' >"$work/drop.c"
cp "$work/drop.c" "$work/drop.cpp"

failed=0
compile() { "$@" -Wall -Wextra -Werror -c -o /dev/null -I"$include" 2>&1; }
for cc in gcc clang; do
  command -v "$cc" >/dev/null || { echo "missing $cc"; failed=1; continue; }
  for std in c99 c11 c17; do
    out=$(compile "$cc" -std=$std "$work/use.c") || { echo "$cc -std=$std: $out"; failed=1; }
  done
  out=$(compile "$cc" -std=c11 "$work/drop.c")
  grep -q 'unused-result' <<<"$out" || { echo "$cc: an ignored result draws no warning"; failed=1; }
done
for cxx in g++ clang++; do
  command -v "$cxx" >/dev/null || { echo "missing $cxx"; failed=1; continue; }
  for std in c++11 c++14 c++17 c++20; do
    out=$(compile "$cxx" -std=$std "$work/use.cpp") || { echo "$cxx -std=$std: $out"; failed=1; }
  done
  out=$(compile "$cxx" -std=c++17 "$work/drop.cpp")
  grep -q 'unused-result' <<<"$out" || { echo "$cxx: an ignored result draws no warning"; failed=1; }
done
exit $failed
