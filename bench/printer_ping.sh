#!/usr/bin/env bash
# `printer ping` against a printer in a private network namespace: ippeveprinter on 631 (plain
# IPP, as most printers ship), a listener on 9100 and snmpsimd serving a real printer's recording
# on UDP 161, all at 127.0.0.20.
#   1. `printer ping --method ipp` (Get-Printer-Attributes to the 24 candidate URIs, one after the
#      other) against what a user would otherwise do: ipptool sending the same request to the
#      same 24 URIs, one ipptool invocation per URI (ipptool takes one printer URI per run), from
#      one shell script. Prints both medians and the ratio of wall times (goal: <= 1.0).
#   2. The whole `printer ping --method all`: median wall time.
#   Peak resident memory of each (ipptool: the largest of its 24 processes).
# Needs root (network namespace), hyperfine, ippeveprinter and ipptool (cups-ipp-utils),
# snmpsimd, python3, and the printer recordings (../shared/fixtures/snmprec).
# usage: bench/printer_ping.sh [PATH-TO-cv-compatibility-tool] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fixtures="$(cd "$root/.." && pwd)/shared/fixtures/snmprec"

if [[ "${1:-}" != --inner ]]; then
  BIN=$(readlink -f "${1:-$root/build/release/cv-compatibility-tool}")
  RUNS=${2:-30}
  [[ -x $BIN ]] || { echo "cv-compatibility-tool not found at $BIN" >&2; exit 2; }
  [[ $(id -u) == 0 ]] || { echo "needs root for a private network namespace" >&2; exit 2; }
  for tool in hyperfine ippeveprinter ipptool snmpsimd python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
  done
  [[ -d $fixtures ]] || { echo "no printer recordings at $fixtures" >&2; exit 2; }
  exec "$root/tests/integration/hermetic/hermetic-run.sh" -- bash "$root/bench/printer_ping.sh" --inner "$BIN" "$RUNS"
fi

BIN=$2; RUNS=$3; RUN=$HERMETIC_RUN
P=127.0.0.20
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY
ip addr add $P/8 dev lo
# ippeveprinter listens on every address of its host name and gives up without an IPv6 one.
ip -6 addr add 2001:db8::20/128 dev lo nodad
printf '%s printer.test\n2001:db8::20 printer.test\n' $P >>/etc/hosts
ippeveprinter -n printer.test -p 631 -M Acme -m "LaserBox 9000" \
  -f application/pdf,image/pwg-raster,image/urf -r off "Bench Printer" >"$RUN/ippeveprinter.log" 2>&1 &
python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 9100)); s.listen(64)
while True:
    c, _ = s.accept(); c.close()' $P &
chmod 755 "$RUN"; mkdir -p "$RUN/snmp" "$RUN/cache"
cp "$fixtures/jetdirect_m130nw.snmprec" "$RUN/snmp/public.snmprec"
touch "$RUN/snmpsim.log"; chown nobody:nogroup "$RUN/cache" "$RUN/snmpsim.log"
snmpsimd --data-dir="$RUN/snmp" --agent-udpv4-endpoint=$P:161 --cache-dir="$RUN/cache" \
  --process-user=nobody --process-group=nogroup --logging-method=file:"$RUN/snmpsim.log" &
for _ in $(seq 200); do
  ss -ltn | grep -q "$P:631 " && ss -ltn | grep -q "$P:9100 " && ss -lun | grep -q "$P:161 " && break
  sleep 0.05
done

ATTRS="printer-is-accepting-jobs,printer-state,printer-state-reasons,media-col-supported,printer-make-and-model,operations-supported,ipp-versions-supported,sides-supported,finishings-supported,copies-supported,document-format-supported,document-format-default,printer-device-id,pdl-override-supported,printer-uri-supported,uri-authentication-supported"
cat >"$RUN/gpa.test" <<EOF
{
  NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name ""
  ATTR keyword requested-attributes $ATTRS
  STATUS successful-ok
}
EOF
# The 24 candidates, in the order the check tries them, one ipptool run each with the check's own
# 10 s limit per request.
{
  for sp in "https 631" "http 631" "https 443" "http 80"; do
    set -- $sp
    for path in /ipp/print /ipp/printer /ipp /printer /print /; do
      echo "ipptool -q -T 10 $1://$P:$2$path $RUN/gpa.test"
    done
  done
  echo "exit 0"
} >"$RUN/ipptool24.sh"

# Both must reach the printer before they are timed.
"$BIN" printer ping --ip $P --method ipp > "$RUN/check.out" 2>&1; grep -q "^Status:     SUCCESS$" "$RUN/check.out" || { cat "$RUN/check.out" "$RUN/ippeveprinter.log" >&2; echo "printer ping failed" >&2; exit 1; }
ipptool -q -T 10 "http://$P:631/ipp/print" "$RUN/gpa.test" || { echo "ipptool failed" >&2; exit 1; }
"$BIN" printer ping --ip $P --method all >/dev/null || { echo "printer ping --method all failed" >&2; exit 1; }

out="$RUN/bench.json"
hyperfine --warmup 3 --runs "$RUNS" -N --export-json "$out" \
  -n ipp "$BIN printer ping --ip $P --method ipp" \
  -n ipptool "bash $RUN/ipptool24.sh" \
  -n all "$BIN printer ping --ip $P --method all" >/dev/null

# Peak resident set of one run in KiB (ipptool fails on most candidates: its status is ignored).
maxrss() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -n 1; }
rss_ipp=$(maxrss "$BIN" printer ping --ip $P --method ipp)
rss_all=$(maxrss "$BIN" printer ping --ip $P --method all)
rss_tool=0
while read -r line; do
  [[ $line == ipptool* ]] || continue
  kb=$(maxrss $line)
  if (( kb > rss_tool )); then rss_tool=$kb; fi
done <"$RUN/ipptool24.sh"

python3 - "$out" "$rss_ipp" "$rss_tool" "$rss_all" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
o, t, a = r["ipp"]["median"], r["ipptool"]["median"], r["all"]["median"]
print(f"printer ping --method ipp (24 URIs):  median {o*1e3:8.1f} ms  peak RSS {int(sys.argv[2])/1024:6.1f} MiB")
print(f"ipptool, 24 runs one after another:   median {t*1e3:8.1f} ms  peak RSS {int(sys.argv[3])/1024:6.1f} MiB (largest run)")
print(f"ratio of wall times (ours / ipptool): {o/t:.2f}")
print(f"printer ping --method all:            median {a*1e3:8.1f} ms  peak RSS {int(sys.argv[4])/1024:6.1f} MiB")
PY
