#!/usr/bin/env bash
# `printer scan` over a /24 in a private network namespace, beside nmap over the same range.
# 127.0.10.0/24 holds 20 printers and 234 addresses that nftables black-holes:
#   .10, .11       ippeveprinter (IPP on 631), a RAW listener on 9100, snmpsimd with a recording
#   .12 to .23     snmpsimd serving six printer recordings (two addresses each), RAW on 9100
#   .24 to .29     a RAW listener on 9100 only
# Measured, one run each (RUNS to repeat):
#   1. `printer scan 127.0.10.0/24` with the defaults (--timeout 2, --workers 64): wall time and
#      peak resident memory (/usr/bin/time -v), and the goal 2.5 x the timeout plus the slowest
#      printer's own checks;
#   2. `nmap -sU -p161 --script snmp-sysdescr` plus `nmap -p9100,631` over the same range, one
#      after the other: their wall time together, the larger peak memory, and the ratio;
#   3. the same scan with --workers 256 (one round of time-outs instead of four);
#   4. what each sent to the black-holed addresses, counted by nftables: SNMP datagrams, TCP
#      connection attempts (address, source port, port) and all packets, per empty address.
# Needs root (network namespace), nftables, ippeveprinter, snmpsimd, nmap, python3, /usr/bin/time,
# and the printer recordings (../shared/fixtures/snmprec).
# usage: bench/printer_scan.sh [PATH-TO-cv-compatibility-tool] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fixtures="$(cd "$root/.." && pwd)/shared/fixtures/snmprec"

if [[ "${1:-}" != --inner ]]; then
  BIN=$(readlink -f "${1:-$root/build/release/cv-compatibility-tool}")
  RUNS=${2:-1}
  [[ -x $BIN ]] || { echo "cv-compatibility-tool not found at $BIN" >&2; exit 2; }
  [[ $(id -u) == 0 ]] || { echo "needs root for a private network namespace" >&2; exit 2; }
  for tool in nft ippeveprinter snmpsimd nmap python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
  done
  [[ -d $fixtures ]] || { echo "no printer recordings at $fixtures" >&2; exit 2; }
  exec "$root/tests/integration/hermetic/hermetic-run.sh" -- bash "$root/bench/printer_scan.sh" --inner "$BIN" "$RUNS"
fi

BIN=$2; RUNS=$3; RUN=$HERMETIC_RUN
NET=127.0.10
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY
printers=()
for i in $(seq 10 29); do printers+=("$NET.$i"); ip addr add "$NET.$i/8" dev lo; done

# ippeveprinter listens on every address of its host name and gives up without an IPv6 one.
for i in 10 11; do
  ip -6 addr add "2001:db8::a$i/128" dev lo nodad
  printf '%s scan%s.test\n2001:db8::a%s scan%s.test\n' "$NET.$i" $i $i $i >>/etc/hosts
  ippeveprinter -n "scan$i.test" -p 631 -M Acme -m "LaserBox $i" -f application/pdf -r off \
    "Bench Printer $i" >"$RUN/ippeveprinter$i.log" 2>&1 &
done
chmod 755 "$RUN"
snmp_at() {  # snmp_at RECORDING ADDRESS...: one snmpsimd serving the recording at the addresses
  local rec=$1 dir="$RUN/snmp-$1" endpoints=() a; shift
  mkdir -p "$dir/data" "$dir/cache"
  cp "$fixtures/$rec.snmprec" "$dir/data/public.snmprec"
  touch "$dir/log"; chown nobody:nogroup "$dir/cache" "$dir/log"
  for a in "$@"; do endpoints+=("--agent-udpv4-endpoint=$a:161"); done
  snmpsimd --data-dir="$dir/data" "${endpoints[@]}" --cache-dir="$dir/cache" \
    --process-user=nobody --process-group=nogroup --logging-method=file:"$dir/log" &
}
snmp_at jetdirect_m130nw $NET.10 $NET.11
recs=(brother_hl5370dw dell-laser_s5830dn konica_c250i ricoh_mpc3002 sharp xerox)
for k in "${!recs[@]}"; do snmp_at "${recs[$k]}" "$NET.$((12 + 2 * k))" "$NET.$((13 + 2 * k))"; done
sinks=()
for a in "${printers[@]}"; do sinks+=("$a:9100"); done
python3 "$root/tests/integration/tcp_sinks.py" "${sinks[@]}" &

for _ in $(seq 400); do
  ss -ltn | grep -q "$NET.11:631 " && ss -ltn | grep -q "$NET.29:9100 " &&
    [[ $(ss -lun | grep -c "$NET\.") -ge 14 ]] && break
  sleep 0.05
done

elements=$(IFS=,; echo "${printers[*]}")
nft -f - <<EOF
table inet scanbench {
  set answering { type ipv4_addr; elements = { $elements } }
  set attempts { type ipv4_addr . inet_service . inet_service; flags dynamic; size 65535; }
  counter snmp { }
  counter sent { }
  chain input {
    type filter hook input priority -5;
    ip daddr $NET.0/24 ip daddr != @answering counter name "sent"
    ip daddr $NET.0/24 ip daddr != @answering udp dport 161 counter name "snmp"
    ip daddr $NET.0/24 ip daddr != @answering tcp flags & (syn | ack) == syn add @attempts { ip daddr . tcp sport . tcp dport }
    ip daddr $NET.0/24 ip daddr != @answering drop
  }
}
EOF
EMPTY=234
reset_counts() { nft reset counters table inet scanbench >/dev/null; nft flush set inet scanbench attempts; }
counts() {  # "SNMP ATTEMPTS PACKETS" per empty address since the last reset
  local snmp packets attempts
  snmp=$(nft list counter inet scanbench snmp | grep -o 'packets [0-9]*' | cut -d' ' -f2)
  packets=$(nft list counter inet scanbench sent | grep -o 'packets [0-9]*' | cut -d' ' -f2)
  attempts=$(nft -j list set inet scanbench attempts | python3 -c '
import json, sys
sets = [o["set"] for o in json.load(sys.stdin)["nftables"] if "set" in o]
print(len(sets[0].get("elem", [])))')
  python3 -c "import sys; e=$EMPTY; print(f'{$snmp/e:.2f} SNMP datagrams, {$attempts/e:.2f} TCP connection attempts, {$packets/e:.2f} packets')"
}
# measure NAME COMMAND...: wall seconds and peak resident kB of the command, into NAME.*
measure() {
  local name=$1; shift
  /usr/bin/time -v -o "$RUN/$name.time" "$@" >"$RUN/$name.out" 2>"$RUN/$name.err" || true
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$RUN/$name.time")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$RUN/$name.time")
}

echo "printer scan $NET.0/24: 20 printers, $EMPTY black-holed addresses, $RUNS run(s)"
for r in $(seq "$RUNS"); do
  reset_counts
  measure scan "$BIN" printer scan "$NET.0/24"
  scan_wall=$wall; scan_rss=$rss; scan_counts=$(counts)
  reset_counts
  measure nmap_udp nmap -n -sU -p161 --script snmp-sysdescr "$NET.0/24"
  udp_wall=$wall; nmap_rss=$rss
  measure nmap_tcp nmap -n -p9100,631 "$NET.0/24"
  tcp_wall=$wall
  nmap_wall=$(python3 -c "print(round($udp_wall + $tcp_wall, 2))"); nmap_rss=$((rss > nmap_rss ? rss : nmap_rss))
  nmap_counts=$(counts)
  echo "run $r:"
  echo "  cv-compatibility-tool: ${scan_wall} s, peak ${scan_rss} kB; $(tail -n 1 "$RUN/scan.out")"
  echo "    per empty address: $scan_counts"
  echo "  nmap -sU -p161 --script snmp-sysdescr + nmap -p9100,631: ${nmap_wall} s, peak ${nmap_rss} kB;" \
       "$(grep -c '^161/udp open ' "$RUN/nmap_udp.out" || true) SNMP open, $(grep -c '^9100/tcp open ' "$RUN/nmap_tcp.out" || true) 9100 open"
  echo "    -sU: ${udp_wall} s, -p9100,631: ${tcp_wall} s; $(grep -o '[0-9]* hosts up' "$RUN/nmap_udp.out" || true) (nmap takes loopback addresses as up without asking)"
  echo "    per empty address: $nmap_counts"
  echo "  ratio cv / nmap: $(python3 -c "print(round($scan_wall / $nmap_wall, 2))") (goal: <= 1.2)"
done
# With the defaults each black-holed address holds one of the 64 workers for the 2 s timeout, so
# 254 addresses take at least four rounds; with more workers, fewer rounds.
measure wide "$BIN" printer scan "$NET.0/24" --workers 256
echo "with --workers 256: ${wall} s, peak ${rss} kB; $(tail -n 1 "$RUN/wide.out")"
# The slowest printer's own checks: one printer alone, the time of its checks after discovery.
measure one "$BIN" printer scan "$NET.10" "$NET.12" "$NET.24"
echo "three printers alone (IPP, SNMP, RAW): ${wall} s; goal for the /24: 2.5 x 2 s + the slowest printer's checks"
