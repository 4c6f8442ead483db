#!/usr/bin/env bash
# Runs the XML library's benchmark against pugixml, RapidXML, tinyxml2, expat
# and libxml2 in two heap states, as a 64-bit program and as a 32-bit one
# (the shape the DLL ships in: -m32 -msse2, the peers of the i386 packages),
# and writes bench/RESULTS.md with its tables (the i686 figures beside the
# x86-64 ones), the machine, the targets with before and after, profiles of
# the library's paths and two plots. Not part of the test command (which
# builds the benchmark and makes one smoke pass of each build).
# *Before* is the library of an earlier commit (bench/before/commit) built
# with this harness in a worktree of its own and measured in the same run,
# on the same machine, just before the library as it is; its figures are
# kept in bench/before/ (start.tsv, warm.tsv). ZR_BENCH_BEFORE=<commit> names
# another commit, ZR_BENCH_BEFORE=kept takes the kept figures unmeasured.
#   bash scripts/bench.sh            # 7 runs per measurement
#   ZR_BENCH_RUNS=3 bash scripts/bench.sh
#   ZR_BENCH_BEFORE=kept bash scripts/bench.sh       # the kept before figures
#   ZR_BENCH_I686=0 bash scripts/bench.sh            # without the 32-bit rows
#   ZR_BENCH_MODULE=0 bash scripts/bench.sh          # without the module's cost (Wine)
#   ZR_BENCH_REPORT_ONLY=1 bash scripts/bench.sh   # RESULTS.md and the plots again
#                                    # from the last run's figures (no measuring)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZR_ROOT"
mkdir -p "$ZR_BUILD_ROOT"
ZR_PACKAGES+=(gnuplot-nox linux-perf util-linux)
zr_ensure_packages
zr_build_native >"$ZR_BUILD_ROOT/build-bench.log" 2>&1 || { tail -40 "$ZR_BUILD_ROOT/build-bench.log" >&2; exit 1; }
i686="${ZR_BENCH_I686:-1}"
if [ "$i686" = 1 ]; then
  zr_build_native_i686 >>"$ZR_BUILD_ROOT/build-bench.log" 2>&1 || { tail -40 "$ZR_BUILD_ROOT/build-bench.log" >&2; exit 1; }
fi

bench="$ZR_NATIVE_BUILD/bench/xml_bench"
bench32="$ZR_NATIVE_I686_BUILD/bench/xml_bench"
inputs="$ZR_BUILD_ROOT/bench-inputs"
out="$ZR_BUILD_ROOT/bench-out"
out32="$out/i686"
profiles="$out/profiles.md"
mkdir -p "$inputs" "$out" "$out32"
i686Folder=""
[ "$i686" = 1 ] && i686Folder="$out32"
# Others share the machine: two cores at most, the last two.
last=$(( $(nproc) - 1 ))
cores="$(( last > 0 ? last - 1 : 0 )),$last"
pin=(taskset -c "$cores")
"${pin[@]}" true 2>/dev/null || { pin=(); cores="not pinned (taskset refused)"; }

# The library of an earlier commit for the figures *before*, in a worktree
# of its own: built with this harness (bench/ as it is now) where that
# harness compiles against it, else with the commit's own harness and this
# plain transcoding loop (the rows keep their names); bench/before/harness
# says which. False when neither builds.
build_before() {
  local commit=$1 tree="$ZR_BUILD_ROOT/bench-before-src" build="$ZR_BUILD_ROOT/bench-before"
  local log="$ZR_BUILD_ROOT/build-bench-before.log"
  git worktree remove --force "$tree" >/dev/null 2>&1 || rm -rf "$tree"
  git worktree prune
  git worktree add --detach "$tree" "$commit" >"$log" 2>&1 || return 1
  local harness
  for harness in current own; do
    if [ "$harness" = current ]; then
      rm -rf "$tree/bench"
      cp -r "$ZR_ROOT/bench" "$tree/bench"
    else
      git -C "$tree" checkout -q -- bench
      cp "$ZR_ROOT/bench/PlainTranscode.h" "$tree/bench/"
    fi
    rm -rf "$build"
    if cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$log" 2>&1 &&
       cmake --build "$build" --parallel "$(nproc)" --target xml_bench >>"$log" 2>&1; then
      beforeBench="$build/bench/xml_bench"
      beforeHarness=$harness
      return 0
    fi
    zr_log "the library of $commit does not build with the $harness harness (see $log)"
  done
  return 1
}

beforeFolder=""
[ -f bench/before/start.tsv ] && beforeFolder="$ZR_ROOT/bench/before"
runs="${ZR_BENCH_RUNS:-7}"
if [ "${ZR_BENCH_REPORT_ONLY:-0}" != 1 ]; then
zr_log "generating inputs in $inputs"
"$bench" generate "$inputs"
beforeCommit="${ZR_BENCH_BEFORE:-$(cat bench/before/commit 2>/dev/null || true)}"
[ "$beforeCommit" = kept ] && beforeCommit=""
if [ -n "$beforeCommit" ]; then
  if build_before "$beforeCommit"; then
    zr_log "measuring the library of $beforeCommit (before, the $beforeHarness harness) on cores $cores"
    "${pin[@]}" "$beforeBench" run "$inputs" "$out/before" "$runs" >"$out/run-before.log" || true
    cp "$out/before/start.tsv" "$out/before/warm.tsv" bench/before/
    git rev-parse --short "$beforeCommit" >bench/before/commit
    if [ "$beforeHarness" = current ]; then
      echo "this same harness" >bench/before/harness
    else
      echo "the harness of that commit with this plain transcoding loop" >bench/before/harness
    fi
    beforeFolder="$ZR_ROOT/bench/before"
  else
    zr_log "before: the kept figures in bench/before/ (not measured in this run)"
  fi
  git worktree remove --force "$ZR_BUILD_ROOT/bench-before-src" >/dev/null 2>&1 || true
fi
zr_log "measuring on cores $cores"
"${pin[@]}" "$bench" run "$inputs" "$out" "$runs" "$beforeFolder" >"$out/run.log"
if [ "$i686" = 1 ]; then
  zr_log "measuring the 32-bit build on cores $cores"
  "${pin[@]}" "$bench32" run "$inputs" "$out32" "$runs" >"$out32/run.log"
fi
# The tables once more with every build's figures.
"$bench" render "$inputs" "$out" "$beforeFolder" "$i686Folder" >"$out/render.log"
{ date -u '+%Y-%m-%d %H:%M UTC'; cut -d' ' -f1-3 /proc/loadavg; echo "$runs"; git rev-parse --short HEAD; } >"$out/when.txt"

# Where the library's time goes, per path, on the input where it is weakest
# (perf, where the kernel allows it; the warm heap; setup and finish are in
# the samples too: the copy of the input in setup shows as memmove).
: >"$profiles"
for job in "index nested-5000" "load-memory nested-5000" "load nested-90" "build -" "build-mid -" "build-small -" "save -" \
           "encode -" "encode-cjk -"; do
  read -r what input <<<"$job"
  file=()
  [ "$input" = - ] || file=("$inputs/$input.xml")
  title="\`$what\`${file:+ on $input}"
  if "${pin[@]}" perf record -q -g -o "$out/perf-$what.data" "$bench" profile "$inputs" "$what" 3 "${file[@]}" >/dev/null 2>"$out/rate-$what.txt"; then
    {
      echo "### $title ($(sed -n 's/.*, \([0-9.]* ms\) each.*/\1 a run/p' "$out/rate-$what.txt"))"
      echo
      echo '```'
      perf report -q --stdio --no-children -i "$out/perf-$what.data" --percent-limit 3 -g none 2>/dev/null \
        | grep -v '^$' | head -14
      echo '```'
      echo
    } >>"$profiles"
  else
    echo "perf could not sample $title here." >>"$profiles"
    echo >>"$profiles"
  fi
done

else
  "$bench" render "$inputs" "$out" "$beforeFolder" "$i686Folder" >"$out/render.log"
fi

# A plot needs rows (a run limited by ZR_BENCH_ONLY may have none).
plotted() {
  local lines
  lines=$(grep -c . "$1" 2>/dev/null) || true
  [ "${lines:-0}" -gt 1 ]
}
plotted "$out/throughput.dat" && gnuplot <<GNUPLOT
set terminal pngcairo size 1200,600 noenhanced
set output "bench/throughput.png"
set title "Parsing from memory: MB/s of the UTF-8 source, the worse of the two heap states (higher is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set key outside right top
set xtics rotate by -20
set ylabel "MB/s"
set grid ytics
plot for [c=2:9] "$out/throughput.dat" using c:xtic(1) title columnheader(c)
GNUPLOT
plotted "$out/scaling.dat" && gnuplot <<GNUPLOT
set terminal pngcairo size 900,600 noenhanced
set output "bench/scaling.png"
set title "Building: ns per element against N, worse heap state (lower is better)"
set logscale xy
set xlabel "elements N"
set ylabel "ns per element"
set key outside right top
set grid
plot for [c=2:6] "$out/scaling.dat" using 1:c with linespoints title columnheader(c)
GNUPLOT

# The module's section (another benchmark writes it) is kept as it is.
module_section="$out/module-section.md"
awk '/<!-- module-cost:begin -->/{keep=1} keep{print} /<!-- module-cost:end -->/{keep=0}' bench/RESULTS.md >"$module_section" 2>/dev/null || :
[ -s "$module_section" ] || printf '%s\n' '<!-- module-cost:begin -->' '<!-- module-cost:end -->' >"$module_section"

{ read -r measured; read -r load; read -r runs; read -r commit || commit=unknown; } <"$out/when.txt"
cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
isa="SSE2"
grep -qw avx2 /proc/cpuinfo && isa="AVX2 (the library's AVX2 forms run; SSE2 is the baseline)"
beforeCommit=$(cat bench/before/commit 2>/dev/null || echo "an earlier commit")
beforeHarness=$(cat bench/before/harness 2>/dev/null || echo "this same harness")
{
  echo "# XML library benchmark"
  echo
  echo "Written by \`bash scripts/bench.sh\`, measured on $measured, commit $commit. Machine: $cpu, $(nproc) CPUs,"
  echo "$(free -g | awk '/^Mem:/ {print $2}') GiB, $(uname -sr), $isa; compiler: $(g++ --version | head -1); build:"
  echo "RelWithDebInfo (-O2), x86-64 and i686 (the same sources built \`-m32 -msse2\` with Debian's multilib compiler,"
  echo "the peers from Debian's i386 packages: the shape the DLL ships in), each row of both in both heap states."
  echo "Pinned to cores $cores with taskset (load average $load at the end); every"
  echo "figure is the median of $runs runs (saves: half as many),"
  echo "±spread = (slowest − fastest) / median. Peers: the Debian packages of pugixml, RapidXML, tinyxml2,"
  echo "expat and libxml2, through their public interfaces. *Before*: the library of $beforeCommit, measured"
  echo "with $beforeHarness (bench/before/)."
  echo
  echo "Two heap states, each row in both. *start*: every timed run in a fresh process with the allocator's"
  echo "defaults (glibc maps large blocks and trims the heap as it frees), as a program that loads one"
  echo "document sees it; no warm-up. *warm*: one process with \`mallopt(M_MMAP_MAX, 0)\` and"
  echo "\`mallopt(M_TRIM_THRESHOLD, INT_MAX)\`, each row after one warm-up run. *faults/run*: minor and major"
  echo "page faults during the timed step (\`getrusage\`), median over the runs."
  echo
  echo "![throughput](throughput.png)"
  echo
  echo "![scaling](scaling.png)"
  echo
  cat "$out/tables.md"
  if [ -f bench/Analysis.md ]; then cat bench/Analysis.md; echo; fi
  echo "## Profiles of the library's paths (perf, self time, top entries)"
  echo
  cat "$profiles"
  echo
  echo "## The module on an endpoint"
  echo
  cat "$module_section"
} >"$out/RESULTS.md"
# Only a whole report replaces the last one (it also holds the module's section).
mv "$out/RESULTS.md" bench/RESULTS.md
zr_log "wrote bench/RESULTS.md, bench/throughput.png, bench/scaling.png"
# The module's cost on an endpoint, under Wine (its own RESULTS.md section);
# ZR_BENCH_MODULE=0 leaves that section as it is.
[ "${ZR_BENCH_MODULE:-1}" = 0 ] || bash "$ZR_ROOT/scripts/bench-module.sh"
