#!/usr/bin/env bash
# Walk of a 10,000-object subtree: the program's client (snmp_probe walk, by get-next) against
# net-snmp's `snmpwalk -v2c` over the same snmpd on loopback, in one run.
# Prints both medians of wall and CPU time and their ratios (goals: wall <= 1.0, CPU <= 0.5).
# usage: bench/snmpwalk.sh [PATH-TO-snmp_probe] [RUNS]
# Runs in a private network namespace when root (unshare), otherwise on 127.0.0.1 with a high
# port. Build snmp_probe in a Release tree for a fair figure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PROBE=$(readlink -f "${1:-$root/build/release/tests/integration/snmp_probe}")
RUNS=${2:-15}
OBJECTS=10000
for tool in snmpd snmpwalk python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
[[ -x $PROBE ]] || { echo "no snmp_probe at $PROBE" >&2; exit 2; }

if [[ ${BENCH_INNER:-} != 1 && $(id -u) == 0 ]] && unshare --net true 2>/dev/null; then
  exec env BENCH_INNER=1 unshare --net --mount --pid --fork --mount-proc --kill-child \
    bash "${BASH_SOURCE[0]}" "$PROBE" "$RUNS"
fi
if [[ ${BENCH_INNER:-} == 1 ]]; then
  ip link set lo up
  PORT=161
else
  PORT=$((20000 + RANDOM % 20000))
fi

T=$(mktemp -d /tmp/snmpwalk-bench.XXXXXX)
AGENT=""
cleanup() { [[ -n $AGENT ]] && kill "$AGENT" 2>/dev/null; wait 2>/dev/null; rm -rf "$T"; }
trap cleanup EXIT
export MIBS="" MIBDIRS=/nonexistent SNMP_PERSISTENT_DIR="$T/persist"
mkdir -p "$T/persist"
{
  echo "agentAddress udp:127.0.0.1:$PORT"
  echo "rocommunity public 127.0.0.1"
  for ((i = 1; i <= OBJECTS; i++)); do
    echo "override .1.3.6.1.4.1.99999.1.$i octet_str \"row $i of the benchmark table\""
  done
} >"$T/snmpd.conf"
snmpd -f -Lf "$T/snmpd.log" -C -c "$T/snmpd.conf" -p "$T/snmpd.pid" &
AGENT=$!
for _ in $(seq 1 100); do
  snmpget -v2c -c public -t 0.2 -r 0 127.0.0.1:$PORT .1.3.6.1.4.1.99999.1.1 >/dev/null 2>&1 && break
  sleep 0.2
done

ROOT=.1.3.6.1.4.1.99999.1
ours=("$PROBE" --port "$PORT" 127.0.0.1 walk "$ROOT")
theirs=(snmpwalk -v2c -c public -On -Oq "127.0.0.1:$PORT" "$ROOT")
n_ours=$("${ours[@]}" | sed -n 's/^ok count=\([0-9]*\).*/\1/p')
n_theirs=$("${theirs[@]}" | grep -c '^\.')
if [[ $n_ours != "$OBJECTS" || $n_theirs != "$OBJECTS" ]]; then
  echo "walks disagree: ours $n_ours, snmpwalk $n_theirs, expected $OBJECTS" >&2
  exit 1
fi

python3 - "$RUNS" "${#ours[@]}" "${ours[@]}" "${theirs[@]}" <<'PY'
import os, statistics, subprocess, sys, time
runs, n = int(sys.argv[1]), int(sys.argv[2])
ours, theirs = sys.argv[3:3 + n], sys.argv[3 + n:]
def once(cmd):
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{cmd[0]} failed with status {status}")
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_utime
res = {"ours": [], "theirs": []}
once(ours); once(theirs)  # warm-up
for _ in range(runs):  # alternate, so that drift hits both alike
    res["ours"].append(once(ours))
    res["theirs"].append(once(theirs))
med = {k: tuple(statistics.median(x[i] for x in v) for i in range(3)) for k, v in res.items()}
(ow, oc, ou), (tw, tc, tu) = med["ours"], med["theirs"]
print(f"runs: {runs} each, 10000 objects by get-next")
print(f"snmp_probe walk:  median wall {ow*1e3:8.1f} ms, median CPU {oc*1e3:7.1f} ms (user {ou*1e3:.1f})")
print(f"snmpwalk -v2c:    median wall {tw*1e3:8.1f} ms, median CPU {tc*1e3:7.1f} ms (user {tu*1e3:.1f})")
print(f"wall ratio (ours / snmpwalk): {ow/tw:.2f}   (goal <= 1.0)")
print(f"CPU ratio  (ours / snmpwalk): {oc/tc:.2f}   (goal <= 0.5)")
PY
