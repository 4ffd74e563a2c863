#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed time, side by side; fails if
# any of them finds a crash, a leak, undefined behaviour or an input that runs longer
# than the time-out (a hang is a finding: libFuzzer stops with a "timeout-" artifact).
#   run-fuzzers.sh [BUILD [SECONDS [TIMEOUT]]]   (TIMEOUT: seconds one input may take)
set -uo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-60}
timeout=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
names=()
while IFS= read -r fuzzer; do
  name=${fuzzer##*/fuzz_}
  corpus_src=$(cat "$build/fuzzers/$name.corpus" 2>/dev/null || true)
  asan=${ASAN_OPTIONS:-}
  extra=$(cat "$build/fuzzers/$name.asan_options" 2>/dev/null || true)
  [[ -z "$extra" ]] || asan=${asan:+$asan:}$extra
  mkdir -p "$work/$name/corpus"
  [[ -d "$corpus_src" ]] && cp -r "$corpus_src/." "$work/$name/corpus/"
  (cd "$work/$name" && ASAN_OPTIONS=$asan "$fuzzer" -max_total_time="$seconds" -timeout="$timeout" -print_final_stats=1 \
      -artifact_prefix="$work/$name/" corpus >"$work/$name/log" 2>&1) &
  pids+=($!)
  names+=("$name")
done < <(find "$build" -type f -name 'fuzz_*' -perm -u+x | sort)
if [[ ${#pids[@]} -eq 0 ]]; then
  echo "no fuzz targets are built yet"
  exit 0
fi
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: no finding in ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/${names[$i]}/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz ${names[$i]}: FAILED" >&2
    tail -40 "$work/${names[$i]}/log" >&2
    # The input that did it outlives the scratch folder.
    kept="$build/fuzz-findings/${names[$i]}"
    mkdir -p "$kept"
    find "$work/${names[$i]}" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
      -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) -exec cp {} "$kept/" \;
    echo "fuzz ${names[$i]}: the input is kept in $kept" >&2
    status=1
  fi
done
exit $status
