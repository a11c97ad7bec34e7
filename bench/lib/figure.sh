# One figure of a benchmark for the summary table that scripts/bench.sh prints
# at its end (bench/README.md, "The summary table"). Source this file, then:
#   figure WHAT VALUE UNIT TARGET [peer|floor NAME VALUE]
# It appends a record to $LUMANTO_BENCH_FIGURES, and does nothing when the
# benchmark runs by hand without it.
figure() {
  [ -n "${LUMANTO_BENCH_FIGURES:-}" ] || return 0
  local what=$1 value=$2 unit=$3 target=$4 kind=${5:-} name=${6:-} peer_value=${7:-}
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${what//$'\t'/ }" "$value" "$unit" "$target" "$kind" "${name//$'\t'/ }" \
    "$peer_value" >> "$LUMANTO_BENCH_FIGURES"
}
