#!/usr/bin/env bash
# `printer snmp` against snmpsimd serving the Sharp recording, in one run, in a private network
# namespace (tests/integration/hermetic/hermetic-run.sh):
#   --toner-levels against net-snmp walking the supplies and colorant tables (snmpwalk), and
#   --hw-counters against net-snmp reading the objects of the Sharp counters (snmpwalk of the
#   counter table's two columns): median wall time and the ratio (goal <= 1.0), peak memory;
#   --status on the black-holed address 127.0.0.66: how long until it fails (about 40 s: the
#   connection's retries in both protocol versions), and the time from SIGINT to exit
#   (goal <= 0.2 s), in the connection phase.
# Needs root, snmpsimd, net-snmp's tools, python3 and GNU time, and ../shared/fixtures/snmprec.
# usage: bench/printer_snmp.sh [PATH-TO-cv-compatibility-tool] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ "${1:-}" != --inner ]]; then
  BIN=$(readlink -f "${1:-$root/build/release/cv-compatibility-tool}")
  RUNS=${2:-20}
  [[ -x $BIN ]] || { echo "no binary at $BIN" >&2; exit 2; }
  [[ $(id -u) == 0 ]] || { echo "needs root for a private network namespace" >&2; exit 2; }
  for tool in snmpsimd snmpwalk snmpget python3 nft /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
  done
  exec "$root/tests/integration/hermetic/hermetic-run.sh" -- \
    bash "$root/bench/printer_snmp.sh" --inner "$BIN" "$RUNS"
fi

BIN=$2; RUNS=$3; RUN=$HERMETIC_RUN
FIXTURES="$(cd "$root/.." && pwd)/shared/fixtures/snmprec"
chmod 755 "$RUN"
mkdir -p "$RUN/data" "$RUN/cache"
cp "$FIXTURES/sharp.snmprec" "$RUN/data/public.snmprec"
touch "$RUN/sim.log" && chown nobody:nogroup "$RUN/cache" "$RUN/sim.log"
snmpsimd --data-dir="$RUN/data" --agent-udpv4-endpoint=127.0.0.2:161 --cache-dir="$RUN/cache" \
  --process-user=nobody --process-group=nogroup --logging-method=file:"$RUN/sim.log" &
for _ in $(seq 1 150); do
  snmpget -v2c -c public -t 0.2 -r 0 127.0.0.2 .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 && break
  sleep 0.2
done
export MIBS="" MIBDIRS=/nonexistent

python3 - "$BIN" "$RUNS" <<'PY'
import os, signal, statistics, subprocess, sys, time
bin, runs = sys.argv[1], int(sys.argv[2])
W = 'snmpwalk -v2c -c public -On -Oq 127.0.0.2 '
pairs = {
    'toner levels': ([bin, 'printer', 'snmp', '--ip', '127.0.0.2', '--toner-levels', '--format', 'json'],
                     ['sh', '-c', W + '.1.3.6.1.2.1.43.11.1.1; ' + W + '.1.3.6.1.2.1.43.12.1.1']),
    'hw counters': ([bin, 'printer', 'snmp', '--ip', '127.0.0.2', '--hw-counters', '--format', 'json'],
                    ['sh', '-c', W + '.1.3.6.1.4.1.2385.1.1.19.2.1.3; ' + W + '.1.3.6.1.4.1.2385.1.1.19.2.1.4']),
}
def once(cmd):
    start = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if p.returncode != 0:
        sys.exit(f'{cmd} failed with status {p.returncode}')
    return time.perf_counter() - start
# Peak resident memory through GNU time: a child forked from this Python would report Python's
# own pages as its peak (the kernel keeps the old image's high-water mark across exec).
def peak_kb(cmd):
    out = subprocess.run(['/usr/bin/time', '-f', '%M'] + cmd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])
for name, (ours, theirs) in pairs.items():
    for cmd in (ours, theirs):
        once(cmd)  # warm up
    a, b = [], []
    for _ in range(runs):
        a.append(once(ours)); b.append(once(theirs))
    wa, wb = statistics.median(a), statistics.median(b)
    print(f'{name}: ours {wa * 1000:.1f} ms (peak {peak_kb(ours)} KB), net-snmp {wb * 1000:.1f} ms '
          f'(peak {peak_kb(theirs)} KB, the largest of its processes), ratio {wa / wb:.2f}')

# The black-holed address: how long --status takes to fail, then SIGINT while it connects.
start = time.perf_counter()
p = subprocess.run([bin, 'printer', 'snmp', '--ip', '127.0.0.66', '--status'],
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
took = time.perf_counter() - start
last = [l for l in p.stderr.splitlines() if l.startswith('Error:')]
print(f'black-holed --status: {took:.1f} s, exit {p.returncode}, {last[0] if last else "no error line"}')
times = []
for delay in (0.5, 3.0, 12.0):  # early, during the retries, after the group's 10 s deadline
    p = subprocess.Popen([bin, 'printer', 'snmp', '--ip', '127.0.0.66', '--toner-levels'],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(delay)
    start = time.perf_counter()
    p.send_signal(signal.SIGINT)
    p.wait()
    times.append((delay, time.perf_counter() - start, p.returncode))
print('SIGINT to exit: ' + ', '.join(f'{d:.1f} s in: {t * 1000:.0f} ms (exit {rc})' for d, t, rc in times))
PY
