#!/usr/bin/env bash
# The fuzz pass (scripts/run-fuzzers.sh) counts an input that runs past the time-out as a
# finding: a target that hangs on one input of its corpus fails the pass, which keeps
# that input. Builds that target with clang's libFuzzer in a folder of its own.
#   check-fuzz-timeout.sh RUN_FUZZERS_SCRIPT
set -euo pipefail
script=$1
command -v clang++ >/dev/null || { echo "'clang++' is missing; install the Debian package 'clang'" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fuzzers" "$work/corpus"
cat >"$work/hang.cpp" <<'CODE'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  volatile bool forever = size == 4 && data[0] == 'h';
  while (forever) {
  }
  return 0;
}
CODE
clang++ -O1 -fsanitize=fuzzer "$work/hang.cpp" -o "$work/fuzz_hang"
printf hang >"$work/corpus/hang"
echo "$work/corpus" >"$work/fuzzers/hang.corpus"
: >"$work/fuzzers/hang.asan_options"
if bash "$script" "$work" 30 2 >"$work/out" 2>&1; then
  echo "the fuzz pass succeeded on a target that hangs:" >&2
  cat "$work/out" >&2
  exit 1
fi
grep -q 'libFuzzer: timeout' "$work/out" || { echo "no time-out reported:" >&2; cat "$work/out" >&2; exit 1; }
ls "$work/fuzz-findings/hang/"timeout-* >/dev/null || { echo "the input that hung was not kept" >&2; exit 1; }
echo "a hang fails the fuzz pass"
