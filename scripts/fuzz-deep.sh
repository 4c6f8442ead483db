#!/usr/bin/env bash
# The deep fuzzing run, outside CI: every fuzz target to at least the given
# number of executions (default 10,000,000), the slow ones on several
# libFuzzer jobs sharing one corpus, never more jobs at once than the given
# number of cores (default 10; ZR_FUZZ_CHUNK executions per job). Afterwards each target's corpus is minimized
# into fuzz/corpus/<target>/ (kept in the repository; scripts/fuzz.sh starts
# from it) and a table of executions, coverage and findings is printed.
# A run that was stopped resumes: executions already logged count, and each
# target runs only what it still lacks.
#   bash scripts/fuzz-deep.sh                     # 10,000,000 per target, 10 cores
#   bash scripts/fuzz-deep.sh 1000000 4           # a smaller run
#   ZR_FUZZ_ONLY="StructuralIndexFuzzer ClassifyingLoadFuzzer" bash scripts/fuzz-deep.sh
#                                                 # those targets only (the others' kept corpora untouched)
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

# Target and seed folder, fastest first (from tens of thousands of
# executions a second down to a few hundred for the file targets). The work
# is cut into chunks of single-job runs that share each target's corpus;
# each free core takes a chunk of the first target that still has
# executions unclaimed, so the targets end one after the other and a run cut
# short leaves as many of them complete as it can.
targets=(
  "InstanceIdFuzzer instance_id"
  "EncodingNamesFuzzer encoding_names"
  "TranscoderFuzzer transcoder"
  "EncoderFuzzer encoder"
  "DecoderFuzzer decoder"
  "AppendWriterFuzzer append_writer"
  "DocumentOpsFuzzer document_ops"
  "FastPathFuzzer fast_path"
  "StructuralIndexFuzzer structural_index"
  "ClassifyingLoadFuzzer classifying_load"
  "IndexTextFuzzer index_text"
  "AuditDocumentFuzzer audit_document"
  "TextFileFuzzer text_file"
)
if [ -n "${ZR_FUZZ_ONLY:-}" ]; then
  only=()
  for entry in "${targets[@]}"; do
    read -r target _ <<<"$entry"
    case " $ZR_FUZZ_ONLY " in *" $target "*) only+=("$entry") ;; esac
  done
  targets=("${only[@]}")
fi
chunk=${ZR_FUZZ_CHUNK:-500000}

# Executions logged for a target in its finished runs (every run but
# `skip`): a job's final figure, or its last progress line when it was
# stopped before printing one.
executed_so_far() {
  local dir=$1 skip=${2:-} total=0 log n
  for log in "$dir"/fuzz-*.log "$dir"/round-*/fuzz-*.log; do
    [ -f "$log" ] || continue
    case " $skip " in *" $(dirname "$log") "*) continue ;; esac
    n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    [ -n "$n" ] || n=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
    total=$((total + ${n:-0}))
  done
  echo "$total"
}

declare -A runningTarget=() runningRound=() runningRuns=()  # by pid
round_number=0
# Executions of `target` neither done nor claimed by a running chunk.
unclaimed() {
  local target=$1 dir="$build/run/$1" skip="" claimed=0 pid
  for pid in "${!runningTarget[@]}"; do
    [ "${runningTarget[$pid]}" = "$target" ] || continue
    skip="$skip ${runningRound[$pid]}"
    claimed=$((claimed + runningRuns[$pid]))
  done
  echo $((runs - $(executed_so_far "$dir" "$skip") - claimed))
}
start_chunk() {
  local target=$1 seedName=$2 count=$3
  local dir="$build/run/$target"
  local kept="$ZR_ROOT/fuzz/corpus/$target"
  [ ! -d "$kept" ] || cp -n "$kept"/* "$dir/corpus"/ 2>/dev/null || true
  round_number=$((round_number + 1))
  local round="$dir/round-$(date -u +%H%M%S)-$round_number"
  mkdir -p "$round"
  (
    cd "$round"
    # -reload=0: a chunk does not re-read the shared corpus as it runs (the
    # next chunk starts from all of it); that re-reading cost a tenth of the
    # time of a target with thousands of kept inputs.
    exec "$build/fuzz/$target" -jobs=1 -workers=1 -runs="$count" -reload=0 \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -dict="$ZR_ROOT/fuzz/xml.dict" \
      -artifact_prefix="$dir/findings/" "$dir/corpus" "$ZR_ROOT/fuzz/seeds/$seedName" \
      >"$round/driver.log" 2>&1
  ) &
  runningTarget[$!]=$target
  runningRound[$!]=$round
  runningRuns[$!]=$count
  zr_log "$target: $count executions from $(date -u +%H:%M:%S)"
}
reap() {
  local pid
  for pid in "${!runningTarget[@]}"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || true
      unset "runningTarget[$pid]" "runningRound[$pid]" "runningRuns[$pid]"
    fi
  done
}
for entry in "${targets[@]}"; do
  read -r target seedName <<<"$entry"
  mkdir -p "$build/run/$target/corpus" "$build/run/$target/findings"
done
while :; do
  reap
  if [ ${#runningTarget[@]} -lt "$cores" ]; then
    best="" bestLeft=0
    for entry in "${targets[@]}"; do
      read -r target seedName <<<"$entry"
      [ -x "$build/fuzz/$target" ] || continue
      left=$(unclaimed "$target")
      if [ "$left" -gt 0 ]; then
        best=$entry bestLeft=$left
        break
      fi
    done
    if [ -n "$best" ]; then
      read -r target seedName <<<"$best"
      start_chunk "$target" "$seedName" $((bestLeft < chunk ? bestLeft : chunk))
      continue
    fi
    [ ${#runningTarget[@]} -gt 0 ] || break
  fi
  sleep 5
done

# Minimize each corpus into the kept one, then measure what the kept corpus
# covers: those are the figures a later run starts from.
summary="$build/summary.md"
{
  echo "| target | executions | cov | ft | kept corpus | findings |"
  echo "|---|---:|---:|---:|---:|---|"
} >"$summary"
status=0
for entry in "${targets[@]}"; do
  read -r target seedName <<<"$entry"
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
