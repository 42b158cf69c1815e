#!/bin/bash
# End-to-end test of the device information probe in a private network namespace (only
# loopback): snmpsimd serving the real printer recordings of ../shared/fixtures/snmprec on
# 127.0.0.2 and [::1] port 161 (community = recording name), a web server on port 80 of 127.0.0.2
# and ::1 with port 9100 open beside it, and one address per kind of web page: 401, 404, a
# redirect loop, an answer that never ends its headers, a huge body. 127.0.0.8 has three open
# ports, two black-holed ones (nft drop) and the rest closed.
#   deviceinfo_test.sh PATH/TO/deviceinfo_probe
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root, when unshare, ip, python3 or snmpsimd are missing, or when the
# recordings are absent. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/deviceinfo_probe" >&2; exit 2; }
  PROBE="$(readlink -f "$1")"
  FIXTURES="$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip python3 snmpsimd snmpget
  need_dir "$FIXTURES" "printer recordings"
  need_unshare
  exec unshare --net --mount --pid --fork --mount-proc --kill-child \
    bash "$HERE/deviceinfo_test.sh" --inner "$PROBE" "$FIXTURES"
fi

PROBE="$2"
FIXTURES="$3"
pass=0; fail=0; out=""
T="$(mktemp -d /tmp/deviceinfo-test.XXXXXX)"
trap 'rm -rf "$T"' EXIT
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD

ip link set lo up
mount --make-rprivate /
cat >"$T/hosts" <<'HOSTS'
127.0.0.1 localhost
::1 printer6.test
127.0.0.2 printer.test
HOSTS
mount --bind "$T/hosts" /etc/hosts
export MIBS="" MIBDIRS=/nonexistent

# shellcheck source=checks.sh
. "$HERE/checks.sh"
bad() { echo "FAIL $1"; shift; echo "  $*"; fail=$((fail+1)); }
# field NAME: the value of "NAME=" in the last output.
field() { sed -n "s/^$1=//p" <<<"$out" | head -1; }
# expect NAME REGEX PROBE-ARGS...: runs the probe; its output (lines joined by "|") must match.
expect() {
  local name=$1 regex=$2 joined; shift 2
  case_started "$name"
  out=$("$PROBE" "$@" 2>"$T/last.log")
  joined=$(tr '\n' '|' <<<"$out")
  if [[ $joined =~ $regex ]]; then ok "$name"; else bad "$name" "expected /$regex/, got: $joined"; fi
}
# within NAME MIN MAX: the last run's ms figure lies in [MIN, MAX].
within() {
  local ms; ms=$(sed -n 's/^ms=\([0-9]*\).*/\1/p' <<<"$out")
  if [[ -n $ms && $ms -ge $2 && $ms -le $3 ]]; then ok "$1 ($ms ms)"; else bad "$1" "expected ${2}..${3} ms, got: $out"; fi
}
# memory NAME MAX_KB: the last run's peak resident size stays at most MAX_KB.
memory() {
  local kb; kb=$(sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' <<<"$out")
  if [[ -n $kb && $kb -le $2 ]]; then ok "$1 ($kb KiB)"; else bad "$1" "expected at most $2 KiB, got: $out"; fi
}
wait_tcp() {  # wait_tcp HOST PORT
  for _ in $(seq 100); do
    python3 -c 'import socket,sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), 0.2)' \
      "$1" "$2" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on $1:$2"; return 1
}

# --- peers ---
for a in 3 4 5 6 7 8; do ip addr add 127.0.0.$a/8 dev lo 2>/dev/null; done

python3 "$HERE/deviceinfo_web.py" "$T" &

BLACKHOLE=no
if command -v nft >/dev/null && nft add table inet devinfo 2>/dev/null; then
  nft add chain inet devinfo out '{ type filter hook output priority 0; }' &&
    nft add rule inet devinfo out ip daddr 127.0.0.8 tcp dport '{ 5000, 8080 }' drop &&
    BLACKHOLE=yes
fi

chmod 755 "$T"
mkdir -p "$T/simcache" && touch "$T/snmpsim.log" && chown nobody:nogroup "$T/simcache" "$T/snmpsim.log"
snmpsimd --data-dir="$FIXTURES" --agent-udpv4-endpoint=127.0.0.2:161 \
  --agent-udpv6-endpoint='[::1]:161' --cache-dir="$T/simcache" \
  --process-user=nobody --process-group=nogroup --logging-method=file:"$T/snmpsim.log" &
ready=no
for _ in $(seq 150); do
  snmpget -v2c -c xerox -t 0.2 -r 0 127.0.0.2 .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && { ready=yes; break; }
  sleep 0.2
done
[[ $ready == yes ]] || { echo "snmpsimd did not start"; cat "$T/snmpsim.log"; exit 1; }
wait_tcp 127.0.0.8 9100 || exit 1

# The slow page takes the whole overall limit: start it now, look at it at the end.
"$PROBE" web 127.0.0.6 >"$T/slow.out" 2>&1 &
SLOW=$!

# --- the web page ---
expect "web page 200 keeps the URL" '^url=http://127\.0\.0\.2/\|' web 127.0.0.2
# Peak memory of a small page: the yardstick for the huge one (sanitizer builds start larger).
base_kb=$(sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' <<<"$out"); base_kb=${base_kb:-30000}
expect "web page over IPv6 in brackets" '^url=http://\[::1\]/\|' web ::1
expect "web page 401 keeps the URL" '^url=http://127\.0\.0\.3/\|' web 127.0.0.3
expect "web page 404 gives none" '^url=\|' web 127.0.0.4
expect "nothing listening gives none" '^url=\|' web 127.0.0.9
within "a refused connection answers at once" 0 2000
expect "redirect loop gives none" '^url=\|' -v web 127.0.0.5
n=$(cat "$T/redirects" 2>/dev/null)
if [[ $n == 11 ]]; then ok "redirect loop: the first request and 10 redirects followed"
else bad "redirect loop: the first request and 10 redirects followed" "server saw ${n:-no} requests"; fi
if grep -q 'Web Management URL err: stopped after 10 redirects' "$T/last.log"; then ok "redirect loop: logged"
else bad "redirect loop: logged" "$(tail -3 "$T/last.log")"; fi
expect "huge body: the URL from the headers alone" '^url=http://127\.0\.0\.7/\|' web 127.0.0.7
within "huge body: no time spent on the body" 0 3000
memory "huge body: memory stays within 16 MiB of a small page's" $((base_kb + 16384))
for _ in $(seq 50); do [[ -s $T/huge_sent ]] && break; sleep 0.1; done
sent=$(cat "$T/huge_sent" 2>/dev/null)
if [[ -n $sent && $sent -lt 67108864 ]]; then ok "huge body: the server could send only $sent of 8 GiB bytes"
else bad "huge body: the server could send only a little" "sent ${sent:-?} bytes"; fi

# --- ports ---
expect "ports: the open ones in list order" '^open=\[80 631 9100\]\|' ports 127.0.0.8
if [[ $BLACKHOLE == yes ]]; then
  within "ports: two black-holed ports cost one 5 s limit (tried at once)" 4800 7500
else
  echo "note: nft unavailable; black-holed ports not tested"
fi
expect "ports over IPv6" '^open=\[80 631\]\|' ports ::1

# --- the whole probe against every recording ---
# recording|Make|Model|SerialNumber|MacAddress|Firmware|MemoryMb|Duplex|SupportedPDLs, or
# recording|none (no Printer MIB) or recording|error=<message>; the reasons for empty or odd
# fields after "#". No recording has an interpreter table (PDLs []) or a media path table (Duplex
# false, "Unable to determine duplex setting" logged), so those two are not repeated below.
TABLE=$(cat <<'TABLE'
brother_hl5370dw|BROTHER|Brother HL-5370DW series||00:1b:a9:0b:a7:52||32|false|[]  # default definition (no firmware or memory OID: hrMemorySize); no prtGeneralSerialNumber; ifType 7 twice: the first
canonprinter_lbp|CANON|Canon LBP6670|MKRA012345|88:87:17:00:00:00||64|false|[]  # device_def_canon names no firmware or memory object: hrMemorySize
dell-laser_s5830dn|DELL|Dell S5830dn 7XQ1R92 LW62.DN4.P636|7XQ1R92-132-13|00:21:b7:43:f5:81||512|false|[]  # Make matches device_def_xerox, whose check object the agent lacks (noSuchInstance): default, which names no memory object (hrMemorySize); MAC on the second row after the loopback
epson|EPSON|EPSON WF-C5790BA|X3B8022793|9c:ae:d3:aa:d6:c5||1024|false|[]  # no Epson definition in the probe catalogue: default (hrMemorySize)
fujifilmprinter_c7580|FUJIFILM|FUJIFILM Apeos C7580|TC101642170085|1c:7d:22:65:c8:50||4096|false|[]  # device_def_fujifilm's model name is prtGeneralPrinterName, which the recording lacks, as it lacks hrDeviceDescr: the model part of sysDescr
jetdirect_m130nw|HP|HP LaserJet MFP M130nw|VNCRC48198|14:cb:19:95:2e:a0|20201023|256|false|[]  # device_def_hpm277 (verified); firmware bytes 01 15 and "20201023", the two control bytes removed; three Ethernet rows: the first
konica_c250i|KONICA_MINOLTA|KONICA MINOLTA bizhub C250i|AA2M021115700|00:20:6b:4a:f3:25||8192|false|[]  # no firmware OID in device_def_konica
kyocera|none  # no Printer MIB
lexmarkprinter|none  # no Printer MIB
okilan_9450g|OKI|||00:25:36:d1:a6:5e||1280|false|[]  # device_def_toshiba (OKI): no model (no hrDeviceDescr, no printer name), no serial object, no firmware object
ricoh_mpc3002|RICOH|RICOH Aficio MP C3002|W492KB03439|00:26:73:54:e2:6a|2.20|1536|false|[]  # ifType 6, 24, 1: only the first is Ethernet
samsungprinter_m4080fx|SAMSUNG|Samsung M408x Series||84:25:19:1d:eb:52||0|false|[]  # no prtGeneralSerialNumber, no hrMemorySize, no firmware OID
sharp|SHARP|SHARP MX-3570N|6509415X00|24:31:84:c8:46:6a||4096|false|[]  # device_def_sharp names no firmware or memory object: hrMemorySize
utax|error=Could not find make in 'TA_UTAX Printing System P-4532DN '  # no word of the make table stands in its texts
xerox|XEROX|||||0|false|[]  # the xerox check fails as for dell: default; no hrDeviceDescr, printer name, serial, ifTable or hrMemorySize in the recording
TABLE
)

while IFS= read -r row; do
  [[ -z $row ]] && continue
  fields=${row%%#*}; fields=${fields%"${fields##*[![:space:]]}"}
  IFS='|' read -r rec make model serial mac fw mem duplex pdls <<<"$fields"
  out=$("$PROBE" probe 127.0.0.2 --community "$rec" 2>"$T/$rec.log")
  if [[ $make == none || $make == error=* ]]; then
    got=$(head -1 <<<"$out")
    if [[ $got == "$make"* ]]; then ok "recording $rec: $make"; else bad "recording $rec: $make" "got: $out"; fi
    continue
  fi
  got="$(field Make)|$(field Model)|$(field SerialNumber)|$(field MacAddress)|$(field Firmware)|$(field MemoryMb)|$(field Duplex)|$(field SupportedPDLs)"
  want="$make|$model|$serial|$mac|$fw|$mem|$duplex|$pdls"
  if [[ $got == "$want" ]]; then ok "recording $rec"; else bad "recording $rec" "want $want"$'\n'"   got $got"; fi
  # The same device from outside: address, name from /etc/hosts, web page and ports.
  outside="$(field IPAddress)|$(field Hostname)|$(field WebManagementURL)|$(field CommonPortsOpen)"
  if [[ $outside == "127.0.0.2|printer.test|http://127.0.0.2/|[80 9100]" ]]; then ok "recording $rec: outside view"
  else bad "recording $rec: outside view" "got $outside"; fi
done <<<"$TABLE"

expect "host name: resolved, canonical address, name from the hosts file" \
  '^IPAddress=127\.0\.0\.2\|Hostname=printer\.test\|Make=SHARP\|' probe printer.test --community sharp
expect "IPv6 address: brackets for the web page, ports over IPv6" \
  'IPAddress=::1\|Hostname=printer6\.test\|.*WebManagementURL=http://\[::1\]/\|CommonPortsOpen=\[80 631\]\|' \
  probe ::1 --community ricoh_mpc3002
expect "a name that does not resolve fails at the connection" '^error=' probe nosuch.test --community xerox

# --- the slow page, started at the beginning ---
wait "$SLOW"
out=$(cat "$T/slow.out")
if [[ $out =~ ^url=$'\n' ]]; then ok "slow page gives none"; else bad "slow page gives none" "$out"; fi
within "slow page: bounded by the 30 s overall limit" 29000 36000

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
