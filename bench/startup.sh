#!/usr/bin/env bash
# Start-up cost: `cv-compatibility-tool version` against `curl --version`, in one run.
# Prints both medians and the ratio of median wall times (goal: <= 1.0).
# usage: bench/startup.sh [PATH-TO-cv-compatibility-tool]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN=${1:-$root/build/release/cv-compatibility-tool}
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is needed (apt-get install curl)" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
hyperfine --warmup 20 --runs 300 -N --export-json "$out" \
  -n tool "$BIN version" -n curl "curl --version" >/dev/null
python3 - "$out" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t, c = r["tool"]["median"], r["curl"]["median"]
print(f"cv-compatibility-tool version: median {t*1e3:.3f} ms")
print(f"curl --version:                median {c*1e3:.3f} ms")
print(f"ratio (tool / curl): {t/c:.2f}")
PY
