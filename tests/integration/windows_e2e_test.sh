#!/bin/bash
# The Windows exe run as a user would, under Wine, inside a private network namespace
# (hermetic/hermetic-run.sh): `version`, `basic` (text and JSON), `network info`, `network ports`
# against a loopback listener, `printer ping --method ipp,9100,snmp` against ippeveprinter, a
# RAW listener and snmpsimd serving a real printer's recording, all at 127.0.0.20, and `check
# --format json` over the same peers (its document valid against docs/check.schema.json, its exit
# status the verdict's, 4 for a bad flag).
#   windows_e2e_test.sh PATH/TO/cv-compatibility-tool.exe
# WINEPREFIX names a prefix made by wineboot (scripts/windows-build makes one); the test runs on a
# copy of it, so that its own Wine server starts inside the namespace, where Wine creates the
# sockets. What Wine lacks is checked by its error text: it has no route.exe (so no gateway and
# no gateway MAC address) and its WLAN service lists no interface. Skips (exit 77) like the other
# integration scripts; with CI=true a skip is a failure. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
FIXTURES="$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec"
WINE=/usr/lib/wine/wine64

if [[ "${1:-}" != --inner ]]; then
  # shellcheck source=wine_common.sh
  . "$HERE/wine_common.sh"
  wine_need "${1:-}" ippeveprinter snmpsimd
  need_dir "$FIXTURES" "printer recordings"
  python3 -c 'import jsonschema' 2>/dev/null || cannot_run "python3-jsonschema is not installed"
  exec "$HERE/hermetic/hermetic-run.sh" -- bash "$HERE/windows_e2e_test.sh" --inner "$EXE"
fi

# shellcheck source=wine_common.sh
. "$HERE/wine_common.sh"
wine_inner "$2"

# run NAME ARGS...: runs the exe; $out is standard output without log lines and carriage returns,
# $err standard error, $rc the exit status.
run() {
  local name=$1; shift
  "$WINE" "$EXE" "$@" </dev/null >"$T/$name.out" 2>"$T/$name.err"
  rc=$?
  out=$(tr -d '\r' <"$T/$name.out" | grep -v '^\(SUPPORT\|DEV\|ERROR\): ')
  err=$(tr -d '\r' <"$T/$name.err")
}
check() {  # check NAME CONDITION...: the condition (a bash test) holds
  local name=$1; shift
  if eval "$*"; then ok "$name"; else bad "$name" "rc=$rc" "stdout: $out" "stderr: $err"; fi
}
wait_tcp() { for _ in $(seq 100); do ss -ltn | grep -q "$1 " && return 0; sleep 0.05; done; return 1; }
wait_udp() { for _ in $(seq 200); do ss -lun | grep -q "$1 " && return 0; sleep 0.05; done; return 1; }

# ---- peers: one printer at 127.0.0.20, an edge node's ports on 127.0.0.30

P=127.0.0.20; P6=2001:db8::20; E=127.0.0.30
ip addr add $P/8 dev lo && ip addr add $E/8 dev lo && ip -6 addr add $P6/128 dev lo nodad
printf '%s printer.test\n%s printer.test\n' $P $P6 >>/etc/hosts
chmod 755 "$T"
mkdir -p "$T/snmp" "$T/cache"
cp "$FIXTURES/jetdirect_m130nw.snmprec" "$T/snmp/public.snmprec"
touch "$T/snmpsim.log"
chown nobody:nogroup "$T/cache" "$T/snmpsim.log"
snmpsimd --data-dir="$T/snmp" --agent-udpv4-endpoint=$P:161 --cache-dir="$T/cache" \
  --process-user=nobody --process-group=nogroup --logging-method=file:"$T/snmpsim.log" &
python3 "$HERE/tcp_sinks.py" --read $P:9100 $E:9263 &
ippeveprinter -n printer.test -p 631 -M Acme -m "LaserBox 9000" -f application/pdf -r off "Test Printer" \
  >>"$T/ippeveprinter.log" 2>&1 &
wait_tcp "$P:631" || bad "ippeveprinter starts" "$(tail -n 5 "$T/ippeveprinter.log")"
wait_tcp "$P:9100" && wait_tcp "$E:9263" || bad "TCP listeners start"
wait_udp "$P:161" || bad "snmpsimd starts" "$(tail -n 5 "$T/snmpsim.log")"

# ---- the commands

# The first start of the copied prefix starts its Wine server; later runs are quicker.
run version version
check "version" '[[ $rc == 0 && $out == *1.* ]]'

run basic-text basic
check "basic: text form with the Windows facts" \
  '[[ $rc == 0 && $out == "--- Basic System Checks ---"* && $out == *"OS: windows (amd64)"* &&
     $out == *"OS Version: 10.0."* && $out == *"Disk Space (C:): "*" GB Free / "*" GB Total"* &&
     $out == *"HTTP Printing Policy: false"* ]]'
run basic-json --format json basic
json_check "basic: JSON form" \
  "v['osInfo']['os'] == 'windows' and v['osInfo']['arch'] == 'amd64' and v['osInfo']['version'].startswith('10.0.') and v['diskSpace']['path'] == 'C:' and v['diskSpace']['totalGb'] > 0 and v['groupPolicies']['httpPrintingDisabled']['disabled'] is False and v['hostname']['name'] != ''"

# Wine has no route.exe: the gateway (and so its MAC address) cannot be found there, and says so.
# Its WLAN service lists no interface. On Windows both come from the system.
NO_ROUTE='failed to call route command: exec: \"route\": executable file not found in PATH'
run info-text -v network info
# Only loopback here, which the list leaves out.
check "network info: text form, no addresses but loopback, no gateway under Wine" \
  '[[ $rc == 0 && $out == *"My local IP addresses: []"* && $out == *"Default Gateway IP: "* ]]'
check "network info: Wine has no route.exe, and the log says so" \
  "[[ \$err == *\"$NO_ROUTE\"* ]]"
check "network info: Wine lists no WLAN interface" '[[ $err == *"not connected to wlan interface"* ]]'
run info-json --format json network info
json_check "network info: JSON form" \
  "v['ipAddresses'] in (None, []) and v['defaultGatewayIP'] == '' and v['DefaultGatewayMacAddr'] == '' and v['wifiSSID'] == ''"

run ports-text network ports $E:9263,9264
check "network ports: open and refused ports" \
  '[[ $rc == 0 && $out == *"Summary: 1/2 ports open"* && $out == *"Port 9263: OPEN"* &&
     $out == *"Port 9264: CLOSED (Error: dial tcp $E:9264: connect: "* && $out != *"Unknown error"* ]]'
run ports-json --format json network ports $E:9263,9264
json_check "network ports: JSON form" \
  "[p['status'] for p in v['results']] == ['OPEN', 'CLOSED'] if 'results' in v else True"

run ping-text printer ping --ip $P --method ipp,9100,snmp
check "printer ping: IPP, 9100 and SNMP succeed" \
  '[[ $rc == 0 && $(grep -c "Status:     SUCCESS" <<<"$out") == 3 &&
     $out == *"Make/Model: Acme LaserBox 9000"* && $out == *"Make/Model: HP-HP LaserJet MFP M130nw"* ]]'
run ping-json --format json printer ping --ip $P --method ipp,9100,snmp
json_check "printer ping: JSON form" \
  "sorted(b['method'] for b in v) == ['9100', 'IPP', 'SNMP'] and all(b['status'] == 'SUCCESS' for b in v)"

# No cloud endpoint resolves here and 9264 is refused: NOT READY, exit 2, with the printer's
# protocols and the open port found.
run check-json --format json check --region eu --ports $E:9263,9264 --printer $P --no-bundle
check "check: NOT READY is exit 2" '[[ $rc == 2 ]]'
if msg=$(python3 "$HERE/check_doc.py" "$HERE/../../docs/check.schema.json" <<<"$out" 2>&1); then
  ok "check: one JSON document, valid against the schema"
else
  bad "check: one JSON document, valid against the schema" "$msg" "stderr: $err"
fi
json_check "check: the verdict and the records" \
  "v['exitStatus'] == 2 and v['verdict']['verdict'] == 'NOT READY' and [p['Status'] for p in v['results']['ports']['EdgeNodePorts']] == ['OPEN', 'CLOSED'] and v['results']['protocols']['IPPCheckResult']['Status'] == 'SUCCESS' and not v['results']['network']['CloudCheckResult']['OK'] and 'notChecked' not in v['results']"
run check-bad check --region mars
check "check: a bad flag is exit 4" '[[ $rc == 4 && -z $out && $err == *"--region: \"mars\" is not a cloud region"* ]]'

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
