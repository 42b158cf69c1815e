#!/bin/bash
# Device matching end to end: snmpsimd serves the real printer recordings of
# ../shared/fixtures/snmprec (community = file base name) on 127.0.0.2:161 inside a private
# network namespace (only loopback); for each recording devicedef_probe opens a real connection,
# chooses a definition of the probe and of the collector catalogue and evaluates the collector
# definition's TotalOutput.Total. The table below is the expected outcome per recording.
#   devicedef_test.sh PATH/TO/devicedef_probe
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root, when unshare, ip, snmpsimd or snmpget are missing, or when the
# recordings are absent. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
FIXTURES="$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/devicedef_probe" >&2; exit 2; }
  PROBE="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip snmpsimd snmpget
  need_dir "$FIXTURES" "printer recordings"
  need_unshare
  exec unshare --net --mount --pid --fork --mount-proc --kill-child \
    bash "$HERE/devicedef_test.sh" --inner "$PROBE"
fi

PROBE="$2"
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"
T="$(mktemp -d /tmp/devicedef-test.XXXXXX)"
trap 'rm -rf "$T"' EXIT
ip link set lo up

# recording | probe catalogue | collector catalogue | TotalOutput.Total | why
# snmpsimd answers every absent object with noSuchInstance, not noSuchObject; the checks treat
# both as "the device has no such object".
# A total of "error" means the expression fails because the device does not publish its
# objects; "-" means no definition.
EXPECTED='
brother_hl5370dw|device_def_default|device_def_default|7792|no Brother definition; prtMarkerLifeCount.1.1
canonprinter_lbp|device_def_canon|device_def_canon|error|sysDescr has Canon; no Canon counter table recorded
dell-laser_s5830dn|device_def_default|device_def_default|error|Dell matches the Xerox make but the device (Lexmark-built) lacks the Xerox object; the default, whose prtMarkerLifeCount is not recorded either
epson|device_def_default|device_def_epson|error|EPSON only in the collector catalogue; no prtMarkerLifeCount recorded
fujifilmprinter_c7580|device_def_fujifilm|device_def_default|error|FUJIFILM, no rebadged model object (not 37); collector has no FUJIFILM-only definition
jetdirect_m130nw|device_def_hpm277|device_def_hpm277|15232|sysDescr has HP, M277 object answers; equals prtMarkerLifeCount.1.1
konica_c250i|device_def_konica|device_def_konica|error|KONICA MINOLTA; the all-output total object is not recorded
kyocera|none|none|-|no Printer MIB -> none
lexmarkprinter|none|none|-|no Printer MIB -> none
okilan_9450g|device_def_toshiba|device_def_toshiba|error|OKI goes with Toshiba; no Toshiba counters recorded
ricoh_mpc3002|device_def_ricoh|device_def_ricoh|error|RICOH; no engine counter table recorded
samsungprinter_m4080fx|device_def_samsung|device_def_samsung|error|Samsung; no usage counter table recorded
sharp|device_def_sharp|device_def_sharp|121104|SHARP; B&W 91164 + full colour 29940 = prtMarkerLifeCount.1.1
utax|device_def_default|device_def_default|427|Kyocera-built UTAX whose texts do not say Kyocera; prtMarkerLifeCount.1.1
xerox|device_def_default|device_def_default|error|Xerox make, but the recording lacks the Xerox counter table the check asks for; the default, whose prtMarkerLifeCount is not recorded either
'

chmod 755 "$T"
mkdir -p "$T/simcache" && touch "$T/snmpsim.log" && chown nobody:nogroup "$T/simcache" "$T/snmpsim.log"
snmpsimd --data-dir="$FIXTURES" --agent-udpv4-endpoint=127.0.0.2:161 --cache-dir="$T/simcache" \
  --process-user=nobody --process-group=nogroup --logging-method=file:"$T/snmpsim.log" &
for _ in $(seq 1 100); do
  snmpget -v2c -c sharp -t 0.2 -r 0 127.0.0.2 .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && break
  sleep 0.2
done

listed=0
while IFS='|' read -r rec probe collector total why; do
  [[ -z $rec ]] && continue
  listed=$((listed+1))
  if [[ $total == error ]]; then want_total='error\(.*\)'; else want_total="$total"; fi
  want="^probe=$probe collector=$collector total=$want_total\$"
  case_started "$rec"
  out=$("$PROBE" --community "$rec" --timeout 2000 127.0.0.2 2>&1)
  if [[ $out =~ $want ]]; then
    echo "PASS $rec: $why"; pass=$((pass+1))
  else
    echo "FAIL $rec: $why"; echo "  expected /$want/, got: $out"; fail=$((fail+1))
  fi
done <<<"$EXPECTED"

count=$(ls "$FIXTURES"/*.snmprec | wc -l)
if [[ $count == "$listed" ]]; then
  echo "PASS every recording has a row"; pass=$((pass+1))
else
  echo "FAIL $count recordings, $listed rows"; fail=$((fail+1))
fi

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
