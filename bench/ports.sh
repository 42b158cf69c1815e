#!/usr/bin/env bash
# `network ports` with 1,000 ports on a black-holed address and --timeout 2, inside a private
# network namespace (tests/integration/hermetic): every connect waits for its 2-second limit, all
# at once. Prints the median wall time of the runs (goal: <= 2.5 s).
# usage: bench/ports.sh [PATH-TO-cv-compatibility-tool] [RUNS]   (needs root)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ "${1:-}" == --inner ]]; then
  BIN=$2 RUNS=$3
  list=$(seq -s, 1 1000)
  times=()
  for _ in $(seq "$RUNS"); do
    t0=$(date +%s%N)
    "$BIN" --format json network ports --timeout 2 "127.0.0.66:$list" >"$HERMETIC_RUN/out.json"
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000000 )))
  done
  python3 - "$HERMETIC_RUN/out.json" "${times[@]}" <<'PY'
import json, statistics, sys
v = json.load(open(sys.argv[1]))
ms = sorted(int(t) for t in sys.argv[2:])
errors = sum(1 for p in v["ports"] if (p["status"], p.get("error")) == ("ERROR", "timeout"))
print(f"ports checked: {len(v['ports'])}, ERROR/timeout: {errors}")
print(f"wall time over {len(ms)} runs: median {statistics.median(ms) / 1000:.3f} s, "
      f"min {ms[0] / 1000:.3f} s, max {ms[-1] / 1000:.3f} s (goal: <= 2.5 s)")
PY
  exit 0
fi
BIN=$(readlink -f "${1:-$root/build/release/cv-compatibility-tool}")
RUNS=${2:-5}
[[ $(id -u) == 0 ]] || { echo "needs root for a network namespace" >&2; exit 2; }
exec "$root/tests/integration/hermetic/hermetic-run.sh" -- bash "$root/bench/ports.sh" --inner "$BIN" "$RUNS"
