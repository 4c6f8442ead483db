#!/usr/bin/env bash
# The deep fuzzing run, outside CI: every fuzz target to at least the given
# number of executions (default 10,000,000), the slow ones on several
# libFuzzer jobs sharing one corpus, never more jobs at once than the given
# number of cores (default 10). Afterwards each target's corpus is minimized
# into fuzz/corpus/<target>/ (kept in the repository; scripts/fuzz.sh starts
# from it) and a table of executions, coverage and findings is printed.
# A run that was stopped resumes: executions already logged count, and each
# target runs only what it still lacks.
#   bash scripts/fuzz-deep.sh                     # 10,000,000 per target, 10 cores
#   bash scripts/fuzz-deep.sh 1000000 4           # a smaller run
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
runs=${1:-10000000}
cores=${2:-10}
build="$ZR_BUILD_ROOT/fuzz-deep"
mkdir -p "$build"
# AddressSanitizer records 30 frames of stack for every allocation and free
# by default, which halves the speed of the targets that allocate per input;
# 3 frames still name the call site in a report and detect just as much.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=3}"

cmake --preset fuzz -B "$build" >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --parallel "$(nproc)" >"$build/build.log" 2>&1 || { cat "$build/build.log" >&2; exit 1; }
{
  echo "commit $(git rev-parse --short HEAD)"
  git status --short -- xml audit/AuditDocument.cpp detection/InstanceIdParser.cpp fuzz/*.cpp fuzz/*.h
} >"$build/source.txt"

# Target, seed folder, jobs. Jobs follow the executions a core manages
# (from a few hundred a second for the file targets to tens of thousands),
# so that all of them end at about the same time; slowest first.
plan=(
  "TextFileFuzzer text_file 4"
  "AuditDocumentFuzzer audit_document 2"
  "IndexTextFuzzer index_text 1"
  "DocumentOpsFuzzer document_ops 1"
  "FastPathFuzzer fast_path 1"
  "TranscoderFuzzer transcoder 1"
  "EncodingNamesFuzzer encoding_names 1"
  "InstanceIdFuzzer instance_id 1"
)

# Executions logged for a target so far, over every round: a job's final
# figure, or its last progress line when it was stopped before printing one.
executed_so_far() {
  local dir=$1 total=0 log n
  for log in "$dir"/fuzz-*.log "$dir"/round-*/fuzz-*.log; do
    [ -f "$log" ] || continue
    n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    [ -n "$n" ] || n=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
    total=$((total + ${n:-0}))
  done
  echo "$total"
}

declare -A running=()  # pid -> jobs
busy=0
start_target() {
  local target=$1 seedName=$2 jobs=$3
  local dir="$build/run/$target"
  mkdir -p "$dir/corpus" "$dir/findings"
  local kept="$ZR_ROOT/fuzz/corpus/$target"
  [ ! -d "$kept" ] || cp -n "$kept"/* "$dir/corpus"/ 2>/dev/null || true
  local missing=$((runs - $(executed_so_far "$dir")))
  if [ "$missing" -le 0 ]; then
    zr_log "$target: already at $runs executions"
    return 0
  fi
  local round="$dir/round-$(date -u +%H%M%S)"
  mkdir -p "$round"
  (
    cd "$round"
    exec "$build/fuzz/$target" -jobs="$jobs" -workers="$jobs" -runs=$(((missing + jobs - 1) / jobs)) \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -dict="$ZR_ROOT/fuzz/xml.dict" \
      -artifact_prefix="$dir/findings/" "$dir/corpus" "$ZR_ROOT/fuzz/seeds/$seedName" \
      >"$round/driver.log" 2>&1
  ) &
  running[$!]=$jobs
  busy=$((busy + jobs))
  zr_log "$target: $missing executions to go, on $jobs job(s), from $(date -u +%H:%M:%S)"
}
reap() {
  local pid
  for pid in "${!running[@]}"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || true
      busy=$((busy - running[$pid]))
      unset "running[$pid]"
    fi
  done
}
for entry in "${plan[@]}"; do
  read -r target seedName jobs <<<"$entry"
  [ -x "$build/fuzz/$target" ] || { zr_log "$target: not built, left out"; continue; }
  while [ $((busy + jobs)) -gt "$cores" ]; do
    sleep 5
    reap
  done
  start_target "$target" "$seedName" "$jobs"
done
while [ ${#running[@]} -gt 0 ]; do
  sleep 5
  reap
done

# Minimize each corpus into the kept one, then measure what the kept corpus
# covers: those are the figures a later run starts from.
summary="$build/summary.md"
{
  echo "| target | executions | cov | ft | kept corpus | findings |"
  echo "|---|---:|---:|---:|---:|---|"
} >"$summary"
status=0
for entry in "${plan[@]}"; do
  read -r target seedName jobs <<<"$entry"
  dir="$build/run/$target"
  [ -d "$dir" ] || continue
  executed=$(executed_so_far "$dir")
  kept="$ZR_ROOT/fuzz/corpus/$target"
  rm -rf "$kept.new"
  mkdir -p "$kept.new"
  "$build/fuzz/$target" -merge=1 -timeout=20 -rss_limit_mb=2048 "$kept.new" "$dir/corpus" \
    >"$dir/merge.log" 2>&1
  rm -rf "$kept"
  mv "$kept.new" "$kept"
  "$build/fuzz/$target" -runs=0 -rss_limit_mb=2048 "$kept" >"$dir/coverage.log" 2>&1 || true
  figures=$(grep -o 'INITED cov: [0-9]* ft: [0-9]*' "$dir/coverage.log" | tail -1)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$figures")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$figures")
  files=$(find "$kept" -type f | wc -l)
  bytes=$(find "$kept" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s / 1024 }')
  found=$(find "$dir/findings" -type f | wc -l)
  [ "$found" -eq 0 ] || status=1
  [ "$executed" -ge "$runs" ] || status=1
  echo "| $target | $executed | ${cov:-?} | ${ft:-?} | $files files, ${bytes} KiB | $([ "$found" -eq 0 ] && echo none || echo "$found in $dir/findings") |" >>"$summary"
done
cat "$build/source.txt" "$summary"
exit $status
