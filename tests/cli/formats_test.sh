#!/bin/bash
# Every command in both formats, with and without -v, as a user runs it, in a private network
# namespace (tests/integration/hermetic/hermetic-run.sh) with a printer made of a 9100 listener
# and snmpsimd serving a printer recording without an interpreter table, and a stand-in Zscaler
# tool on the search path, so that the checks really log SUPPORT lines.
#   formats_test.sh PATH/TO/cv-compatibility-tool
# With --format json standard output must hold exactly one JSON document and every log line goes
# to standard error; with text the log lines stay on standard output unless -v moves them (at DEV)
# to standard error. `version` prints its version text in both formats.
# Cannot run (see need_* in tests/integration/checks.sh) without root, the tools or the recordings.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
INTEGRATION="$HERE/../integration"
FIXTURES="$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  BIN="$(readlink -f "$1")"
  source "$INTEGRATION/checks.sh"
  need_root
  need_tools unshare ip nft dbus-daemon snmpsimd python3 ss
  need_dir "$FIXTURES" "printer recordings"
  need_unshare
  exec "$INTEGRATION/hermetic/hermetic-run.sh" -- bash "$HERE/formats_test.sh" --inner "$BIN"
fi

BIN="$2"
T="$HERMETIC_RUN"
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy

P=127.0.0.20
ip addr add $P/8 dev lo
chmod 755 "$T"
mkdir -p "$T/snmp" "$T/cache" "$T/zs" "$T/runs"
cp "$FIXTURES/jetdirect_m130nw.snmprec" "$T/snmp/public.snmprec"
touch "$T/snmpsim.log" && chown nobody:nogroup "$T/cache" "$T/snmpsim.log"
snmpsimd --data-dir="$T/snmp" --agent-udpv4-endpoint=$P:161 --cache-dir="$T/cache" \
  --process-user=nobody --process-group=nogroup --logging-method=file:"$T/snmpsim.log" &
python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 9100)); s.listen(16)
while True: s.accept()[0].close()
' $P &
printf '#!/bin/sh\necho "{\\"ZIA\\": {\\"state\\": \\"on\\"}}"\n' >"$T/zs/ZSACli.exe"
chmod +x "$T/zs/ZSACli.exe"
for _ in $(seq 200); do
  ss -lun | grep -q "$P:161 " && ss -ltn | grep -q "$P:9100 " && break
  sleep 0.05
done

# name|arguments after the global flags|a SUPPORT line the run must log ("" for none)
COMMANDS='version|version|
basic|basic|
info|network info|
gateway|network gateway|SUPPORT: Running command: '"$T"'/zs/ZSACli.exe status -s all
ports|network ports 127.0.0.20:9100,9|
cloud|network cloud --region eu|
ping|printer --ip 127.0.0.20 ping|SUPPORT: Device=127.0.0.20: Unable to determine duplex setting
ping-snmp|printer --ip 127.0.0.20 ping --method snmp|SUPPORT: Device=127.0.0.20: Unable to determine duplex setting
snmp|printer --ip 127.0.0.20 snmp --status --toner-levels --hw-counters|'

while IFS='|' read -r name args _; do
  for format in text json; do
    for v in "" -v; do
      base="$T/runs/$name.$format$v"
      # shellcheck disable=SC2086
      PATH="$T/zs:$PATH" "$BIN" --format $format $v $args >"$base.out" 2>"$base.err" </dev/null
      echo $? >"$base.rc"
    done
  done
done <<<"$COMMANDS"

python3 - "$T/runs" <<PY
import json, sys
runs = sys.argv[1]
commands = [l.split("|") for l in """$COMMANDS""".splitlines()]
labels = ("ERROR: ", "SUPPORT: ", "DEV: ")
passed = failed = 0
for name, args, support in commands:
    for fmt in ("text", "json"):
        for v in ("", "-v"):
            base = f"{runs}/{name}.{fmt}{v}"
            out, err = open(base + ".out").read(), open(base + ".err").read()
            rc = int(open(base + ".rc").read())
            what = f"--format {fmt} {v} {args}".replace("  ", " ")
            problems = []
            if rc != 0:
                problems.append(f"exit status {rc}")
            logs_out = [l for l in out.splitlines() if l.startswith(labels)]
            if fmt == "json" and name != "version":
                try:
                    json.loads(out)
                except ValueError as e:
                    problems.append(f"standard output is not one JSON document: {e}")
            if name == "version" and out != "1.0.8\n":
                problems.append("version text")
            log_stream = err if (fmt == "json" or v) else out
            if (fmt == "json" or v) and logs_out:
                problems.append("log lines on standard output")
            if not (fmt == "json" or v) and err:
                problems.append("standard error not empty")
            if support and support not in log_stream:
                problems.append(f"missing log line {support!r}")
            running = "DEV: Running cv-compatibility-tool version: 1.0.8\n"
            if bool(v) != err.startswith(running):
                problems.append("the DEV running-version line " + ("missing" if v else "without -v"))
            if bool(v) != ("DEV: " in log_stream):
                problems.append("DEV lines " + ("missing" if v else "without -v"))
            if problems:
                failed += 1
                print(f"FAIL {what}")
                for p in problems:
                    print(f"  {p}")
                print(f"  stdout: {out[:400]!r}")
                print(f"  stderr: {err[:400]!r}")
            else:
                passed += 1
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
PY
