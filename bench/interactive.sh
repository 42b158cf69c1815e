#!/usr/bin/env bash
# A full interactive run (every question answered yes, all regions, answers typed through tmux)
# against healthy local peers, compared with the slowest of its groups run alone as its own
# command: `network cloud`, `network ports`, `printer ping --method all` and `printer snmp
# --status`, one after another. One run inside a private network namespace with the peers of
# tests/integration/interactive_peers.sh. Prints the wall time of the checks and the peak memory
# of each, and the ratio (goal: checks <= 1.1x the slowest group).
#
# The checks' wall time of the interactive run is read from its own output, which passes through
# a time-stamping reader on its way to the terminal: the checks run from the progress bar's first
# drawing to the report's heading, less the one-second pause between them.
# Peak memory is /usr/bin/time's maximum resident set of each process on its own. Each printer
# ping method is also timed alone, since the protocol group runs them one after another.
# usage: bench/interactive.sh [PATH-TO-cv-compatibility-tool]   (as root)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HERE="$root/tests/integration"
FIXTURES="$(cd "$root/.." && pwd)/shared/fixtures/snmprec"
if [[ "${1:-}" != --inner ]]; then
  TOOL=$(readlink -f "${1:-$root/build/release/cv-compatibility-tool}")
  [[ -x $TOOL ]] || { echo "no binary at $TOOL" >&2; exit 2; }
  [[ $(id -u) == 0 ]] || { echo "needs root (network namespace)" >&2; exit 2; }
  for t in tmux /usr/bin/time nginx openssl ippeveprinter snmpsimd python3; do
    command -v "$t" >/dev/null || { echo "$t is needed" >&2; exit 2; }
  done
  [[ -d $FIXTURES ]] || { echo "no printer recordings at $FIXTURES" >&2; exit 2; }
  exec "$HERE/hermetic/hermetic-run.sh" --services -- bash "$root/bench/interactive.sh" --inner "$TOOL"
fi
TOOL=$2
RUN=$HERMETIC_RUN
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD
export SSL_CERT_FILE="$RUN/pki/ca.crt"
ok() { :; }
bad() { echo "bench: $*" >&2; exit 1; }
set +e
# shellcheck source=../tests/integration/interactive_peers.sh
. "$HERE/interactive_peers.sh"
set -e

# One untimed round first, so that neither side pays for the peers' first answers.
for args in "network cloud" "network ports $E" "printer ping --ip $P --method all" \
            "printer snmp --ip $P --status"; do
  # shellcheck disable=SC2086
  "$TOOL" $args > /dev/null 2>&1 || true
done

sock="$RUN/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null' EXIT
work="$RUN/i"; mkdir -p "$work"
# Time stamps of the first bar and of the report heading as the program writes them: its output
# passes through a reader that notes when each first arrives and copies everything on to the
# terminal at once.
cat > "$RUN/stamp.py" <<'PY'
import sys, time
seen, buf = set(), b""
out = open(sys.argv[1], "w")
while True:
    chunk = sys.stdin.buffer.read1(65536)
    if not chunk:
        break
    now = time.time()
    sys.stdout.buffer.write(chunk)
    sys.stdout.buffer.flush()
    buf += chunk
    for key in (b"Running checks", b"RESULTS"):
        if key not in seen and key in buf:
            seen.add(key)
            out.write("%s %.6f\n" % (key.decode().split()[0], now))
            out.flush()
    buf = buf[-64:]
PY
tmux -S "$sock" new-session -d -s i -x 220 -y 80 \
  "cd '$work' && TERM=xterm-256color /usr/bin/time -f '%e %M %U %S' -o '$work/time' '$TOOL' -i | python3 -u '$RUN/stamp.py' '$work/stamps'; echo done > '$work/rc'; sleep 600"
# shellcheck source=../tests/integration/tmux_screen.sh
. "$HERE/tmux_screen.sh"
answer i "1. Check this computer" ""
answer i "aren’t preventing access." "y"
answer i "(Default is all regions)" ""
answer i "computer’s (or another) IP address" "$E"
answer i "5. Enter a printer IP address" "$P"
answer i "6. Check printer communication" "y"
answer i "Start checks? (y/n, Default is Y)" ""
for ((n = 0; n < 1200; n++)); do [[ -s $work/rc ]] && break; sleep 0.1; done
[[ -s $work/rc ]] || { echo "the interactive run did not end" >&2; screen i | tail -20 >&2; exit 1; }

measure() {  # NAME CMD...: wall seconds and peak RSS (KiB) of the command
  /usr/bin/time -f '%e %M %U %S' -o "$RUN/$1.time" "${@:2}" > "$RUN/$1.out" 2> "$RUN/$1.err" || true
}
measure cloud "$TOOL" network cloud
measure ports "$TOOL" network ports "$E"
measure ping "$TOOL" printer ping --ip "$P" --method all
measure snmp "$TOOL" printer snmp --ip "$P" --status
# The same four commands at once as separate processes: what running the groups together costs
# on this machine, without the interactive mode's own work.
t0=$(date +%s.%N)
pids=()
"$TOOL" network cloud > /dev/null 2>&1 & pids+=($!)
"$TOOL" network ports "$E" > /dev/null 2>&1 & pids+=($!)
"$TOOL" printer ping --ip "$P" --method all > /dev/null 2>&1 & pids+=($!)
"$TOOL" printer snmp --ip "$P" --status > /dev/null 2>&1 & pids+=($!)
wait "${pids[@]}"
echo "$t0 $(date +%s.%N)" > "$RUN/together.time"
# The protocol group pings one method after another; each method alone, for the sum.
for m in 9100 ipp snmp; do measure "ping-$m" "$TOOL" printer ping --ip "$P" --method $m; done

python3 - "$RUN" "$work" <<'PY'
import sys
run, work = sys.argv[1], sys.argv[2]
stamps = dict(l.split() for l in open(f"{work}/stamps"))
if "RESULTS" not in stamps: sys.exit("no time stamps: " + repr(stamps))
checks = float(stamps["RESULTS"]) - float(stamps["Running"]) - 1.0
wall, rss, iu, isys = open(f"{work}/time").read().split()
groups = {}
for name, label in (("cloud", "network cloud"), ("ports", "network ports"),
                    ("ping", "printer ping --method all"), ("snmp", "printer snmp --status")):
    w, m, u, sy = open(f"{run}/{name}.time").read().split()
    groups[label] = (float(w), int(m), float(u) + float(sy))
print("setting: all answers yes, 5 regions x 26 endpoints on local nginx, edge node with 2 of 3 "
      "ports open, printer of ippeveprinter + RAW listener + snmpsimd; 60 s deadline not reached")
print(f"interactive -i: checks {checks:.2f} s wall (process {float(wall):.2f} s incl. dialogue "
      f"and the 1 s pause), {int(rss)/1024:.1f} MiB peak RSS, {float(iu) + float(isys):.2f} s CPU")
for label, (w, m, c) in groups.items():
    print(f"{label}: {w:.2f} s wall, {m/1024:.1f} MiB peak RSS, {c:.2f} s CPU")
methods = {m: float(open(f"{run}/ping-{m}.time").read().split()[0]) for m in ("9100", "ipp", "snmp")}
print(f"CPU of the four commands together: {sum(c for _, _, c in groups.values()):.2f} s "
      f"(the peers' own CPU not counted); load average at the start: {open('/proc/loadavg').read().split()[0]}")
print("printer ping per method (the protocol group runs them one after another): " +
      ", ".join(f"{m} {w:.2f} s" for m, w in methods.items()) + f"; sum {sum(methods.values()):.2f} s")
a, b = map(float, open(f"{run}/together.time").read().split())
print(f"the four commands at once (four processes): {b - a:.2f} s wall")
slow_label, (slow, _, _) = max(groups.items(), key=lambda kv: kv[1][0])
print(f"slowest group alone: {slow_label} ({slow:.2f} s)")
print(f"ratio (interactive checks / slowest group): {checks/slow:.2f} (goal <= 1.1)")
PY
