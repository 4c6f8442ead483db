# The module benchmark's section of bench/RESULTS.md, from the rows that
# scripts/bench-module.sh collects (one tab-separated line per machine shape,
# the first line naming the columns): the tables, and the targets judged on
# them. Variables: passes, commit, when, cpu.
function us(v) { return v < 0 ? "n/a" : sprintf("%.0f µs", v) }
function plain(v) { return sprintf("%.0f", v) }
function ms(v) { return v < 0 ? "–" : sprintf("%.1f", v) }
function num(v,   s, sign) {
  sign = v < 0 ? "-" : ""; s = sprintf("%d", v < 0 ? -v : v)
  while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s)
  return sign s
}
function kib(v) { return num(v) " KiB" }
function signed(v, unit) { return (v > 0 ? "+" : "") num(v) unit }
NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
{
  n++
  for (k in col) v[n, k] = $(col[k])
}
END {
  print "Measured by `bash scripts/bench-module.sh` from " when ", commit " commit ", on " cpu ", Wine 8, "
  print "the module as it ships (its static libraries) in `module_bench.exe`. Each row is one process a round: "
  print passes " passes of the control thread's own routine (`RunControlLoop`) on a real thread, over a real agent"
  print "tree, registry value, INI files, events, writer threads, audit files and debug channel; only the"
  print "drives and device tree (the tests' fake device tree, rebuilt for every pass) and the pauses go through"
  print "the platform table. The control thread's drive watcher runs beside it; its look is answered with the"
  print "shape's letters, so that it traces nothing (its own cost has the rows further down)."
  print "The pass-ending pause holds the thread until the benchmark, as the collector,"
  print "has seen and removed the pass's audit files (once the pass's writer threads have ended); then 20 ms"
  print "go by before the next pass starts, as an endpoint's passes find the machine idle (they are seconds"
  print "apart), except in the row of passes back to back. Policy `Enable` 1 and `DevCtrl` 4 (3 for the rows without"
  print "a scan), the reporting user from `QDComm.ini`, the diagnostic log switched off unless the row says"
  print "so (the identification block is written in any case). A card-reader slot is a removable drive whose"
  print "disk hangs under a PCI node: traced the whole way, no alert. A USB stick has a drive of its own and"
  print "gives one alert, one writer thread and one audit file per pass."
  print ""
  printf "Every shape ran in %d rounds, one after the other; each figure is the median of its rounds.\n", v[1, "rounds"]
  printf "CPU figures are means over the passes after the first tenth (GetThreadTimes before and after; Wine\n"
  printf "counts thread time in 10 ms ticks, so a mean over %d passes resolves about %.0f µs). The Wine server\n",
    v[1, "measured"], 10000 / v[1, "measured"]
  print "column is the server process's CPU over the same passes: Wine does there what Windows does in the"
  print "kernel on the calling thread (registry, file opens, events, thread creation), so the thread's own"
  print "kernel time under Wine leaves that part out; it also holds the collector's own listing and removal"
  print "of the files. Wall times are per pass, the hold excluded. \"Scan → last .xml\" runs from the scan's"
  print "first device call to the collector's look, on the audit-log event, that finds the last file of the pass."
  print "Device calls are those the last pass made to the fake device tree (every entry: drive list, drive"
  print "types, volume and interface opens and queries, the interface walk, parent and ID)."
  print ""
  print "![module cost](module-cost.png)"
  print ""
  print "| machine | control thread CPU per pass (lowest–highest round) | of it kernel | Wine server CPU per pass | pass wall time, median / p95 | scan → last .xml, median / p95 / max (ms) | device calls per pass | audit files |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|"
  for (i = 1; i <= n; i++) {
    printf "| %s | %s (%s–%s) | %s | %s | %s / %s | %s / %s / %s | %s | %s |\n", v[i, "label"], us(v[i, "cpu_us"]),
      plain(v[i, "cpu_min_us"]), plain(v[i, "cpu_max_us"]), us(v[i, "cpu_kernel_us"]),
      us(v[i, "server_us"]), us(v[i, "wall_median_us"]), us(v[i, "wall_p95_us"]), ms(v[i, "scan_median_ms"]),
      ms(v[i, "scan_p95_ms"]), ms(v[i, "scan_max_ms"]), num(v[i, "device_calls"]), num(v[i, "files"])
  }
  print ""
  print "The process after the warm-up tenth and after all " passes " passes (medians of the rounds; writer threads ended; threads"
  print "are the benchmark's thread, the held control thread, the drive watcher it started and the collector's"
  print "watcher; committed private memory from the address space, heap in use as the busy blocks of every heap):"
  print ""
  print "| machine | handles | threads | committed private memory | heap in use | growth after the warm-up: handles, threads, committed, heap |"
  print "|---|---:|---:|---:|---:|---:|"
  for (i = 1; i <= n; i++) {
    printf "| %s | %s | %s | %s | %s bytes | %s, %s, %s, %s |\n", v[i, "label"], v[i, "end_handles"], v[i, "end_threads"],
      kib(v[i, "end_private_kib"]), num(v[i, "end_heap"]), signed(v[i, "max_handles"] - v[i, "warm_handles"], ""),
      signed(v[i, "max_threads"] - v[i, "warm_threads"], ""), signed(v[i, "max_private_kib"] - v[i, "warm_private_kib"], " KiB"),
      signed(v[i, "max_heap"] - v[i, "warm_heap"], " bytes")
    strays += v[i, "strays"]
    miscounts += v[i, "miscounts"]
  }
  print ""
  # The targets, judged on the figures above.
  for (i = 1; i <= n; i++) {
    l = v[i, "label"]
    if (l ~ /^no scan \(/) noscan = v[i, "cpu_us"]
    if (l ~ /^hold/) hold = v[i, "cpu_us"]
    if (v[i, "scan"] == 1 && v[i, "drives"] == 0) scan0 = v[i, "cpu_us"]
    if (v[i, "log"] == 0 && v[i, "scan"] == 1 && v[i, "drives"] > 0) cost[v[i, "usb"], v[i, "drives"]] = v[i, "cpu_us"]
  }
  print "Targets:"
  print ""
  printf "- **A pass without a scan ≤ 1 ms of CPU:** %s on the control thread (%s of it the hold between passes), %s.\n",
    us(noscan), us(hold), (noscan <= 1000 ? "met" : "not met under Wine (see below)")
  for (u = 0; u <= 1; u++) {
    kind = u ? "USB sticks" : "card-reader slots"
    if (!((u, 1) in cost) || !((u, 8) in cost) || !((u, 25) in cost)) continue
    a = (cost[u, 1] - scan0); b = (cost[u, 8] - scan0) / 8; c = (cost[u, 25] - cost[u, 8]) / 17
    printf "- **A scan's CPU grows linearly with drives (%s):** above the empty scan, %s for 1 drive, %s a drive from 0 to 8, %s a drive from 8 to 25 (%.2f times the first): %s.\n",
      kind, us(a), us(b), us(c), (b > 0 ? c / b : 0), (c <= 1.25 * b + 10000 / v[1, "measured"]) ? "linear (within a quarter and the resolution)" : "faster than linear"
  }
  grew = 0
  for (i = 1; i <= n; i++) {
    if (v[i, "max_handles"] > v[i, "warm_handles"] || v[i, "max_threads"] > v[i, "warm_threads"] ||
        v[i, "max_private_kib"] - v[i, "warm_private_kib"] >= 1024 || v[i, "max_heap"] - v[i, "warm_heap"] >= 16384) grew++
  }
  printf "- **Nothing grows with passes:** %s (the soak's bounds: not a handle or thread, under 1 MiB committed, under 16 KiB of heap after the warm-up).\n",
    grew ? grew " rows grew" : "met in every row"
  printf "- Files left in the audit folder after their writers ended: %s; audit files more or fewer than the pass's sticks: %s.\n",
    (strays ? num(strays) : "none"), (miscounts ? num(miscounts) : "none")
}
