#!/usr/bin/env bash
# Get-Printer-Attributes with the printer check's sixteen requested attributes against
# ippeveprinter in a private network namespace: our client (ipp_probe) against ipptool sending
# the same request, in one run: one request per process, and many requests in one process (the
# client's own cost). Prints the medians and the ratios of wall time per request (goal: <= 1.0).
# Needs root (network namespace), hyperfine, ippeveprinter and ipptool (cups-ipp-utils).
# usage: bench/ipp.sh [PATH-TO-ipp_probe] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ "${1:-}" != --inner ]]; then
  PROBE=$(readlink -f "${1:-$root/build/release/tests/integration/ipp_probe}")
  RUNS=${2:-300}
  [[ -x $PROBE ]] || { echo "ipp_probe not found at $PROBE (build the ipp_probe target)" >&2; exit 2; }
  [[ $(id -u) == 0 ]] || { echo "needs root for a private network namespace" >&2; exit 2; }
  for tool in hyperfine ippeveprinter ipptool python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
  done
  exec "$root/tests/integration/hermetic/hermetic-run.sh" -- bash "$root/bench/ipp.sh" --inner "$PROBE" "$RUNS"
fi

PROBE=$2; RUNS=$3; RUN=$HERMETIC_RUN
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY
ippeveprinter -n localhost -p 631 -M Acme -m "LaserBox 9000" \
  -f application/pdf,image/pwg-raster,image/urf -r off "Bench Printer" >"$RUN/ippeveprinter.log" 2>&1 &
for _ in $(seq 100); do ss -ltn | grep -q ':631 ' && break; sleep 0.05; done

URI=ipp://localhost:631/ipp/print
ATTRS="printer-is-accepting-jobs,printer-state,printer-state-reasons,media-col-supported,printer-make-and-model,operations-supported,ipp-versions-supported,sides-supported,finishings-supported,copies-supported,document-format-supported,document-format-default,printer-device-id,pdl-override-supported,printer-uri-supported,uri-authentication-supported"
cat >"$RUN/gpa.test" <<EOF
{
  NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR keyword requested-attributes $ATTRS
  STATUS successful-ok
}
EOF
# The same request N times in one process: ipptool with a test file that holds the test N times,
# ours with --repeat N over one client. Per request = (median of N - median of 1) / (N - 1), the
# same arithmetic for both, so process start drops out.
N=201
{ for _ in $(seq $N); do cat "$RUN/gpa.test"; done; } >"$RUN/gpaN.test"

# Both must succeed before they are timed.
"$PROBE" "$URI" | grep -q '^status=0$' || { echo "ipp_probe failed" >&2; exit 1; }
ipptool -q -T 5 "$URI" "$RUN/gpa.test" || { echo "ipptool failed" >&2; exit 1; }
[[ $(ipptool -t -T 5 "$URI" "$RUN/gpaN.test" | grep -c PASS) == "$N" ]] || { echo "ipptool x$N failed" >&2; exit 1; }

out="$RUN/bench.json"
hyperfine --warmup 20 --runs "$RUNS" -N --export-json "$out" \
  -n ours "$PROBE $URI" -n ipptool "ipptool -q -T 5 $URI $RUN/gpa.test" >/dev/null
outN="$RUN/benchN.json"
hyperfine --warmup 2 --runs 15 -N --export-json "$outN" \
  -n oursN "$PROBE --repeat $N $URI" -n ipptoolN "ipptool -q -T 5 $URI $RUN/gpaN.test" >/dev/null
# Our own per-request median, measured inside the process.
inproc=$("$PROBE" --repeat "$RUNS" "$URI" | sed -n 's/^us_median=//p')
python3 - "$out" "$outN" "$N" "$inproc" <<'PY2'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
r.update({x["command"]: x for x in json.load(open(sys.argv[2]))["results"]})
n = int(sys.argv[3])
o, t = r["ours"]["median"], r["ipptool"]["median"]
po = (r["oursN"]["median"] - o) / (n - 1)
pt = (r["ipptoolN"]["median"] - t) / (n - 1)
print(f"one request per process (process start included):")
print(f"  ipp_probe median {o*1e3:.3f} ms, ipptool median {t*1e3:.3f} ms, ratio {o/t:.2f}")
print(f"{n} requests in one process, per request:")
print(f"  ipp_probe {po*1e3:.3f} ms, ipptool {pt*1e3:.3f} ms, ratio (ours / ipptool): {po/pt:.2f}")
print(f"ipp_probe in-process median per request over one client: {int(sys.argv[4])/1e3:.3f} ms")
PY2
