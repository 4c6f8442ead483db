#!/usr/bin/env bash
# Builds the fuzz tree and runs every fuzz target for the given number of
# seconds (default 10), all at once. Exits non-zero when any target finds a
# crash, a leak or undefined behaviour; the reproducer is left in
# build/fuzz/findings/<target>/.
#   bash scripts/fuzz.sh            # the short run the test command makes
#   bash scripts/fuzz.sh 600        # a ten-minute run
#   bash scripts/fuzz.sh 600 TextFileFuzzer   # one target only
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
seconds=${1:-10}
only=${2:-}
build="$ZR_FUZZ_BUILD"
mkdir -p "$ZR_BUILD_ROOT"

cmake --preset fuzz -B "$build" >"$ZR_BUILD_ROOT/configure-fuzz.log" 2>&1 \
  || { cat "$ZR_BUILD_ROOT/configure-fuzz.log" >&2; exit 1; }
cmake --build "$build" --parallel "$(nproc)" >"$ZR_BUILD_ROOT/build-fuzz.log" 2>&1 \
  || { cat "$ZR_BUILD_ROOT/build-fuzz.log" >&2; exit 1; }

declare -A seeds=(
  [IndexTextFuzzer]=index_text
  [DocumentOpsFuzzer]=document_ops
  [EncodingNamesFuzzer]=encoding_names
  [TextFileFuzzer]=text_file
  [TranscoderFuzzer]=transcoder
  [FastPathFuzzer]=fast_path
  [AuditDocumentFuzzer]=audit_document
  [InstanceIdFuzzer]=instance_id
  [StructuralIndexFuzzer]=structural_index
  [ClassifyingLoadFuzzer]=classifying_load
  [AppendWriterFuzzer]=append_writer
  [EncoderFuzzer]=encoder
  [DecoderFuzzer]=decoder
)
pids=()
names=()
for target in "${!seeds[@]}"; do
  [ -x "$build/fuzz/$target" ] || continue
  [ -z "$only" ] || [ "$only" = "$target" ] || continue
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  seedDir="$ZR_ROOT/fuzz/seeds/${seeds[$target]}"
  # Every run starts from the kept, minimized corpus of the deep runs.
  kept="$ZR_ROOT/fuzz/corpus/$target"
  [ ! -d "$kept" ] || cp -n "$kept"/* "$corpus"/ 2>/dev/null || true
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$ZR_ROOT/fuzz/xml.dict" -artifact_prefix="$findings/" "$corpus" "$seedDir" \
    >"$build/$target.log" 2>&1 &
  pids+=($!)
  names+=("$target")
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/${names[$i]}.log" | grep -o '[0-9]*$' || true)
    zr_log "${names[$i]}: no finding in ${seconds}s (${runs:-?} runs)"
  else
    zr_log "${names[$i]}: FOUND A FAULT, see $build/${names[$i]}.log and $build/findings/${names[$i]}/"
    tail -40 "$build/${names[$i]}.log" >&2
    status=1
  fi
done
exit $status
