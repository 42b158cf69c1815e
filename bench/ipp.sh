#!/usr/bin/env bash
# Get-Printer-Attributes with the printer check's sixteen requested attributes against
# ippeveprinter in a private network namespace: our client (ipp_probe) against ipptool sending
# the same request, one request per process, in one run. Prints both medians and the ratio of
# median wall times per request (goal: <= 1.0). Needs root (network namespace), hyperfine,
# ippeveprinter and ipptool (cups-ipp-utils).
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
# Both must succeed before they are timed.
"$PROBE" "$URI" | grep -q '^status=0$' || { echo "ipp_probe failed" >&2; exit 1; }
ipptool -q -T 5 "$URI" "$RUN/gpa.test" || { echo "ipptool failed" >&2; exit 1; }

out="$RUN/bench.json"
hyperfine --warmup 20 --runs "$RUNS" -N --export-json "$out" \
  -n ours "$PROBE $URI" -n ipptool "ipptool -q -T 5 $URI $RUN/gpa.test" >/dev/null
# The request alone, without process start: many requests over one client.
inproc=$("$PROBE" --repeat "$RUNS" "$URI" | sed -n 's/^us_median=//p')
python3 - "$out" "$inproc" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
o, t = r["ours"]["median"], r["ipptool"]["median"]
print(f"ipp_probe (Get-Printer-Attributes): median {o*1e3:.3f} ms")
print(f"ipptool  (same request):            median {t*1e3:.3f} ms")
print(f"ratio (ours / ipptool): {o/t:.2f}")
print(f"ipp_probe in-process, per request over one client: median {int(sys.argv[2])/1e3:.3f} ms")
PY
