# Folds the rounds of scripts/bench-module.sh into one row per machine shape:
# every numeric column is the median of the shape's rounds (the middle one,
# or the mean of the middle two), and cpu_min_us and cpu_max_us are added
# for the spread of the control thread's CPU. Tab-separated, the first line
# naming the columns; shapes keep the order of their first round.
BEGIN { FS = OFS = "\t" }
NR == 1 { header = $0; columns = NF; for (i = 1; i <= NF; i++) name[i] = $i; next }
{
  if (!($1 in rounds)) order[++shapes] = $1
  r = ++rounds[$1]
  for (i = 2; i <= columns; i++) value[$1, i, r] = $i
}
function median(shape, column,   n, i, j, t, a) {
  n = rounds[shape]
  for (i = 1; i <= n; i++) a[i] = value[shape, column, i] + 0
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
END {
  for (i = 1; i <= columns; i++) if (name[i] == "cpu_us") cpu = i
  print header, "rounds", "cpu_min_us", "cpu_max_us"
  for (s = 1; s <= shapes; s++) {
    shape = order[s]
    line = shape
    for (i = 2; i <= columns; i++) line = line OFS median(shape, i)
    low = high = value[shape, cpu, 1] + 0
    for (r = 2; r <= rounds[shape]; r++) {
      if (value[shape, cpu, r] + 0 < low) low = value[shape, cpu, r] + 0
      if (value[shape, cpu, r] + 0 > high) high = value[shape, cpu, r] + 0
    }
    print line, rounds[shape], low, high
  }
}
