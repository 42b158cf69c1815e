#!/usr/bin/env bash
# `network cloud` for all five regions (130 probes) against local stand-ins for every endpoint,
# compared with `curl --parallel --parallel-max 40` fetching the same 130 URLs with the same
# Range header, in one run inside a private network namespace (tests/integration/hermetic).
# Adds 20 ms of round-trip time with tc netem on loopback when the kernel has sch_netem, and
# says so when it has not. Prints wall time and peak memory of both and the ratios
# (goals: wall time <= 1.1x curl's, peak memory <= 2x curl's).
# usage: bench/cloud.sh [PATH-TO-cv-compatibility-tool]   (as root)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
H="$root/tests/integration/hermetic"
if [[ "${1:-}" != --inner ]]; then
  BIN=$(readlink -f "${1:-$root/build/release/cv-compatibility-tool}")
  [[ -x $BIN ]] || { echo "no binary at $BIN" >&2; exit 2; }
  [[ $(id -u) == 0 ]] || { echo "needs root (network namespace)" >&2; exit 2; }
  for t in curl /usr/bin/time nginx openssl; do
    command -v "$t" >/dev/null || { echo "$t is needed" >&2; exit 2; }
  done
  exec "$H/hermetic-run.sh" --services -- bash "$root/bench/cloud.sh" --inner "$BIN"
fi
BIN=$2
RUN=$HERMETIC_RUN
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY
export SSL_CERT_FILE="$RUN/pki/ca.crt"

# The endpoint URLs, from a first run in which no name resolves yet.
"$BIN" network cloud --format json > "$RUN/names.json"
python3 - "$RUN/names.json" "$RUN/urls" "$RUN/cloud-hostnames" <<'PY'
import json, sys, urllib.parse
d = json.load(open(sys.argv[1]))
urls = [c["target"] for r in d["regions"] for c in r["checks"]]
open(sys.argv[2], "w").write("".join(u + "/\n" for u in urls))
hosts = sorted({urllib.parse.urlsplit(u).hostname for u in urls})
open(sys.argv[3], "w").write("\n".join(hosts) + "\n")
PY
"$H/cloud-services.sh" "$RUN/cloud-hostnames"
{ printf '127.0.0.1\tlocalhost\n'; sed 's/^/127.0.1.1\t/' "$RUN/cloud-hostnames"; } > "$RUN/hosts"

if tc qdisc add dev lo root netem delay 10ms 2>/dev/null; then
  delay="20 ms added round-trip time (netem, 10 ms each way on lo)"
else
  delay="NO added delay: this kernel has no sch_netem (tc netem unavailable)"
fi

measure() {  # measure OUT-PREFIX CMD...: wall seconds and peak RSS (KiB) via /usr/bin/time
  /usr/bin/time -f '%e %M' -o "$1.time" "${@:2}" > "$1.out" 2> "$1.err" || true
}
measure "$RUN/tool" "$BIN" network cloud --format json
curl_args=(--parallel --parallel-max 40 --silent --show-error -H 'Range: bytes=0-0'
           -H 'User-Agent: cv-compatibility/1.0' -H 'Accept: */*' --cacert "$RUN/pki/ca.crt"
           --connect-timeout 5 --max-time 10)
while read -r u; do curl_args+=(-o /dev/null "$u"); done < "$RUN/urls"
measure "$RUN/curl" curl "${curl_args[@]}"

python3 - "$RUN" "$delay" <<'PY'
import json, sys
run, delay = sys.argv[1], sys.argv[2]
def t(name):
    wall, rss = open(f"{run}/{name}.time").read().split()
    return float(wall), int(rss)
tw, tm = t("tool"); cw, cm = t("curl")
d = json.load(open(f"{run}/tool.out"))
checks = [c for r in d["regions"] for c in r["checks"]]
ok = sum(c["ok"] for c in checks)
print(f"setting: 130 endpoint probes, all answered by local nginx; {delay}")
print(f"network cloud: {tw:.2f} s wall, {tm/1024:.1f} MiB peak RSS, {ok}/{len(checks)} OK")
print(f"curl --parallel --parallel-max 40: {cw:.2f} s wall, {cm/1024:.1f} MiB peak RSS")
print(f"ratios (tool / curl): wall {tw/cw:.2f} (goal <= 1.1), memory {tm/cm:.2f} (goal <= 2)")
PY
