#!/usr/bin/env bash
# Start-up cost: `cv-compatibility-tool version` and `basic` against `curl --version` and
# `/bin/true` (a process that does nothing: the floor of this machine), in one run.
# Prints the medians and the ratios of median wall times (goals: <= 0.35 of curl, and within 2x of
# /bin/true, the figure that does not depend on the machine).
# usage: bench/startup.sh [PATH-TO-cv-compatibility-tool]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN=${1:-$root/build/release/cv-compatibility-tool}
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is needed (apt-get install curl)" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
hyperfine --warmup 20 --runs 300 -N --export-json "$out" \
  -n version "$BIN version" -n basic "$BIN basic" -n curl "curl --version" \
  -n true /bin/true >/dev/null
python3 - "$out" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
c, t = r["curl"], r["true"]
print(f"/bin/true:                     median {t*1e3:.3f} ms")
print(f"curl --version:                median {c*1e3:.3f} ms")
for name in ("version", "basic"):
    print(f"cv-compatibility-tool {name:8s} median {r[name]*1e3:.3f} ms, ratio to curl {r[name]/c:.2f},"
          f" to /bin/true {r[name]/t:.2f}")
PY
