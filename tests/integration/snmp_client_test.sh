#!/bin/bash
# End-to-end test of the SNMP client in a private network namespace (only loopback): snmpd as a
# v2c agent on 127.0.0.1 and ::1, a second snmpd that speaks only SNMPv1 on 127.0.0.3, snmpsimd
# serving the real printer recordings of ../shared/fixtures/snmprec on 127.0.0.2 (skipped when
# the folder is absent), a hostile agent on 127.0.0.4, a private /etc/hosts for a host name, and
# nothing on 127.0.0.9. Walks are compared with net-snmp's snmpwalk over the same agents.
#   snmp_client_test.sh PATH/TO/snmp_probe
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root or when unshare, ip, snmpd, snmpwalk or python3 are missing.
# Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/snmp_probe" >&2; exit 2; }
  PROBE="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip snmpd snmpwalk snmpget python3
  need_unshare
  # Here the recording cases may be left out with a note; CI runs them all.
  if [[ ${CI:-} == true ]]; then
    need_tools snmpsimd
    need_dir "$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec" "printer recordings"
  fi
  exec unshare --net --mount --pid --fork --mount-proc --kill-child \
    bash "$HERE/snmp_client_test.sh" --inner "$PROBE"
fi

PROBE="$2"
FIXTURES="$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec"
pass=0; fail=0; out=""
T="$(mktemp -d /tmp/snmp-client-test.XXXXXX)"
trap 'rm -rf "$T"' EXIT

ip link set lo up
mount --make-rprivate /
printf '127.0.0.1 localhost\n::1 localhost\n127.0.0.1 printer.test\n' >"$T/hosts"
mount --bind "$T/hosts" /etc/hosts
export MIBS="" MIBDIRS=/nonexistent SNMP_PERSISTENT_DIR="$T/persist"

# shellcheck source=checks.sh
. "$HERE/checks.sh"
# expect NAME REGEX -- PROBE-ARGS...: runs the probe and matches its output (extended regex).
expect() {
  local name=$1 regex=$2; shift 3
  case_started "$name"
  out=$("$PROBE" "$@" 2>&1)
  if [[ $out =~ $regex ]]; then
    echo "PASS $name"; pass=$((pass+1))
  else
    echo "FAIL $name"; echo "  expected /$regex/, got: ${out:0:2000}"; fail=$((fail+1))
  fi
}
check() {  # check NAME CONDITION-COMMAND...
  local name=$1; shift
  if "$@"; then echo "PASS $name"; pass=$((pass+1)); else echo "FAIL $name"; fail=$((fail+1)); fi
}
# within NAME MIN MAX: the "ms=" figure of the last output lies in [MIN, MAX].
within() {
  local ms; ms=$(sed -n 's/.* ms=\([0-9]*\).*/\1/p' <<<"$out" | tail -1)
  if [[ -n $ms && $ms -ge $2 && $ms -le $3 ]]; then
    echo "PASS $1"; pass=$((pass+1))
  else
    echo "FAIL $1"; echo "  expected ${2}..${3} ms, got: $out"; fail=$((fail+1))
  fi
}
# wait_agent HOST COMMUNITY VERSION: until the agent answers sysDescr.0 (at most 15 s).
wait_agent() {
  for _ in $(seq 1 75); do
    snmpget -v"$3" -c "$2" -t 0.2 -r 0 "$1" .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "agent $1 ($2) did not start"; return 1
}
# The OIDs of a walk: ours (probe lines) and net-snmp's (snmpwalk -On -Oq).
our_oids() { grep '^\.' <<<"$1" | cut -d' ' -f1; }
# same_walk NAME OURS THEIRS: the OID lists agree (and are not empty); shows the difference.
same_walk() {
  local a b; a=$(our_oids "$2"); b=$3
  if [[ -n $b && $a == "$b" ]]; then
    echo "PASS $1"; pass=$((pass+1))
  else
    echo "FAIL $1"; diff <(echo "$a") <(echo "$b") | head -5; tail -1 <<<"$2"; fail=$((fail+1))
  fi
}
their_oids() { snmpwalk "$@" -On -Oq 2>/dev/null | grep '^\.' | grep -v 'No more variables left' | cut -d' ' -f1; }

# --- agents ---
mkdir -p "$T/persist" "$T/persist1"
cat >"$T/snmpd.conf" <<CONF
agentAddress udp:127.0.0.1:161,udp6:[::1]:161
rocommunity public 127.0.0.1 -V sys
rocommunity6 public ::1 -V sys
rocommunity s3cret 127.0.0.1 -V sys
view sys included .1.3.6.1.2.1.1
view sys included .1.3.6.1.2.1.2
sysDescr CV test agent
sysLocation lab bench 2
sysContact admin
sysServices 72
CONF
snmpd -f -Lf "$T/snmpd.log" -C -c "$T/snmpd.conf" -p "$T/snmpd.pid" &
# SNMPv1 only: the community belongs to a v1 group, so v2c requests get no answer.
cat >"$T/snmpd1.conf" <<CONF
agentAddress udp:127.0.0.3:161
com2sec v1user default public
group v1group v1 v1user
view sys included .1.3.6.1.2.1.1
access v1group "" v1 noauth exact sys none none
sysDescr CV v1 agent
CONF
SNMP_PERSISTENT_DIR="$T/persist1" snmpd -f -Lf "$T/snmpd1.log" -C -c "$T/snmpd1.conf" \
  -p "$T/snmpd1.pid" &

# The hostile agent: its behaviour is chosen by the community of each request.
python3 "$HERE/hostile_agent.py" client &

SIM=no
if [[ -d $FIXTURES ]] && command -v snmpsimd >/dev/null; then
  chmod 755 "$T"
  mkdir -p "$T/simcache" && touch "$T/snmpsim.log" && chown nobody:nogroup "$T/simcache" "$T/snmpsim.log"
  snmpsimd --data-dir="$FIXTURES" --agent-udpv4-endpoint=127.0.0.2:161 --cache-dir="$T/simcache" \
    --process-user=nobody --process-group=nogroup --logging-method=file:"$T/snmpsim.log" &
  SIM=yes
else
  echo "note: no printer recordings or no snmpsimd; recording tests skipped"
fi

wait_agent 127.0.0.1 public 2c || exit 1
wait_agent 127.0.0.3 public 1 || exit 1

# --- a v2c agent ---
expect "get sysDescr.0 in v2c" '^\.1\.3\.6\.1\.2\.1\.1\.1\.0 0x04 "CV test agent"'$'\n''ok count=1 ' \
  -- 127.0.0.1 get 1.3.6.1.2.1.1.1.0
expect "get of several objects, a missing one by its tag" \
  '0x04 "lab bench 2".*\.1\.3\.6\.1\.2\.1\.1\.7\.0 0x02 72.*\.1\.3\.6\.1\.2\.1\.1\.99\.0 0x80 -'$'\n''ok count=3' \
  -- 127.0.0.1 get .1.3.6.1.2.1.1.6.0 .1.3.6.1.2.1.1.7.0 .1.3.6.1.2.1.1.99.0
expect "object outside the view is noSuchObject" '0x80 -' -- 127.0.0.1 get .1.3.6.1.2.1.4.1.0
expect "get-next" '^\.1\.3\.6\.1\.2\.1\.1\.2\.0 0x06 "?\.1\.3\.6\.1\.4\.1\.8072' -- 127.0.0.1 getnext .1.3.6.1.2.1.1.1.0
expect "TimeTicks and OBJECT IDENTIFIER tags" '\.1\.3\.6\.1\.2\.1\.1\.3\.0 0x43 [0-9]+' \
  -- 127.0.0.1 get .1.3.6.1.2.1.1.3.0
expect "open: v2c agent spoken to in v2c" 'ok count=1 ms=[0-9]+ version=v2c$' \
  -- --open --timeout 500 127.0.0.1 get .1.3.6.1.2.1.1.5.0
expect "a non-default community is used" 'CV test agent' -- --open --community s3cret --timeout 500 127.0.0.1 get .1.3.6.1.2.1.1.1.0
expect "a wrong community gets no connection" \
  '^error kind=timeout ms=[0-9]+ msg=unable to perform SNMP request on 127\.0\.0\.1: request timeout \(after 3 retries\)$' \
  -- --open --community wrong --timeout 100 127.0.0.1 get .1.3.6.1.2.1.1.1.0
within "a wrong community costs eight attempts of 100 ms" 750 1800

walk_ours=$("$PROBE" 127.0.0.1 walk 1.3.6.1.2.1.2 2>&1)
walk_theirs=$(their_oids -v2c -c public 127.0.0.1 .1.3.6.1.2.1.2)
same_walk "v2c walk to endOfMibView equals snmpwalk's" "$walk_ours" "$walk_theirs"
walk_ours=$("$PROBE" 127.0.0.1 walk .1.3.6.1.2.1.1 2>&1)
walk_theirs=$(their_oids -v2c -c public 127.0.0.1 .1.3.6.1.2.1.1)
same_walk "v2c walk of a subtree equals snmpwalk's" "$walk_ours" "$walk_theirs"
expect "walk of an empty subtree" '^ok count=0 ' -- 127.0.0.1 walk .1.3.6.1.2.1.1.99
expect "IPv6 literal" 'CV test agent' -- ::1 get .1.3.6.1.2.1.1.1.0
expect "IPv6 literal in brackets" 'CV test agent' -- '[::1]' get .1.3.6.1.2.1.1.1.0
expect "host name from /etc/hosts" 'CV test agent' -- --open printer.test get .1.3.6.1.2.1.1.1.0
expect "unknown host name" '^error kind=dns ' -- --open nosuch.test get .1.3.6.1.2.1.1.1.0

# --- an agent that speaks only SNMPv1 ---
expect "open: v1-only agent yields a v1 connection" '"CV v1 agent".*ok count=1 ms=[0-9]+ version=v1$' \
  -- --open --timeout 100 127.0.0.3 get .1.3.6.1.2.1.1.1.0
within "the v2c probe took its four attempts first" 380 1500
expect "v1 get of a missing object" '^\.1\.3\.6\.1\.2\.1\.1\.99\.0 0x05 -' -- --v1 127.0.0.3 get .1.3.6.1.2.1.1.99.0
walk_ours=$("$PROBE" --v1 127.0.0.3 walk .1.3.6.1.2.1.1 2>&1)
walk_theirs=$(their_oids -v1 -c public 127.0.0.3 .1.3.6.1.2.1.1)
same_walk "v1 walk to noSuchName equals snmpwalk's" "$walk_ours" "$walk_theirs"
expect "v1 walk through --open" 'ok count=[1-9][0-9]* ms=[0-9]+ version=v1$' \
  -- --open --timeout 100 127.0.0.3 walk .1.3.6.1.2.1.1

# --- nobody there ---
expect "silent address: four attempts, then the error" \
  '^error kind=timeout ms=[0-9]+ msg=request timeout \(after 3 retries\)$' -- --timeout 150 127.0.0.9 get .1.3.6.1.2.1.1.1.0
within "silent address takes four times the time-out" 580 1600

# --- a hostile agent ---
expect "looping walk ends cleanly" 'does not follow [^'$'\n'']*'$'\n''(\.1\.3\.6\.1\.2\.1\.43\.5\.1\.1\.1\.[123] 0x02 [0-9]+'$'\n''){3}ok count=3 ' \
  -- --timeout 500 127.0.0.4 --community loop walk .1.3.6.1.2.1.43
expect "endless walk is cut off" '^error kind=generic .*msg=walk of \.1\.3\.6\.1\.2\.1\.43\.5: stopped after 500 variables$' \
  -- --timeout 500 --quiet --max-walk 500 127.0.0.4 --community forever walk .1.3.6.1.2.1.43.5
expect "truncated answer" '^error kind=generic .*msg=invalid answer from 127\.0\.0\.4:161: malformed SNMP message' \
  -- --timeout 500 --community trunc 127.0.0.4 get .1.3.6.1.2.1.1.1.0
expect "length past the datagram" 'malformed SNMP message: length past the end' \
  -- --timeout 500 --community hugelen 127.0.0.4 get .1.3.6.1.2.1.1.1.0
expect "deep nesting" 'malformed SNMP message: version: tag 0x30' \
  -- --timeout 500 --community deep 127.0.0.4 get .1.3.6.1.2.1.1.1.0
expect "huge variable count" 'malformed SNMP message: too many variables' \
  -- --timeout 500 --community many 127.0.0.4 get .1.3.6.1.2.1.1.1.0
for c in wrongid wrongversion otherport; do
  expect "$c: answers dropped until the time-out" '^error kind=timeout .*after 3 retries' \
    -- --timeout 100 --community $c 127.0.0.4 get .1.3.6.1.2.1.1.1.0
  within "$c: no hang past the time-outs" 380 1400
done
expect "late and duplicate answers: each request gets its own" '"hostile"'$'\n''ok count=1 ' \
  -- --timeout 200 --repeat 3 --community late 127.0.0.4 get .1.3.6.1.2.1.1.1.0
out=$("$PROBE" 10.1.2.3 get .1.3.6.1.2.1.1.1.0 2>&1)
check "the probe refuses addresses outside loopback" grep -q 'not a loopback address' <<<"$out"

# --- real printer recordings ---
if [[ $SIM == yes ]] && wait_agent 127.0.0.2 ricoh_mpc3002 2c; then
  for f in "$FIXTURES"/*.snmprec; do
    c=$(basename "$f" .snmprec)
    ours=$("$PROBE" --timeout 2000 --retries 1 --community "$c" 127.0.0.2 walk .1.3.6.1 2>&1)
    theirs=$(their_oids -v2c -c "$c" -t 2 -r 1 127.0.0.2 .1.3.6.1)
    same_walk "recording $c: walk equals snmpwalk's ($(grep -c '^\.' <<<"$ours") objects)" \
      "$ours" "$theirs"
  done
  expect "recording in v1: the Printer MIB" '\.1\.3\.6\.1\.2\.1\.43\.11\.1\.1\.9\.1\.[0-9]+ 0x02 .*ok count=' \
    -- --v1 --community ricoh_mpc3002 127.0.0.2 walk .1.3.6.1.2.1.43.11
  expect "recording opened with the probe" 'version=v2c$' -- --open --community xerox --timeout 2000 127.0.0.2 get .1.3.6.1.2.1.1.1.0
fi

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
