#!/usr/bin/env bash
# The results report and the log bundle for a full result set (26 endpoints x 5 regions, 1,000
# ports), written by interactive_probe --bench into a scratch "logs" folder, against `zip -9`
# compressing the same three files. Prints the median wall time and the peak memory of each (GNU
# time), and the archive sizes.
# usage: bench/report.sh [PATH-TO-interactive_probe] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PROBE=$(readlink -f "${1:-$root/build/release/tests/integration/interactive_probe}")
RUNS=${2:-5}
for tool in zip unzip /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ours=() theirs=()
for _ in $(seq "$RUNS"); do
  rm -rf logs files peer.zip
  /usr/bin/time -f "%e %M" -o ours.t "$PROBE" --bench 5 1000 >/dev/null 2>&1
  ours+=("$(cat ours.t)")
  unzip -q -d files logs/diag_*.zip
  /usr/bin/time -f "%e %M" -o peer.t zip -9 -q -j peer.zip files/request.json files/results.json \
    files/summary.txt
  theirs+=("$(cat peer.t)")
done
python3 - "$RUNS" "$(stat -c %s logs/diag_*.zip)" "$(stat -c %s peer.zip)" \
  "$(cat files/* | wc -c)" "${ours[@]}" "${theirs[@]}" <<'PY'
import statistics, sys
runs, ours_size, peer_size, raw = (int(x) for x in sys.argv[1:5])
samples = [tuple(float(v) for v in s.split()) for s in sys.argv[5:]]
ours, theirs = samples[:runs], samples[runs:]
def line(name, xs, size):
    ms = statistics.median(x[0] for x in xs) * 1000
    kb = max(x[1] for x in xs)
    print(f"{name:36s} median {ms:6.0f} ms   peak RSS {kb / 1024:5.1f} MiB   archive {size / 1024:5.1f} KiB")
    return ms, kb
print(f"130 endpoints, 1,000 ports: three entries of {raw / 1024:.1f} KiB; {runs} runs")
a = line("report, bundle and saved selection", ours, ours_size)
b = line("zip -9 of the same three files", theirs, peer_size)
print(f"ours / zip -9: time {a[0] / max(b[0], 1):.2f}x, peak memory {a[1] / b[1]:.2f}x")
PY
