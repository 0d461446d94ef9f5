#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each for
# SECONDS (default 60), several at a time, starting from the seed corpus in
# fuzz/corpus. New inputs stay in build/fuzz/corpus/<target>; a crash or a
# broken round trip leaves its input in build/fuzz/artifacts/<run> and fails the run.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     FUZZ_JOBS=N runs N at a time (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
bash scripts/setup.sh

build=build/fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVKR_FUZZ=ON -DVKR_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target vkr_fuzz -j "${FUZZ_JOBS:-4}"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi

# Each run keeps its findings apart, so an old one never fails a new run.
artifacts="$build/artifacts/$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$artifacts" "$build/logs"
run_one() {
  local name="$1"
  mkdir -p "$build/corpus/$name"
  # A leak or a slow input is a finding too; memory stays bounded per input.
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
    "$build/corpus/$name" "fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1
}

pids=()
names=()
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= ${FUZZ_JOBS:-4})); do
    wait -n || true
  done
  run_one "$name" &
  pids+=($!)
  names+=("$name")
done

failed=0
printf '%-16s %12s %8s %8s %s\n' target executions cov ft result
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  log="$build/logs/$name.log"
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)"
  last="$(grep -E '^#[0-9]+' "$log" | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' <<<"$last" | awk '{print $2}')"
  ft="$(grep -o 'ft: [0-9]*' <<<"$last" | awk '{print $2}')"
  result=ok
  if ((status != 0)) || ls "$artifacts/$name-"* >/dev/null 2>&1; then
    result="FAILED (see $log)"
    failed=1
  fi
  printf '%-16s %12s %8s %8s %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit "$failed"
