#!/bin/bash
# `cv-compatibility-tool check` end to end inside a private network namespace
# (hermetic/hermetic-run.sh --services) against the peers of the interactive end-to-end test
# (interactive_peers.sh): every cloud endpoint on a local HTTPS server, a printer at 127.0.0.20,
# an edge node at 127.0.0.30 with 9263 and 9266 open and 9264 closed, the black hole 127.0.0.66.
# Each case runs in a working folder of its own; the one that waits for the 60-second deadline
# runs in the background beside the others.
#   ready      healthy peers, --format json --no-bundle: exit 0, no file written
#   closed     the closed edge-node port, --bundle-dir: exit 2, the bundle and the saved selection
#              in that folder only
#   text       everything selected, text: the table, then the verdict and its advice, then where
#              the bundle went; no escape sequence off a terminal
#   last       --last in the text run's folder runs the selection it saved
#   config     --config FILE (the last-config.json format)
#   html       --format html: the page on standard output
#   tty        on a terminal: the progress bar on standard error and colour on standard output,
#              each only when that stream is the terminal
#   abort      Ctrl+C while the port group waits on the black hole: exit 3, the report still out
#   blackhole  the printer on the black hole: the deadline ends the protocol group, exit 2 (a
#              FAIL beside a group that did not deliver)
#   refused    bad flags and unusable saved selections: exit 4, nothing on standard output
# Standard output of every JSON run is one document valid against docs/check.schema.json.
#   check_test.sh PATH/TO/cv-compatibility-tool
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root or when a
# needed tool or the printer recordings are missing. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
FIXTURES="$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  TOOL="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft nginx openssl python3 dbus-daemon ss ippeveprinter snmpsimd script
  { /usr/bin/python3 -c 'import h2' || python3 -c 'import h2'; } 2>/dev/null ||
    cannot_run "python3-h2 is not installed"
  python3 -c 'import jsonschema' 2>/dev/null || cannot_run "python3-jsonschema is not installed"
  need_dir "$FIXTURES" "printer recordings"
  need_unshare
  exec "$HERE/hermetic/hermetic-run.sh" --services -- bash "$HERE/check_test.sh" --inner "$TOOL"
fi

TOOL="$2"
RUN="$HERMETIC_RUN"
SCHEMA="$HERE/../../docs/check.schema.json"
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD SSL_CERT_DIR CURL_CA_BUNDLE
export SSL_CERT_FILE="$RUN/pki/ca.crt"
CASES_DIR="$RUN/cases"
mkdir -p "$CASES_DIR"

# shellcheck source=interactive_peers.sh
. "$HERE/interactive_peers.sh"

# wd NAME: the case's own working folder (made empty).
wd() { mkdir -p "$RUN/wd/$1" && echo "$RUN/wd/$1"; }
# check NAME ARGS...: `check ARGS...` in NAME's folder (run and start of checks.sh take it).
check() { local dir=$1; shift; env -C "$RUN/wd/$dir" "$TOOL" check "$@"; }
expect_rc() {  # NAME WANT
  if [[ $rc == "$2" ]]; then ok "$1: exit $2"; else bad "$1: exit $2" "got $rc" "stderr: $err" "${out:0:2000}"; fi
}
valid() {  # NAME: $out is one JSON document valid against the schema
  local msg
  if msg=$(python3 "$HERE/check_doc.py" "$SCHEMA" <<<"$out" 2>&1); then ok "$1: one document, valid"
  else bad "$1: one document, valid against the schema" "$msg" "${out:0:1000}"; fi
}
no_files() {  # NAME DIR: nothing was written in DIR
  local left; left=$(find "$2" -mindepth 1 | head -5)
  [[ -z $left ]] && ok "$1: no file written" || bad "$1: no file written" "$left"
}
# bundle_check NAME ZIP PY-EXPR: the expression over the bundle (bundle.py: r results.json, q
# request.json, s summary.txt, d details.txt).
bundle_check() {
  local msg
  if msg=$(python3 "$HERE/bundle.py" "$2" "$3" 2>&1); then ok "$1: bundle: $3"; else bad "$1: bundle: $3" "$msg"; fi
}

# ---- the deadline, in the background: the printer on the black hole

wd blackhole >/dev/null
start blackhole check blackhole --printer $B --ports $B --format json --no-bundle

# ---- healthy peers, JSON, no bundle

wd ready >/dev/null
run ready check ready --region eu --ports $E:9263,9266 --printer $P --format json --no-bundle
expect_rc ready 0
valid ready
json_check "ready: READY, the document says so" 'v["verdict"]["verdict"] == "READY" and v["exitStatus"] == 0 and v["verdict"]["counts"]["fail"] == 0 and "bundle" not in v'
json_check "ready: the request of the flags" 'v["request"]["CheckCloudRegion"] == "eu" and v["request"]["PortCheckHost"] == "'$E'" and v["request"]["PortCheckPorts"] == [9263, 9266] and v["request"]["PrinterIP"] == "'$P'" and v["request"]["Protocols"] == ["RAW Port 9100", "IPP Port 631", "SNMP"] and not v["request"]["ReadOSInfo"]'
json_check "ready: the five records" '[p["Status"] for p in v["results"]["ports"]["EdgeNodePorts"]] == ["OPEN", "OPEN"] and v["results"]["printer"]["Status"] == "OK" and v["results"]["network"]["CloudCheckResult"]["Region"] == "EU" and len(v["results"]["network"]["CloudCheckResult"]["Endpoints"]) == 26 and v["results"]["protocols"]["IPPCheckResult"]["Status"] == "SUCCESS" and "notChecked" not in v["results"]'
json_check "ready: every group's verdict" '{g["group"]: g["verdict"] for g in v["verdict"]["groups"]} == {"basic": "SKIPPED", "network": "READY", "ports": "READY", "protocols": "READY", "printer": "READY"}'
json_check "ready: version, host and time" 'v["version"] and v["host"] and v["time"][:2] == "20" and v["proxy"] == "none"'
no_files ready "$RUN/wd/ready"
# No progress bar off a terminal, no log line, no bundle to name.
[[ -z $err ]] && ok "ready: nothing on standard error" || bad "ready: nothing on standard error" "$err"

# ---- the closed edge-node port, the bundle elsewhere

wd closed >/dev/null
run closed check closed --region eu --ports $E --format json --bundle-dir "$RUN/elsewhere/sub"
expect_rc closed 2
valid closed
json_check "closed: NOT READY for the closed port" 'v["verdict"]["verdict"] == "NOT READY" and v["exitStatus"] == 2 and [(r["group"], r["status"], r["subject"]) for r in v["verdict"]["reasons"] if r["status"] == "FAIL"] == [("ports", "FAIL", "9264")]'
json_check "closed: advice for it" 'len(v["verdict"]["advice"]) >= 1 and all(a["text"] and a["link"] for a in v["verdict"]["advice"])'
json_check "closed: the bundle and the saved selection in --bundle-dir" 'v["bundle"].startswith("'"$RUN"'/elsewhere/sub/diag_") and v["bundle"].endswith(".zip") and v["savedConfig"] == "'"$RUN"'/elsewhere/sub/last-config.json"'
json_check "closed: the report page beside the bundle" 'v["page"] == v["bundle"].replace("/diag_", "/report_")[:-4] + ".html" and __import__("os").path.getsize(v["page"]) > 1000'
no_files closed "$RUN/wd/closed"
bundle=$(ls "$RUN"/elsewhere/sub/diag_*.zip 2>/dev/null | head -1)
if [[ -n $bundle && -s $RUN/elsewhere/sub/last-config.json ]]; then
  ok "closed: both files written"
  bundle_check closed "$bundle" 'q["PortCheckHost"] == "'$E'" and [p["Status"] for p in r["ports"]["EdgeNodePorts"]] == ["OPEN", "CLOSED", "OPEN"]'
else
  bad "closed: both files written" "$(ls -la "$RUN/elsewhere/sub" 2>&1)"
fi
[[ $err == *"SUCCESS Saved log bundle to $RUN/elsewhere/sub/diag_"* ]] && ok "closed: standard error names the bundle" ||
  bad "closed: standard error names the bundle" "$err"

# ---- text: the table, the verdict, the advice, the bundle

wd text >/dev/null
run text check text --all --ports $E --printer $P
expect_rc text 2
[[ $raw != *$'\e'* ]] && ok "text: no escape sequence off a terminal" || bad "text: no escape sequence" "$(grep -m3 $'\e' <<<"$raw" | cat -v)"
grep -qE "^  • Port 9264 \($E\): CLOSED +\| \[FAIL\]$" <<<"$out" && ok "text: the table's rows" ||
  bad "text: the table's rows" "$(grep -F 9264 <<<"$out")"
# The last lines: the verdict line, one line per advice, an empty line, the bundle, the saved
# selection.
ENDING='
import re, sys
lines = sys.stdin.read().splitlines()
folder = sys.argv[1]
want_saved = "SUCCESS Saved last configuration to %s/logs/last-config.json" % folder
assert lines[-1] == want_saved, lines[-4:]
assert re.fullmatch(r"SUCCESS Saved log bundle to %s/logs/diag_\d{14}\.zip" % re.escape(folder), lines[-2]), lines[-2]
i = max(n for n, l in enumerate(lines) if l.startswith("NOT READY: "))
assert re.fullmatch(r"NOT READY: \d+ OK, \d+ WARN, [1-9]\d* FAIL, 0 not checked", lines[i]), lines[i]
assert lines[-3] == "", lines[-3]
advice = lines[i + 1:-3]
assert advice and all(re.fullmatch(r"  - .+ \(see \S+\)", l) for l in advice), advice
'
if msg=$(python3 -c "$ENDING" "$RUN/wd/text" <<<"$out" 2>&1); then ok "text: ends with the verdict, its advice and the bundle"; else bad "text: ends with the verdict, its advice and the bundle" "$msg" "$(tail -8 <<<"$out")"; fi
[[ -s $RUN/wd/text/logs/last-config.json ]] && ok "text: saved selection in the logs folder" ||
  bad "text: saved selection in the logs folder" "$(ls -la "$RUN/wd/text/logs" 2>&1)"

# ---- the saved selection: --last, --config

run last check text --last --format json --no-bundle
expect_rc last 2
valid last
json_check "last: the text run's selection" 'v["request"] == {"ReadOSInfo": True, "RunSSLChecks": False, "CheckWebGateways": True, "CheckCloudRegion": "", "CheckIot": False, "CheckPorts": True, "PortCheckHost": "'$E'", "PortCheckPorts": None, "PrinterIP": "'$P'", "Protocols": ["RAW Port 9100", "IPP Port 631", "SNMP"]}'

wd config >/dev/null
printf '{"config": {"CheckCloudRegion": "uk", "CheckPorts": true, "PortCheckHost": "%s", "PortCheckPorts": [9266]}}\n' $E >"$RUN/site.json"
run config check config --config "$RUN/site.json" --format json --no-bundle
expect_rc config 0
valid config
json_check "config: the file's selection" 'v["request"]["CheckCloudRegion"] == "uk" and v["request"]["PortCheckPorts"] == [9266] and v["results"]["network"]["CloudCheckResult"]["Region"] == "UK" and v["verdict"]["verdict"] == "READY"'
no_files config "$RUN/wd/config"

# ---- the page

wd html >/dev/null
run html check html --region eu --format html --no-bundle
expect_rc html 0
[[ $out == "<!DOCTYPE html>"* && $out == *"READY"* ]] && ok "html: the page on standard output" || bad "html: the page on standard output" "${out:0:300}"
no_files html "$RUN/wd/html"

# ---- on a terminal (script(1) gives the program one): the bar on standard error only when that
# is one, colour on standard output only when that is one

wd tty >/dev/null
case_started tty
TERM=xterm script -qfc "cd '$RUN/wd/tty' && '$TOOL' check --region eu --no-bundle >'$CASES_DIR/tty-err.out'" \
  "$CASES_DIR/tty-err.screen" >/dev/null </dev/null
if grep -qF "Running checks" "$CASES_DIR/tty-err.screen" && grep -qF "100% |" "$CASES_DIR/tty-err.screen"; then
  ok "tty: the progress bar on a terminal's standard error"
else
  bad "tty: the progress bar on a terminal's standard error" "$(cat -v "$CASES_DIR/tty-err.screen" | head -c 600)"
fi
if ! grep -q $'\e' "$CASES_DIR/tty-err.out" && grep -q "^READY: " "$CASES_DIR/tty-err.out"; then
  ok "tty: no colour into a file beside it"
else
  bad "tty: no colour into a file beside it" "$(cat -v "$CASES_DIR/tty-err.out" | tail -3)"
fi
TERM=xterm script -qfc "cd '$RUN/wd/tty' && '$TOOL' check --region eu --no-bundle 2>'$CASES_DIR/tty-out.err'" \
  "$CASES_DIR/tty-out.screen" >/dev/null </dev/null
if grep -qF $'\e[32mREADY: ' "$CASES_DIR/tty-out.screen" && [[ ! -s $CASES_DIR/tty-out.err ]]; then
  ok "tty: the verdict in colour on a terminal, no bar into a file"
else
  bad "tty: the verdict in colour on a terminal, no bar into a file" \
    "$(grep -F "READY" "$CASES_DIR/tty-out.screen" | cat -v)" "stderr: $(cat -v "$CASES_DIR/tty-out.err" | head -c 300)"
fi

# ---- Ctrl+C while the port group waits on the black hole

a="$(wd abort)"
case_started abort
(cd "$a" && exec "$TOOL" check --region eu --ports $B --format json >"$CASES_DIR/abort.out" 2>"$CASES_DIR/abort.err") &
pid=$!
sleep 2
kill -INT $pid
t0=$(date +%s%N)
wait $pid
rc=$?
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
out=$(cat "$CASES_DIR/abort.out"); err=$(cat "$CASES_DIR/abort.err")
expect_rc abort 3
valid abort
((ms <= 5000)) && ok "abort: the report soon after Ctrl+C (${ms} ms)" || bad "abort: the report soon after Ctrl+C" "${ms} ms"
json_check "abort: INCOMPLETE, the port group aborted" 'v["verdict"]["verdict"] == "INCOMPLETE" and v["exitStatus"] == 3 and [g for g in v["results"]["notChecked"] if g["group"] == "ports"] == [{"group": "ports", "status": "ABORTED", "reason": "aborted"}] and v["verdict"]["counts"]["notChecked"] >= 1'
json_check "abort: the bundle still written" 'v["bundle"].startswith("'"$a"'/logs/diag_")'

# ---- refused: exit 4, nothing on standard output, nothing written

printf '{"config": ' >"$RUN/broken.json"
printf '{"config": {"CheckCloudRegion": "mars"}}' >"$RUN/mars.json"
while IFS='|' read -r name args want; do
  wd "refused-$name" >/dev/null
  read -ra argv <<<"$args"
  run "refused-$name" check "refused-$name" "${argv[@]}"
  if [[ $rc == 4 && -z $out && $err == *"Error: $want"* ]]; then
    ok "refused: $name: exit 4 with its error"
  else
    bad "refused: $name: exit 4 with 'Error: $want'" "got $rc" "stdout: ${out:0:300}" "stderr: ${err:0:600}"
  fi
  no_files "refused: $name" "$RUN/wd/refused-$name"
done <<EOF
bad-flag|--bogus|unknown flag: --bogus
nothing||nothing to check
region|--region xx|--region: "xx" is not a cloud region
port|--ports $E:70000|--ports: port 70000 is out of range
printer|--printer a_b|--printer: "a_b" is neither an IP address nor a host name
protocols|--printer $P --protocols ipp,lpd|--protocols: "lpd" is not a protocol
protocols-alone|--protocols ipp|--protocols needs --printer
format|--format xml --region eu|invalid format value: "xml"
missing-config|--config $RUN/missing.json|read "$RUN/missing.json"
broken-config|--config $RUN/broken.json|decode "$RUN/broken.json"
unusable-config|--config $RUN/mars.json|the saved configuration "$RUN/mars.json" cannot be used as it is: "mars" is not a cloud region
config-and-flags|--config $RUN/site.json --basic|--config gives the whole selection
no-last|--last|--last: there is no saved configuration
EOF

# ---- the deadline

took blackhole
expect_rc blackhole 2
valid blackhole
((ms >= 59000 && ms <= 73800)) && ok "blackhole: ends by the deadline (${ms} ms)" || bad "blackhole: ends by the deadline" "${ms} ms"
json_check "blackhole: the protocol group timed out, the printer failed" 'v["results"]["notChecked"] == [{"group": "protocols", "status": "TIMEOUT", "reason": "the 60-second limit was reached"}] and v["verdict"]["verdict"] == "NOT READY" and v["verdict"]["counts"]["notChecked"] >= 1 and 59 <= v["tookSeconds"] <= 61'
json_check "blackhole: the protocol group's verdict" '{g["group"]: g["verdict"] for g in v["verdict"]["groups"]}["protocols"] == "INCOMPLETE"'

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
