#!/bin/bash
# `printer scan` run as a user would, inside a private network namespace (hermetic/hermetic-run.sh)
# over 127.0.9.0/28, where four addresses answer and the other ten drop every packet (nftables):
#   127.0.9.2 (scan-a.test)  ippeveprinter on 631, a RAW listener on 9100, snmpsimd with a printer
#                            recording
#   127.0.9.5                the RAW listener only
#   127.0.9.7                snmpsimd with the printer recording only
#   127.0.9.9                snmpsimd with a recording that has no Printer MIB; TCP refused
# nftables also counts what reaches the silent addresses: SNMP datagrams and TCP connection
# attempts (a set of address, source port and port), so that the requests per empty address show.
#   printer_scan_test.sh PATH/TO/cv-compatibility-tool
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root, when unshare,
# ip, nft, dbus-daemon, ippeveprinter, snmpsimd or python3 are missing, or when the printer
# recordings (../shared/fixtures/snmprec) are absent.
# Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
FIXTURES="$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  BIN="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft dbus-daemon ippeveprinter snmpsimd python3 ss
  need_dir "$FIXTURES" "printer recordings"
  need_unshare
  exec "$HERE/hermetic/hermetic-run.sh" -- bash "$HERE/printer_scan_test.sh" --inner "$BIN"
fi

BIN="$2"
T="$HERMETIC_RUN"
pass=0; fail=0
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD

# shellcheck source=checks.sh
. "$HERE/checks.sh"

CASES_DIR=$T  # run, start and took (checks.sh) keep each case's output there
wait_tcp() {
  for _ in $(seq 100); do ss -ltn | grep -q "$1 " && return 0; sleep 0.05; done
  return 1
}
wait_udp() {
  for _ in $(seq 200); do ss -lun | grep -q "$1 " && return 0; sleep 0.05; done
  return 1
}
# refused NAME MESSAGE: the last run failed with "Error: MESSAGE" and the usage, printing nothing.
refused() {
  if [[ $rc == 1 && -z $out && "$err" == "Error: $2"$'\n'"Usage:"* ]]; then ok "$1"; else bad "$1" "rc=$rc" "stdout: $out" "stderr: $err"; fi
}

# ---- the site

A=127.0.9.2; B=127.0.9.5; C=127.0.9.7; N=127.0.9.9
for a in $A $B $C $N; do ip addr add $a/8 dev lo; done
# ippeveprinter listens on both families of its name.
ip -6 addr add 2001:db8::92/128 dev lo nodad
printf '%s scan-a.test\n2001:db8::92 scan-a.test\n' $A >>/etc/hosts

chmod 755 "$T"
mkdir -p "$T/snmp-p" "$T/snmp-n" "$T/cache-p" "$T/cache-n"
python3 "$HERE/snmprec_extend.py" "$FIXTURES/jetdirect_m130nw.snmprec" "$T/snmp-p/public.snmprec" \
  "1.3.6.1.2.1.43.15.1.1.2.1.1|2|3" "1.3.6.1.2.1.43.15.1.1.3.1.1|4|5" \
  "1.3.6.1.2.1.43.15.1.1.5.1.1|4|PCL 5e Emulation "
cp "$FIXTURES/kyocera.snmprec" "$T/snmp-n/public.snmprec"
touch "$T/snmpsim-p.log" "$T/snmpsim-n.log"
chown nobody:nogroup "$T/cache-p" "$T/cache-n" "$T/snmpsim-p.log" "$T/snmpsim-n.log"
snmpsimd --data-dir="$T/snmp-p" --agent-udpv4-endpoint=$A:161 --agent-udpv4-endpoint=$C:161 \
  --cache-dir="$T/cache-p" --process-user=nobody --process-group=nogroup \
  --logging-method=file:"$T/snmpsim-p.log" &
snmpsimd --data-dir="$T/snmp-n" --agent-udpv4-endpoint=$N:161 \
  --cache-dir="$T/cache-n" --process-user=nobody --process-group=nogroup \
  --logging-method=file:"$T/snmpsim-n.log" &
python3 "$HERE/tcp_sinks.py" $A:9100 $B:9100 &
ippeveprinter -n scan-a.test -p 631 -M Acme -m "LaserBox 9000" -f application/pdf -r off \
  "Scan Printer" >"$T/ippeveprinter.log" 2>&1 &
wait_tcp "$A:631" || bad "ippeveprinter starts" "$(tail -n 5 "$T/ippeveprinter.log")"
wait_tcp "$A:9100" && wait_tcp "$B:9100" || bad "9100 listener starts"
wait_udp "$A:161" && wait_udp "$C:161" && wait_udp "$N:161" ||
  bad "snmpsimd starts" "$(tail -n 5 "$T"/snmpsim-*.log)"

nft -f - <<EOF || bad "nftables rules load"
table inet scan {
  set answering { type ipv4_addr; elements = { $A, $B, $C, $N } }
  set attempts { type ipv4_addr . inet_service . inet_service; flags dynamic; size 65535; }
  counter snmp { }
  counter syns { }
  chain input {
    type filter hook input priority -5;
    ip daddr 127.0.9.0/24 ip daddr != @answering udp dport 161 counter name "snmp"
    ip daddr 127.0.9.0/24 ip daddr != @answering tcp flags & (syn | ack) == syn counter name "syns" add @attempts { ip daddr . tcp sport . tcp dport }
    ip daddr 127.0.9.0/24 ip daddr != @answering drop
  }
}
EOF
counted() {  # counted: "SNMP-DATAGRAMS CONNECTION-ATTEMPTS SYN-PACKETS" since the last reset
  local snmp syns attempts
  snmp=$(nft list counter inet scan snmp | grep -o 'packets [0-9]*' | cut -d' ' -f2)
  syns=$(nft list counter inet scan syns | grep -o 'packets [0-9]*' | cut -d' ' -f2)
  attempts=$(nft -j list set inet scan attempts | python3 -c '
import json, sys
sets = [o["set"] for o in json.load(sys.stdin)["nftables"] if "set" in o]
print(len(sets[0].get("elem", [])))')
  echo "$snmp $attempts $syns"
}

# ---- text, and what the silent addresses were sent

nft reset counters table inet scan >/dev/null; nft flush set inet scan attempts
run text "$BIN" printer scan 127.0.9.0/28 --timeout 1
rows=$(grep '^127\.' <<<"$out" | tr -s ' ')
want_rows="127.0.9.2 scan-a.test Acme LaserBox 9000 OK OK OK idle
127.0.9.5 - - FAIL OK FAIL -
127.0.9.7 - HP-HP LaserJet MFP M130nw FAIL FAIL OK -"
[[ $rc == 0 && $rows == "$want_rows" ]] && ok "text: one row per printer, sorted" ||
  bad "text: one row per printer, sorted" "rc=$rc" "$out" "stderr: $err"
[[ $(head -n 1 <<<"$out" | tr -s ' ') == "ADDRESS HOST NAME MAKE AND MODEL IPP 9100 SNMP STATE" ]] &&
  ok "text: header row" || bad "text: header row" "$out"
[[ $(tail -n 1 <<<"$out") == "14 addresses, 3 printers, 1 ready for IPP" ]] && ok "text: counts" ||
  bad "text: counts" "$out"
[[ $out != *"No printer at"* && $out != *127.0.9.1[^0-9]* ]] && ok "text: empty addresses not listed" ||
  bad "text: empty addresses not listed" "$out"
[[ $err == "" ]] && ok "text: no progress line when standard error is no terminal" ||
  bad "text: no progress line when standard error is no terminal" "$err"
read -r snmp attempts syns <<<"$(counted)"
# Ten silent addresses: one SNMP request and one connection attempt to each of 9100 and 631.
[[ $snmp == 10 && $attempts == 20 ]] && ok "silent addresses: 1 SNMP request and 2 connects each ($syns SYN packets)" ||
  bad "silent addresses: 1 SNMP request and 2 connects each" "snmp=$snmp attempts=$attempts syns=$syns"

# On a terminal (script(1) gives the program one), the progress line is rewritten on standard
# error and wiped before the table.
if command -v script >/dev/null; then
  tty_out=$(script -qec "$BIN printer scan $B $C 127.0.9.3 --timeout 1" /dev/null)
  [[ $tty_out == *$'\r'"scanned 3/3, found 2"*$'\r'*"ADDRESS"* ]] && ok "terminal: progress line" ||
    bad "terminal: progress line" "$(cat -A <<<"$tty_out" | head -n 5)"
else
  bad "terminal: progress line" "script (util-linux) is missing"
fi

# ---- the bound on addresses in flight, beside the other outputs

# Ten silent addresses of one second each, two at a time: never under five seconds.
start workers2 "$BIN" printer scan 127.0.9.0/28 --timeout 1 --workers 2 --methods 9100
run json "$BIN" --format json printer scan 127.0.9.0/28 --timeout 1
json_check "json: settings, counts, printers with the ping records" \
  "v['settings']['targets'] == ['127.0.9.0/28'] and v['settings']['methods'] == ['ipp', '9100', 'snmp'] and v['settings']['timeoutSeconds'] == 1 and v['settings']['workers'] == 64 and v['counts'] == {'addresses': 14, 'scanned': 14, 'printers': 3, 'readyForIPP': 1, 'empty': 11, 'notChecked': 0} and v['interrupted'] is False and [p['address'] for p in v['printers']] == ['$A', '$B', '$C'] and [[c['method'] for c in p['checks']] for p in v['printers']] == [['IPP', '9100', 'SNMP']] * 3 and v['printers'][0]['found'] == ['snmp', '9100', '631'] and v['printers'][0]['checks'][0]['status'] == 'SUCCESS' and v['printers'][0]['checks'][0]['printers']['http://$A:631/ipp/print']['makemodel'] == 'Acme LaserBox 9000' and v['printers'][1]['found'] == ['9100'] and 'error' in v['printers'][1]['checks'][0] and 'empty' not in v"

run csv "$BIN" --format csv printer scan 127.0.9.0/28 --timeout 1 --methods ipp,9100
got=$(python3 -c '
import csv, io, sys
data = sys.stdin.buffer.read().decode()
rows = list(csv.reader(io.StringIO(data, newline="")))
print(data.count("\r\n") == len(rows), rows[0], rows[1:])' <<<"$out")
[[ $rc == 0 && $got == "True ['address', 'hostName', 'makeModel', 'ipp', '9100', 'snmp', 'state'] [['127.0.9.2', 'scan-a.test', 'Acme LaserBox 9000', 'OK', 'OK', '-', 'idle'], ['127.0.9.5', '', '', 'FAIL', 'OK', '-', '']]" ]] &&
  ok "csv: header and one row per printer, CRLF" || bad "csv: header and one row per printer, CRLF" "$got" "$out" "$err"

# A process limit of 96 open files: room for 7 addresses at once (4 sockets each beside the 64
# kept for everything else). The scan runs that many workers and finds the same; its own limit
# is no finding about any address.
run fd-limit bash -c "ulimit -n 96 && exec '$BIN' --format json printer scan 127.0.9.0/28 --timeout 1 --workers 512"
json_check "open-file limit: fewer workers, the same findings" \
  "v['settings']['workers'] == 512 and v['settings']['workersUsed'] == 7 and v['counts'] == {'addresses': 14, 'scanned': 14, 'printers': 3, 'readyForIPP': 1, 'empty': 11, 'notChecked': 0}"

# IPv6: ippeveprinter answers at scan-a.test's IPv6 address too; the others of the range have no
# route here and fail at once.
run ipv6 "$BIN" printer scan 2001:db8::90-2001:db8::93 --timeout 1
[[ $rc == 0 && $(grep '^2001' <<<"$out" | tr -s ' ') == "2001:db8::92 scan-a.test Acme LaserBox 9000 OK FAIL FAIL idle" &&
   $(tail -n 1 <<<"$out") == "4 addresses, 1 printer, 1 ready for IPP" ]] &&
  ok "IPv6 range" || bad "IPv6 range" "rc=$rc" "$out" "$err"

# --toner: the toner check's first reading of each printer that answers SNMP with the Printer MIB.
run toner "$BIN" --format json printer scan $A $B $C --toner --timeout 1
json_check "--toner: the lowest level and the supplies, or why there is none" \
  "v['settings']['toner'] is True and [p.get('lowestToner') for p in v['printers']] == [28, None, 28] and all(s['type'] for s in v['printers'][0]['supplies']) and v['printers'][1]['tonerError'] == 'no SNMP answer with the Printer MIB'"

printf '# the second floor\n\n%s   # by the door\n127.0.9.8-127.0.9.10\n' $C >"$T/site.txt"
run verbose "$BIN" -v printer scan @"$T/site.txt" scan-a.test --timeout 1
[[ $rc == 0 && $out == *$'\nNo printer at:\n  127.0.9.8\n  127.0.9.9: SNMP without the Printer MIB\n  127.0.9.10\n\n5 addresses, 2 printers, 1 ready for IPP' ]] &&
  ok "-v: a file of targets and a host name, the empty addresses listed" ||
  bad "-v: a file of targets and a host name, the empty addresses listed" "rc=$rc" "$out"
[[ $(grep -c '^127\.' <<<"$out") == 2 && $out == *"127.0.9.2  scan-a.test"* ]] && ok "-v: the host name's printer" ||
  bad "-v: the host name's printer" "$out"

took workers2
printers=$(grep '^127\.' <<<"$out" | cut -d' ' -f1 | tr '\n' ' ')
[[ $rc == 0 && $ms -ge 4800 && $printers == "$A $B " ]] && ok "--workers 2: at most two addresses in flight (${ms} ms)" ||
  bad "--workers 2: at most two addresses in flight" "rc=$rc ms=$ms" "$out" "$err"

# ---- Ctrl+C (with -v the log's first line runs on over two lines: only the error is looked at)

"$BIN" -v printer scan $A 127.0.9.0/24 --timeout 2 --workers 1 >"$T/int.out" 2>"$T/int.err" &
pid=$!
for _ in $(seq 400); do grep -q "scan: $A: a printer" "$T/int.err" && break; sleep 0.05; done
t0=$(date +%s%N)
kill -INT $pid
wait $pid; rc=$?
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
out=$(grep -v '^\(SUPPORT\|DEV\|ERROR\): ' "$T/int.out"); err=$(grep -v '^\(SUPPORT\|DEV\|ERROR\): ' "$T/int.err")
[[ $rc == 1 && $(grep -c '^127\.' <<<"$out") == 1 && $out == *$'\n127.0.9.2  scan-a.test'* &&
   $(tail -n 1 <<<"$out") == "1 of 254 addresses scanned, 1 printer, 1 ready for IPP" &&
   $err == *"Error: the scan was interrupted: 1 of 254 addresses scanned, 1 printer, 1 ready for IPP"$'\n'"Usage:"* ]] &&
  ok "SIGINT: the table so far, interrupted, exit 1 (${ms} ms after the signal)" ||
  bad "SIGINT: the table so far, interrupted, exit 1" "rc=$rc ms=$ms" "$out" "$err"

# ---- refused

run slash15 "$BIN" printer scan 10.0.0.0/15
refused "a /15 is refused" 'target "10.0.0.0/15": IPv4 ranges larger than /16 are not scanned'
run no-target "$BIN" printer scan
refused "no target" 'requires at least one target'
run workers-too-many "$BIN" printer scan $A --workers 513
refused "--workers above 512" 'invalid number of workers: 513 (1 to 512)'

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
