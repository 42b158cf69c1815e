#!/bin/bash
# `printer ping` run as a user would, inside a private network namespace (hermetic/hermetic-run.sh)
# against one printer made of real peers at one address, 127.0.0.20 and [2001:db8::20]
# (printer.test): ippeveprinter on 631 (plain, then with TLS), a listener on 9100 that records
# what it receives, and snmpsimd on UDP 161 serving a copy of a real printer's recording as the
# default community. A second device at 127.0.0.21 answers SNMP without the Printer MIB and
# refuses everything else; 127.0.0.66 drops every packet. 127.0.0.23 has the same 9100 and SNMP
# but no IPP, and refuses its IPP ports only after a second, as Windows does.
#   printer_ping_test.sh PATH/TO/cv-compatibility-tool
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root, when unshare, ip, nft, dbus-daemon, ippeveprinter, snmpsimd or
# python3 are missing, or when the printer recordings (../shared/fixtures/snmprec) are absent.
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
  exec "$HERE/hermetic/hermetic-run.sh" -- bash "$HERE/printer_ping_test.sh" --inner "$BIN"
fi

BIN="$2"
T="$HERMETIC_RUN"
pass=0; fail=0
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD

# shellcheck source=checks.sh
. "$HERE/checks.sh"

CASES_DIR=$T  # run, start and took (checks.sh) keep each case's output there
# expect NAME: the last run succeeded and printed exactly $want (a final empty line included).
expect() {
  local got; got=$(grep -v '^\(SUPPORT\|DEV\|ERROR\): ' "$T/$1.out"; echo x)
  if [[ $rc == 0 && "$got" == "$want"$'\nx' ]]; then ok "$1"; else bad "$1" "rc=$rc" "got:" "$got" "want:" "$want" "stderr: $err"; fi
}
# refused NAME MESSAGE: the last run failed with "Error: MESSAGE" and the usage, printing nothing.
refused() {
  if [[ $rc == 1 && -z $out && "$err" == "Error: $2"$'\n'"Usage:"* ]]; then ok "$1"; else bad "$1" "rc=$rc" "stdout: $out" "stderr: $err"; fi
}
wait_tcp() {
  for _ in $(seq 100); do ss -ltn | grep -q "$1 " && return 0; sleep 0.05; done
  return 1
}
wait_udp() {
  for _ in $(seq 200); do ss -lun | grep -q "$1 " && return 0; sleep 0.05; done
  return 1
}

# ---- the printer

P=127.0.0.20; P6=2001:db8::20; N=127.0.0.21; R=127.0.0.23
ip addr add $P/8 dev lo && ip addr add $N/8 dev lo && ip addr add $R/8 dev lo &&
  ip -6 addr add $P6/128 dev lo nodad
printf '%s printer.test\n%s printer.test\n' $P $P6 >>/etc/hosts

# SNMP: an HP recording with an interpreter table added (the recordings have none), so that the
# page description languages show, and a device that has no Printer MIB at all.
chmod 755 "$T"
mkdir -p "$T/snmp-p" "$T/snmp-n" "$T/cache-p" "$T/cache-n"
python3 "$HERE/snmprec_extend.py" "$FIXTURES/jetdirect_m130nw.snmprec" "$T/snmp-p/public.snmprec" \
  "1.3.6.1.2.1.43.15.1.1.2.1.1|2|3" "1.3.6.1.2.1.43.15.1.1.3.1.1|4|5" \
  "1.3.6.1.2.1.43.15.1.1.5.1.1|4|PCL 5e Emulation " \
  "1.3.6.1.2.1.43.15.1.1.2.1.2|2|6" "1.3.6.1.2.1.43.15.1.1.3.1.2|4|3" \
  "1.3.6.1.2.1.43.15.1.1.5.1.2|4|PostScript 3"
cp "$FIXTURES/kyocera.snmprec" "$T/snmp-n/public.snmprec"
touch "$T/snmpsim-p.log" "$T/snmpsim-n.log"
chown nobody:nogroup "$T/cache-p" "$T/cache-n" "$T/snmpsim-p.log" "$T/snmpsim-n.log"
snmpsimd --data-dir="$T/snmp-p" --agent-udpv4-endpoint=$P:161 --agent-udpv4-endpoint=$R:161 \
  --agent-udpv6-endpoint="[$P6]:161" \
  --cache-dir="$T/cache-p" --process-user=nobody --process-group=nogroup \
  --logging-method=file:"$T/snmpsim-p.log" &
snmpsimd --data-dir="$T/snmp-n" --agent-udpv4-endpoint=$N:161 \
  --cache-dir="$T/cache-n" --process-user=nobody --process-group=nogroup \
  --logging-method=file:"$T/snmpsim-n.log" &

# RAW 9100: every connection and the bytes it carried, one line each.
python3 "$HERE/tcp_sinks.py" --log "$T/9100.log" $P:9100 "[$P6]:9100" $R:9100 &

MODEL="LaserBox 9000"
start_ippeveprinter() {  # start_ippeveprinter [EXTRA-ARGS...]
  ippeveprinter -n printer.test -p 631 -M Acme -m "$MODEL" -f application/pdf,image/urf -r off "$@" \
    "Test Printer" >>"$T/ippeveprinter.log" 2>&1 &
  IPP_PID=$!
  wait_tcp "$P:631" || bad "ippeveprinter starts" "$(tail -n 5 "$T/ippeveprinter.log")"
}
start_ippeveprinter
wait_tcp "$P:9100" && wait_tcp "$R:9100" || bad "9100 listener starts"
wait_udp "$P:161" && wait_udp "$R:161" && wait_udp "$N:161" ||
  bad "snmpsimd starts" "$(tail -n 5 "$T"/snmpsim-*.log)"

# A stopped printer at 127.0.0.22 whose port 631 takes connections and never says a word; its
# IPP answers come from port 80 (canned bytes: printer-state stopped, two reasons, not accepting
# jobs, the make and model as textWithLanguage). Nothing listens on its 443.
S=127.0.0.22
ip addr add $S/8 dev lo
python3 "$HERE/ipp_stopped_printer.py" $S >"$T/stopped.log" 2>&1 &
wait_tcp "$S:631" && wait_tcp "$S:80" || bad "the stopped printer starts" "$(cat "$T/stopped.log")"

# Slow refusals: Windows reports a refused connection only after retrying the SYN. Here the first
# SYN of each connection to an IPP port of $R is dropped and its retry, about 1 s later (the
# kernel's first retransmission), is answered with a reset: every connect to 631, 443 and 80 is
# refused after a second. Refused path by path, 24 candidates would take 24 s, past the deadline.
nft -f - <<EOF || bad "slow refusals: nftables rules load"
table inet slowrefuse {
  set first_syn { type ipv4_addr . inet_service; flags dynamic, timeout; timeout 1m; }
  chain input {
    type filter hook input priority -10;
    ip daddr $R tcp dport { 80, 443, 631 } tcp flags & (syn | ack) == syn ip saddr . tcp sport != @first_syn add @first_syn { ip saddr . tcp sport } drop
    ip daddr $R tcp dport { 80, 443, 631 } reject with tcp reset
  }
}
EOF
start slow-refusals "$BIN" printer ping --ip $R
start slow-refusals-json "$BIN" -v --format json printer ping --ip $R --method all

# The black-holed address waits for the 10 s deadline, and so does a community the agent does not
# know: they start now and are judged further on, with the stopped printer's silent port.
start blackhole "$BIN" printer ping --ip 127.0.0.66 --method all
start snmp-community "$BIN" printer ping --ip $P --method snmp --community s3cret-site
start ipp-silent631 "$BIN" -v --format json printer ping --ip $S --method ipp

# ---- each method alone

ipp_details() {  # the Details lines of one URI that ippeveprinter answered over plain HTTP
  printf '  URI: %s\n    Make/Model: Acme %s\n    Document Formats: application/octet-stream, application/pdf, image/urf\n    IPP URLs: ipp://%s:631/ipp/print, ipps://%s:631/ipp/print\n    URI Auth Supported: none, none\n    PDL Override: attempted\n    Printer State: idle\n    Accepting Jobs: yes\n' \
    "$1" "$MODEL" "$2" "$2"
}
IPP_BLOCK="Printer IP: $P
Method:     IPP
Status:     SUCCESS
Details:
$(ipp_details "http://$P:631/" $P)
$(ipp_details "http://$P:631/ipp/print" $P)
"
BLOCK_9100="Printer IP: $P
Method:     9100
Status:     SUCCESS
"
SNMP_URI="snmp://$P:161?version=2c&community=public"
SNMP_BLOCK="Printer IP: $P
Method:     SNMP
Status:     SUCCESS
Details:
  URI: $SNMP_URI
    Make/Model: HP-HP LaserJet MFP M130nw
    Supported PDLs: PCL5, PostScript
"

# Only /ipp/print and / are printer paths to ippeveprinter, and only over plain HTTP on 631: the
# other 22 candidates get an error status, a TLS failure or a refused connection.
run ipp-text "$BIN" printer ping --ip $P --method ipp
want="$IPP_BLOCK"; expect ipp-text
run 9100-text "$BIN" printer ping --ip $P --method 9100
want="$BLOCK_9100"; expect 9100-text
run snmp-text "$BIN" printer ping --ip $P --method snmp
want="$SNMP_BLOCK"; expect snmp-text

run ipp-json "$BIN" --format json printer ping --ip $P --method ipp
INFO_KEYS='["makemodel", "documentFormats", "ippURLs", "uriAuthenticationSupported", "pdlOverrideSupported", "printerState", "printerStateReasons", "acceptingJobs"]'
json_check "ipp: JSON keys, printers sorted, no error key" \
  "len(v) == 1 and list(v[0]) == ['ipAddress', 'method', 'status', 'printers'] and v[0]['method'] == 'IPP' and v[0]['status'] == 'SUCCESS' and list(v[0]['printers']) == ['http://$P:631/', 'http://$P:631/ipp/print'] and all(list(i) == $INFO_KEYS for i in v[0]['printers'].values()) and v[0]['printers']['http://$P:631/ipp/print']['makemodel'] == 'Acme $MODEL' and v[0]['printers']['http://$P:631/']['ippURLs'] == ['ipp://$P:631/ipp/print', 'ipps://$P:631/ipp/print']"
[[ $raw == "["$'\n'"  {"$'\n'"    \"ipAddress\": \"$P\","* ]] && ok "ipp: JSON indented by two blanks" || bad "ipp: JSON indented by two blanks" "$raw"

run 9100-json "$BIN" --format json printer ping --ip $P --method 9100
json_check "9100: JSON has no printers and no error key" \
  "v == [{'ipAddress': '$P', 'method': '9100', 'status': 'SUCCESS'}]"

run snmp-json "$BIN" --format json printer ping --ip $P --method snmp
json_check "snmp: JSON form" \
  "v == [{'ipAddress': '$P', 'method': 'SNMP', 'status': 'SUCCESS', 'printers': {'$SNMP_URI': {'makemodel': 'HP-HP LaserJet MFP M130nw', 'supportedPDLs': ['PCL5', 'PostScript']}}}]"
[[ $raw == *"\"snmp://$P:161?version=2c\\u0026community=public\": {"* ]] &&
  ok "snmp: & written as \\u0026" || bad "snmp: & written as \\u0026" "$raw"

# ---- all, and lists of methods

run all-text "$BIN" printer ping --ip $P
blocks=$(python3 -c '
import sys
text = sys.stdin.read()
parts = text.split("\n---\n")
print(" ".join(sorted(p.split("\n")[1].split()[-1] for p in parts)), text.count("Status:     SUCCESS"), text.endswith("\n\n"))
' <<<"$out"$'\n')
[[ $rc == 0 && $blocks == "9100 IPP SNMP 3 True" ]] && ok "all: three blocks separated by ---" || bad "all: three blocks separated by ---" "$blocks" "$out" "$err"
[[ "$out"$'\n' == *"$IPP_BLOCK"* && "$out"$'\n' == *"$SNMP_BLOCK"* && "$out"$'\n' == *"$BLOCK_9100"* ]] &&
  ok "all: each block as when run alone" || bad "all: each block as when run alone" "$out"
run all-json "$BIN" --format json printer ping --ip $P --method all
json_check "all: one JSON array of three" \
  "sorted(r['method'] for r in v) == ['9100', 'IPP', 'SNMP'] and all(r['status'] == 'SUCCESS' and 'error' not in r for r in v)"

run two "$BIN" printer ping --ip $P --method ipp,9100
want="$IPP_BLOCK
---
$BLOCK_9100"; expect two
run two-spaced "$BIN" printer ping --ip $P --method " ipp ,	9100 "
expect two-spaced
run twice "$BIN" printer ping --ip $P --method ipp,ipp
want="$IPP_BLOCK
---
$IPP_BLOCK"; expect twice

run verbose "$BIN" -v printer ping --ip $P --method 9100
if [[ $rc == 0 && "$(cat "$T/verbose.out"; echo x)" == "$BLOCK_9100"$'\nx' && "$err" == *'DEV: Running 9100 Ping Check {"src":"ping.cc:'* &&
      "$err" == *"DEV: attempt to ping printer over port 9100 succeeded"* ]]; then
  ok "-v: DEV log on standard error, output alone on standard output"
else
  bad "-v: DEV log on standard error" "stdout: $raw" "stderr: $err"
fi
run xml "$BIN" --format xml printer ping --ip $P --method 9100
refused "--format xml: rejected under the printer group too" "invalid format value: \"xml\". Valid values are 'text' or 'json'"

got=$(sort -u "$T/9100.log")
[[ $got == "connection 0 bytes" ]] && ok "9100: connections carried no bytes" || bad "9100: connections carried no bytes" "$got"

# ---- IPv6

run v6 "$BIN" printer ping --ip $P6 --method ipp,9100,snmp
if [[ $rc == 0 && "$out" == "Printer IP: $P6"$'\n'"Method:     IPP"$'\n'"Status:     SUCCESS"$'\n'"Details:"$'\n'"  URI: http://[$P6]:631/"$'\n'* &&
      "$out" == *"  URI: http://[$P6]:631/ipp/print"$'\n'* &&
      "$out" == *$'\n---\n'"Printer IP: $P6"$'\n'"Method:     9100"$'\n'"Status:     SUCCESS"$'\n\n---\n'* &&
      "$out" == *"  URI: snmp://[$P6]:161?version=2c&community=public"$'\n'* ]]; then
  ok "IPv6 literal: bracketed in URIs and in the 9100 target"
else
  bad "IPv6 literal: bracketed in URIs and in the 9100 target" "$out" "$err"
fi

# ---- IPP over TLS: the same printer with a certificate answers the https candidates on 631 too

kill $IPP_PID; wait $IPP_PID 2>/dev/null
for _ in $(seq 100); do ss -ltn | grep -q "$P:631 " || break; sleep 0.05; done
mkdir -p "$T/keys"
start_ippeveprinter -K "$T/keys"
run ipps "$BIN" --format json printer ping --ip $P --method ipp
json_check "ipps: https candidates on 631 answer too" \
  "list(v[0]['printers']) == ['http://$P:631/', 'http://$P:631/ipp/print', 'https://$P:631/', 'https://$P:631/ipp/print'] and v[0]['printers']['https://$P:631/ipp/print']['makemodel'] == 'Acme $MODEL'"

# ---- what answered before the 10 s deadline is kept

# drop_port PORT: nftables silently drops TCP to that port of the printer; undrop ends it.
drop_port() {
  nft add table inet dropone && nft add chain inet dropone input '{ type filter hook input priority -10; }' &&
    nft add rule inet dropone input ip daddr $P tcp dport "$1" drop
}
undrop() { nft delete table inet dropone; }

# 443 dropped: the first https candidate of port 443 gets 3 s to connect, and the other paths of
# that port are not tried; so for port 80. The four URIs on 631 that answered stand. (Port 80 is
# dropped for the SNMP case below too, which runs meanwhile.)
drop_port 443
nft add rule inet dropone input ip daddr $P tcp dport 80 drop
start snmp-drop80 "$BIN" printer ping --ip $P --method snmp
run ipp-drop443 "$BIN" -v --format json printer ping --ip $P --method ipp
json_check "ipp: the URIs that answered are kept when 443 and 80 are dropped" \
  "v[0]['status'] == 'SUCCESS' and 'error' not in v[0] and list(v[0]['printers']) == ['http://$P:631/', 'http://$P:631/ipp/print', 'https://$P:631/', 'https://$P:631/ipp/print']"
(( ms >= 5500 && ms < 15000 )) && [[ $err == *"DEV: IPP ping: $P:443 cannot be connected to; its other paths and schemes are not tried"* &&
  $err == *"DEV: IPP ping: $P:80 cannot be connected to; its other paths and schemes are not tried"* ]] &&
  ok "ipp: a dropped port costs one 3 s connect, not the deadline ($ms ms)" ||
  bad "ipp: a dropped port costs one 3 s connect, not the deadline" "$ms ms" "$err"

# 80 dropped: SNMP answers at once; the web page check would wait 30 s to connect, but it gets
# only what is left of the 10 s, and the identity is reported within them.
took snmp-drop80
want="$SNMP_BLOCK"; expect snmp-drop80
# The identity above is what shows that it came within the deadline (after it the check fails
# with the deadline's error); the time shows that the 30 s connect was not waited for.
(( ms < 12000 )) && ok "snmp: reported within the deadline with port 80 dropped ($ms ms)" ||
  bad "snmp: reported within the deadline with port 80 dropped" "$ms ms"
undrop

# ---- failures

run refuses-9100 "$BIN" printer ping --ip $N
refused "all: printer refusing 9100 fails the command" \
  "some ping checks failed: 9100: dial tcp $N:9100: connect: Connection refused"$'\n'"snmp: device does not support the Printer MIB"
run no-mib "$BIN" --format json printer ping --ip $N --method snmp
refused "snmp: device without the Printer MIB" "device does not support the Printer MIB"
run ipp-none "$BIN" --format json printer ping --ip $N --method ipp
json_check "ipp: nothing answers, 24 failures in the result" \
  "v[0]['status'] == 'FAILED' and 'printers' not in v[0] and len(v[0]['error'].split('; ')) == 24 and v[0]['error'].startswith('get-printer-attributes:[https://$N:631/ipp/print] failed: ') and v[0]['error'].split('; ')[23].startswith('get-printer-attributes:[http://$N:80/] failed: ') and ' (elapsed ' in v[0]['error']"

# Port 631 gets 3 s for the TLS handshake and 3 s for the plain answer, and no other path is
# tried on it; the six paths on port 80 answer well within the deadline.
took ipp-silent631
json_check "ipp: a silent port 631 leaves time for port 80; a stopped printer says so" \
  "v[0]['status'] == 'SUCCESS' and list(v[0]['printers']) == sorted('http://$S:80' + p for p in ('/', '/ipp', '/ipp/print', '/ipp/printer', '/print', '/printer')) and v[0]['printers']['http://$S:80/ipp/print'] == {'makemodel': 'Acme Jammed 40', 'ippURLs': ['http://$S:80/ipp/print'], 'printerState': 'stopped', 'printerStateReasons': ['media-jam-error', 'toner-empty-error'], 'acceptingJobs': False}"
silent_tries=$(grep -c "attempting to get IPP printer attributes using printer uri: https\?://$S:631/.*, failed: " <<<"$err")
# (Two tries and all six port-80 URIs are what show it; the time only rules out waiting on more
# of port 631's paths: a sanitizer build on a busy machine adds seconds of its own.)
(( ms >= 5500 && ms < 15000 && silent_tries == 2 )) &&
  ok "ipp: the silent port cost two 3 s limits, one per scheme ($ms ms)" ||
  bad "ipp: the silent port cost two 3 s limits, one per scheme" "$ms ms, $silent_tries tries on 631" "$err"
run ipp-stopped-text "$BIN" printer ping --ip $S --method ipp
[[ $rc == 0 && $out == *$'\n    Make/Model: Acme Jammed 40\n    IPP URLs: http://'$S$':80/ipp/print\n    Printer State: stopped: media-jam-error, toner-empty-error\n    Accepting Jobs: no\n'* ]] &&
  ok "ipp: a stopped printer in text" || bad "ipp: a stopped printer in text" "rc=$rc" "$out"

# 9100 and SNMP fail at the deadline, which fails the command; IPP, a FAILED result of its own
# (each port's connect timed out, or the deadline came), is no error of the command. (The end at
# 10 s is what the texts show; the time bound only rules out going on through the URIs after it,
# as for the silent port: a sanitizer build on a busy machine ended at 12.0 s.)
took blackhole
if [[ $rc == 1 && -z $out && $ms -ge 9900 && $ms -le 15000 ]] &&
   grep -q '^Error: some ping checks failed: ' <<<"$err" &&
   grep -qxE '(Error: some ping checks failed: )?9100: dial tcp 127.0.0.66:9100: context deadline exceeded' <<<"$err" &&
   grep -qxE '(Error: some ping checks failed: )?snmp: the device did not answer SNMP with community "public": context deadline exceeded' <<<"$err" &&
   ! grep -qE '^(Error: some ping checks failed: )?ipp: ' <<<"$err"; then
  ok "black hole: 9100 and SNMP end at the 10 s deadline, IPP is no error ($ms ms)"
else
  bad "black hole: 9100 and SNMP end at the 10 s deadline, IPP is no error" "rc=$rc ms=$ms" "stdout: $out" "$err"
fi
echo "measured: printer ping --method all against a black-holed address: $ms ms"

took snmp-community
[[ $rc == 1 && -z $out && "$err" == "Error: the device did not answer SNMP with the community given: "* &&
   "$err" != *s3cret-site* ]] && ok "--community: an unknown one times out, unnamed in the error" ||
  bad "--community: an unknown one times out, unnamed in the error" "rc=$rc" "$err"
run snmp-public "$BIN" --format json printer ping --ip $P --method snmp --community public
json_check "--community public: the default, named in the URI" \
  "list(v[0]['printers']) == ['snmp://$P:161?version=2c&community=public']"

# Slow refusals: each IPP port costs one refused connect of about a second, so 9100 and SNMP are
# reported beside an IPP failure well within the deadline.
took slow-refusals
ipp_error="Error:      get-printer-attributes:[https://$R:631/ipp/print] failed: connect to $R:631: Connection refused (elapsed "
if [[ $rc == 0 && "$out"$'\n' == *"${BLOCK_9100//$P/$R}"* && "$out"$'\n' == *"${SNMP_BLOCK//$P/$R}"* &&
      "$out" == *"Method:     IPP"$'\n'"Status:     FAILED"$'\n'"$ipp_error"* ]]; then
  ok "slow refusals: 9100 and SNMP shown beside the IPP failure ($ms ms)"
else
  bad "slow refusals: 9100 and SNMP shown beside the IPP failure" "rc=$rc ms=$ms" "stdout: $out" "$err"
fi
took slow-refusals-json
json_check "slow refusals: JSON has all three, IPP FAILED with each port's refusal, the other candidates skipped" \
  "sorted((r['method'], r['status']) for r in v) == [('9100', 'SUCCESS'), ('IPP', 'FAILED'), ('SNMP', 'SUCCESS')] and [p.split('] failed: ')[1].split(' (')[0] for p in [r for r in v if r['method'] == 'IPP'][0]['error'].split('; ')] == ['connect to $R:%d: Connection refused' % port for port in [631] * 12 + [443] * 6 + [80] * 6] and [r for r in v if r['method'] == 'IPP'][0]['error'].count('(skipped after [') == 21"
refused_tries=$(grep -c "attempting to get IPP printer attributes using printer uri: https\?://$R:[0-9]*/.*, failed: connect to $R:[0-9]*: Connection refused" <<<"$err")
# Three tries show one per port; the time shows that the refusals came late (three first SYNs
# dropped cost a second each at the least).
(( refused_tries == 3 && ms >= 2500 )) &&
  ok "slow refusals: one try per port, each refused late ($ms ms)" ||
  bad "slow refusals: one try per port, each refused late" "$ms ms, $refused_tries tries" "$err"
nft delete table inet slowrefuse

# ---- bad --ip values

run ip-empty "$BIN" printer ping --ip "" --method all
[[ $rc == 1 && -z $out && "$err" == "Error: some ping checks failed: "* && "$err" == *"9100: dial tcp :9100: missing address"* &&
   "$err" == *"snmp: invalid IP address: "$'\n'* ]] && ok "--ip empty: no connection to this machine" || bad "--ip empty" "$out" "$err"
run ip-empty-ipp "$BIN" --format json printer ping --ip "" --method ipp
json_check "--ip empty: every candidate URI is invalid" \
  "v[0]['status'] == 'FAILED' and v[0]['ipAddress'] == '' and v[0]['error'].count('invalid printerURI') == 24"
before=$(wc -l <"$T/snmpsim-p.log")
run ip-name "$BIN" printer ping --ip printer.test --method snmp
refused "--ip host name: snmp refuses it" "invalid IP address: printer.test"
# The agent's log is what shows that nothing was sent; the time only that no SNMP time-out (10 s)
# was waited for. (A sanitizer build takes over a second just to start on a busy 2-core machine.)
grew=$(( $(wc -l <"$T/snmpsim-p.log") - before ))
(( ms < 5000 && grew == 0 )) && ok "--ip host name: nothing sent ($ms ms)" ||
  bad "--ip host name: nothing sent" "$ms ms, agent log grew by $grew lines"
run ip-garbage "$BIN" printer ping --ip '%%;rm -rf / [x]' --method all
[[ $rc == 1 && -z $out && "$err" == "Error: some ping checks failed: "* && "$err" == *"snmp: invalid IP address: %%;rm -rf / [x]"* &&
   "$err" == *"9100: dial tcp"* ]] && ok "--ip garbage: a clear error, no crash" || bad "--ip garbage" "rc=$rc" "$err"
run ip-bracketed "$BIN" printer ping --ip "[::1]" --method 9100
[[ $rc == 1 && "$err" == "Error: dial tcp: address [[::1]]:9100: unexpected ']' in address"$'\n'* ]] &&
  ok "--ip in brackets: refused by the dialer" || bad "--ip in brackets" "rc=$rc" "$err"

# ---- bad --method values: the first bad piece ends the command, nothing is printed

for m in IPP "" " " ALL "ipp,,9100" "9100, Snmp" "ipp;9100" "ipp,all,nothing"; do
  run method "$BIN" printer ping --ip $P --method "$m"
  case $m in
    IPP|ALL) piece=$m ;;
    "9100, Snmp") piece=Snmp ;;
    "ipp;9100") piece="ipp;9100" ;;
    "ipp,all,nothing") piece=nothing ;;
    *) piece="" ;;
  esac
  refused "--method '$m'" "unsupported method: $piece"
done
run method-flag "$BIN" printer ping --ip $P --method
[[ $rc == 1 && "$err" == "Error: "* ]] && ok "--method without a value" || bad "--method without a value" "$err"

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
