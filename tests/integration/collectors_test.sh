#!/bin/bash
# The SNMP collectors end to end in a private network namespace (only loopback):
# - snmpsimd on 127.0.0.2 serves every printer recording of ../shared/fixtures/snmprec and our
#   own of tests/fixtures/snmprec (community = file base name); for each one the status, toner
#   and counter checks are compared with the values in the recording itself;
# - `printer snmp` of the built binary against a recording served as "public";
# - a second snmpsimd on 127.0.0.5 that stops and starts again, under a status collector that
#   samples back to back (five silent failures, then "unreachable", then the reading again);
# - a bad agent on 127.0.0.4 that answers with wrong types, huge values, 10,000 supplies rows
#   and a walk that starts over;
# - 1,000 rounds of the three checks in one process (threads back to their number, memory flat).
#   collectors_test.sh PATH/TO/collector_probe PATH/TO/cv-compatibility-tool
# Cannot run (skipped here, a failure in CI) when not root or when unshare, ip, snmpsimd, snmpget
# or python3 are missing, or without the recordings. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SHARED="$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec"
OWN="$(cd "$HERE/../fixtures/snmprec" && pwd)"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 2 && -x "$1" && -x "$2" ]] || {
    echo "usage: $0 PATH/TO/collector_probe PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip snmpsimd snmpget python3
  need_unshare
  need_dir "$SHARED" "printer recordings"
  exec unshare --net --mount --pid --fork --mount-proc --kill-child \
    bash "$HERE/collectors_test.sh" --inner "$(readlink -f "$1")" "$(readlink -f "$2")"
fi

PROBE="$2"; BIN="$3"
pass=0; fail=0; out=""; err=""
source "$HERE/checks.sh"
T="$(mktemp -d /tmp/collectors-test.XXXXXX)"
trap 'rm -rf "$T"' EXIT
ip link set lo up
chmod 755 "$T"
mkdir -p "$T/data" "$T/public" "$T/flaky" "$T/cache" "$T/out"
cp "$SHARED"/*.snmprec "$OWN"/*.snmprec "$T/data/"
cp "$SHARED/sharp.snmprec" "$T/public/public.snmprec"
cp "$OWN/samsung_scx6x45.snmprec" "$T/flaky/flaky.snmprec"
touch "$T/sim.log" && chown nobody:nogroup "$T/cache" "$T/sim.log"

simd() {  # simd DATA-DIR ADDRESS
  snmpsimd --data-dir="$1" --agent-udpv4-endpoint="$2:161" --cache-dir="$T/cache" \
    --process-user=nobody --process-group=nogroup --logging-method=file:"$T/sim.log" &
}
wait_agent() {  # wait_agent ADDRESS COMMUNITY
  for _ in $(seq 1 150); do
    snmpget -v2c -c "$2" -t 0.2 -r 0 "$1" .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
simd "$T/data" 127.0.0.2
simd "$T/public" 127.0.0.3
simd "$T/flaky" 127.0.0.5
FLAKY=$!
# The soak has an agent of its own, so that it runs beside the other cases from the start.
mkdir -p "$T/soak" && cp "$OWN/samsung_scx6x45.snmprec" "$T/soak/"
simd "$T/soak" 127.0.0.6

# The bad agent: SNMPv2c Get and GetNext over a table chosen by the community.
python3 "$HERE/hostile_agent.py" collectors "$T/bad-requests.log" &

wait_agent 127.0.0.2 sharp || echo "snmpsimd on 127.0.0.2 did not start"
wait_agent 127.0.0.3 public || echo "snmpsimd on 127.0.0.3 did not start"
wait_agent 127.0.0.5 flaky || echo "snmpsimd on 127.0.0.5 did not start"
wait_agent 127.0.0.6 samsung_scx6x45 || echo "snmpsimd on 127.0.0.6 did not start"

echo "# soak: 1,000 rounds of the three checks in one process, started now, judged at the end (${SECONDS}s)"
case_started "soak: 1,000 rounds of the three checks in one process"
"$PROBE" --community samsung_scx6x45 --timeout 2000 soak 127.0.0.6 1000 >"$T/soak.out" 2>"$T/soak.err" &
SOAK=$!

echo "# every recording: the three checks against the recording's own values (${SECONDS}s)"
case_started "every recording: the three checks against the recording's own values"
# (the recordings at once, each its three checks in turn)
pids=()
for f in "$T/data"/*.snmprec; do
  rec=$(basename "$f" .snmprec)
  for check in status toner counters; do
    "$PROBE" --community "$rec" --timeout 2000 --deadline 8000 "$check" 127.0.0.2 \
      >"$T/out/$rec.$check" 2>/dev/null
  done &
  pids+=($!)
done
wait "${pids[@]}"

# recording | counter definition | totalOutput.total ("-": no definition, the check fails;
# "none": the device sent no counter at all, every sample fails until the deadline)
COUNTERS='
brother_hl5370dw|device_def_default|7792
canonprinter_lbp|device_def_canon|none
dell-laser_s5830dn|device_def_default|none
epson|device_def_epson|none
fujifilmprinter_c7580|device_def_default|none
jetdirect_m130nw|device_def_hpm277|15232
konica_c250i|device_def_konica|33810
kyocera|-|-
lexmarkprinter|-|-
okilan_9450g|device_def_toshiba|none
ricoh_mpc3002|device_def_ricoh|271871
samsungprinter_m4080fx|device_def_samsung|22934
sharp|device_def_sharp|121104
utax|device_def_default|427
xerox|device_def_default|none
samsung_scx6x45|device_def_samsung|5120
colorant_short_level|device_def_default|98765
hp_private|device_def_hp|none
supplies_no_type|device_def_default|4242
counters_two_markers|device_def_konica|601837
'
python3 "$HERE/collectors_recordings.py" "$T/data" "$T/out" "$COUNTERS" && ok "every recording" || bad "every recording" "see above"

# Our own recordings: what the real ones lack.
out=$(cat "$T/out/samsung_scx6x45.status")
json_check "Samsung SCX-6x45: swapped error-state octets, hrPrinterStatus" \
  'v["MibData"] == {"deviceStatus": "warning", "printerStatus": "printing", "printerErrorState": ["lowPaper"]}'
out=$(cat "$T/out/colorant_short_level.toner")
json_check "colorant table by colorant index, short level column" \
  '[(s["colorant"], s["level"]) for s in v["Supplies"]] == [("black", 80), ("cyan", 60), ("magenta", 40), ("yellow", 20), ("other", -4)]'
out=$(cat "$T/out/hp_private.toner")
json_check "HP private objects: pages remaining, serial, manufacturer, install date" \
  'v["Supplies"][0]["pagesRemaining"] == 1850 and v["Supplies"][0]["serial"] == "CN0000AB12" and v["Supplies"][0]["manufacturer"] == "HP Inc." and v["Supplies"][0]["installTime"] == "2021-07-15T00:00:00Z" and v["Supplies"][0]["partNo"] == "CF226A" and v["Supplies"][1]["pagesRemaining"] == -4 and v["Supplies"][1]["installTime"] == "0001-01-01T00:00:00Z" and "manufacturer" not in v["Supplies"][1]'
out=$(cat "$T/out/hp_private.status")
json_check "HP status: down, printer status as two octets, offline" \
  'v["MibData"] == {"deviceStatus": "down", "printerStatus": "warmup", "printerErrorState": ["offline"]}'

echo "# the command (${SECONDS}s)"
case_started "the command"
for check in --status --toner-levels --hw-counters; do
  out=$("$BIN" printer snmp --ip 127.0.0.3 $check --format json 2>"$T/err"); rc=$?; err=$(cat "$T/err")
  [[ $rc == 0 ]] || bad "printer snmp $check exit status" "rc=$rc" "$err"
  case $check in
    --status) json_check "printer snmp --status (json)" 'list(v) == ["PrinterID", "MibData"] and v["MibData"]["printerErrorState"] == ["lowToner"]' ;;
    --toner-levels) json_check "printer snmp --toner-levels (json)" 'list(v) == ["PrinterID", "Supplies"] and len(v["Supplies"]) == 14 and v["Supplies"][3]["description"] == "Black Toner"' ;;
    --hw-counters) json_check "printer snmp --hw-counters (json)" 'v["PrinterID"] == "127.0.0.3" and v["Counters"]["totalOutput"]["total"] == 121104' ;;
  esac
done
out=$("$BIN" printer snmp --ip 127.0.0.3 --status --hw-counters 2>&1)
if [[ $out == "Printer IP: 127.0.0.3"$'\n'"snmpcollector.PrinterStatus{"* && $out == *'DeviceStatus:      "warning",'* ]]; then
  ok "printer snmp text: the address line and the dump; only the status check runs"
else
  bad "printer snmp text" "$out"
fi
# After the reading the one-shot check ends its collector in the middle of the next sample: that
# cut walk is no reading, and posts no event (it used to post one of all zeros).
posted=()
for _ in 1 2 3 4 5; do
  "$BIN" printer snmp --ip 127.0.0.3 --hw-counters --format json >/dev/null 2>"$T/err"
  posted+=("$(grep -c 'Posting snmp counters event' "$T/err")")
done
[[ ${posted[*]} == "1 1 1 1 1" ]] && ok "printer snmp --hw-counters: one event per check" ||
  bad "printer snmp --hw-counters: one event per check" "events posted per run: ${posted[*]}" "$(cat "$T/err")"
out=$("$BIN" printer snmp --ip 127.0.0.2 --community sharp --hw-counters --format json 2>"$T/err")
json_check "printer snmp --community: the agent's recording of that community" \
  'v["PrinterID"] == "127.0.0.2" and v["Counters"]["totalOutput"]["total"] == 121104'
# Counter objects of the definition that the device does not publish: the total is the sum of
# the markers' life counts, and a count that could not be read is null (n/a in text), never 0.
out=$(cat "$T/out/counters_two_markers.counters")
json_check "absent counter objects: the markers' life counts for the total, null for the rest" \
  'v["Counters"]["totalOutput"] == {"total": 601837, "grayscale": None, "large": None, "jobs": 0, "vendor": []} and v["Counters"]["print"]["total"] is None and v["Counters"]["print"]["sheets"] == 0 and v["Counters"]["copy"]["vendor"] == [] and v["Counters"]["scan"]["total"] is None'
out=$("$BIN" printer snmp --ip 127.0.0.2 --community counters_two_markers --hw-counters 2>"$T/err")
if [[ $out == *$'\n'"            Total:     601837,"$'\n'* && $out == *$'\n'"            Total:     n/a,"$'\n'* ]]; then
  ok "absent counter objects in text: n/a"
else
  bad "absent counter objects in text: n/a" "$out" "$(cat "$T/err")"
fi
out=$("$BIN" printer snmp --ip 127.0.0.3 --format json 2>"$T/err"); rc=$?
if [[ $rc == 1 && -z $out ]] && grep -q '^Error: no check flag selected$' "$T/err"; then
  ok "printer snmp without a check switch"
else
  bad "printer snmp without a check switch" "rc=$rc out=$out" "$(cat "$T/err")"
fi
# A printer that does not answer: an interrupt ends the command at once, in the connection phase.
"$BIN" printer snmp --ip 127.0.0.9 --toner-levels >"$T/int.out" 2>&1 &
victim=$!
sleep 1
start=$(date +%s%N)
kill -INT $victim
wait $victim; rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
if [[ $rc == 1 && $ms -lt 1500 ]]; then ok "Ctrl+C while connecting ends printer snmp (${ms} ms)"; else bad "Ctrl+C while connecting" "rc=$rc ms=$ms" "$(cat "$T/int.out")"; fi

echo "# an agent that stops answering, and answers again (${SECONDS}s)"
case_started "an agent that stops answering, and answers again"
"$PROBE" --community flaky --timeout 100 watch 127.0.0.5 100000 >"$T/watch" 2>/dev/null &
watcher=$!
for _ in $(seq 1 50); do [[ -s $T/watch ]] && break; sleep 0.1; done
kill $FLAKY; wait $FLAKY 2>/dev/null
for _ in $(seq 1 300); do grep -q '^unreachable unreachable \[\]$' "$T/watch" && break; sleep 0.1; done
simd "$T/flaky" 127.0.0.5
wait_agent 127.0.0.5 flaky
for _ in $(seq 1 300); do
  [[ $(sed -n '/^unreachable/,$p' "$T/watch" | grep -c '^warning printing \[lowPaper\]$') -gt 0 ]] && break
  sleep 0.1
done
kill $watcher 2>/dev/null; wait $watcher 2>/dev/null
real='warning printing [lowPaper]'
python3 "$HERE/line_runs.py" "$T/watch" "$real" 'unreachable unreachable []' "$real" &&
  ok "stopped agent: readings, then unreachable, then readings" || bad "stopped agent" "$(uniq -c "$T/watch" | head)"

echo "# bad input (${SECONDS}s)"
case_started "bad input"
# (the four kinds at once, each its three checks in turn)
pids=()
for c in wrongtypes odd bigtable loop; do
  for check in status toner counters; do
    deadline=4000; [[ $c == bigtable ]] && deadline=60000
    timeout 90 "$PROBE" --community $c --timeout 2000 --deadline $deadline $check 127.0.0.4 \
      >"$T/out/bad.$c.$check" 2>&1
    echo "exit=$?" >>"$T/out/bad.$c.$check"
  done &
  pids+=($!)
done
wait "${pids[@]}"
expect_bad() {  # expect_bad NAME FILE REGEX
  if grep -Eq -- "$3" "$T/out/$2" && grep -q '^exit=0$' "$T/out/$2"; then ok "$1"; else bad "$1" "$(head -c 1500 "$T/out/$2")"; fi
}
expect_bad "wrong types: status fall-backs" bad.wrongtypes.status \
  '"deviceStatus":"unknown","printerStatus":"unknown","printerErrorState":\["inputTrayEmpty","lowPaper","noToner"\]'
expect_bad "wrong types: toner samples fail until the deadline, which names their cause" bad.wrongtypes.toner \
  '^error\(invalid supply type: not a decimal integer: "toner": context deadline exceeded\)$'
expect_bad "wrong types: values of the wrong type are no counts" bad.wrongtypes.counters \
  '^error\(no page counter: the device sent none of the counter objects of device_def_default and no prtMarkerLifeCount: context deadline exceeded\)$'
# A toner check of a printer without a supplies table fails every sample: it waits between them
# (250 ms, doubling up to 2 s) instead of asking again at once, and the deadline names the cause.
case_started "no supplies table: the requests of one failing toner check"
out=$(timeout 30 "$PROBE" --community nosupplies --timeout 2000 --deadline 4000 toner 127.0.0.4 2>"$T/nosupplies.err")
n=$(grep -cx nosupplies "$T/bad-requests.log")
logged=$(grep -c '^ERROR: Failed to check supply: ' "$T/nosupplies.err")
if [[ $out == 'error(no supplies table: unknown column: prtMarkerSuppliesType in table: prtMarkerSuppliesTable: context deadline exceeded)' ]] &&
   ((n > 0 && n <= 150 && logged == 1)); then
  ok "no supplies table: the cause at the deadline, logged once, $n requests in 4 s"
else
  bad "no supplies table: the cause at the deadline, logged once, at most 150 requests in 4 s" \
    "$n requests, $logged failures logged" "$out" "$(head -c 1500 "$T/nosupplies.err")"
fi
echo "measured: a failing toner check with a 4 s deadline sent $n SNMP requests"
expect_bad "odd values: status" bad.odd.status '"deviceStatus":"unknown","printerStatus":"unknown","printerErrorState":\[\]'
expect_bad "odd values: negative capacities, a level that is an OID" bad.odd.toner \
  '"description":"Toner[[]31m 1","capacity":-5,"level":10\},.*"capacity":-5,"level":10\},.*"capacity":-5,"level":-4\}\]'
expect_bad "odd values: a negative count is 0" bad.odd.counters '"totalOutput":\{"total":0,'
expect_bad "10,000 supplies rows" bad.bigtable.toner '"description":"Toner 10000","capacity":100,"level":0\}\]\}$'
expect_bad "a walk that starts over: the rows up to the repeat" bad.loop.toner '"Supplies":\[(\{[^}]*\},){2}\{[^}]*\}\]\}$'
expect_bad "a walk that starts over: status" bad.loop.status '"deviceStatus":"unknown"'

echo "# the soak's result (${SECONDS}s)"
case_started "the soak's result"
wait "$SOAK"
out=$(cat "$T/soak.out")
# AddressSanitizer keeps freed memory in its quarantine and caches, so resident memory is judged
# only in builds without it; the thread count is judged in every build.
judge_rss=1
ldd "$PROBE" 2>/dev/null | grep -q libasan && judge_rss=0
if [[ $out =~ threads=([0-9]+),([0-9]+)\ rss_kb=([0-9]+),([0-9]+)\ errors=0 ]] &&
   [[ ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]] &&
   (( ! judge_rss || BASH_REMATCH[4] <= BASH_REMATCH[3] + 4096 )); then
  ok "soak: $out"
else
  bad "soak" "$out"
fi

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
