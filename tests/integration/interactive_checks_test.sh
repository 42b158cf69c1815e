#!/bin/bash
# `cv-compatibility-tool -i` end to end on a real terminal: tmux runs the program inside a private
# network namespace (hermetic/hermetic-run.sh --services), `send-keys` answers the dialogue and
# `capture-pane` reads the report. The peers: every cloud endpoint mapped to a local HTTPS server,
# a printer at 127.0.0.20 (ippeveprinter on 631, a RAW 9100 listener, snmpsimd with a printer
# recording), an edge node at 127.0.0.30 with 9263 and 9266 open and 9264 closed, and the
# black-holed address 127.0.0.66. Four runs at once, each in its own working folder:
#   healthy   everything selected against the healthy peers, then a second run that offers the
#             saved selection
#   blackhole everything selected against the black-holed printer and edge node: ends by the
#             60-second deadline, the protocol group's rows read "not checked" with [TIMEOUT]
#             (skipped with --no-deadline, as the sanitizer builds do)
#   abort     Ctrl+C during the checks: the groups still running read "not checked: aborted"
#             with [ABORTED] in the report and the bundle
#   none      every question answered no: only the network group runs, the bar reaches 30
#   interactive_checks_test.sh [--no-deadline] PATH/TO/cv-compatibility-tool
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root or when a
# needed tool or the printer recordings are missing. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
FIXTURES="$(cd "$HERE/../../.." && pwd)/shared/fixtures/snmprec"

if [[ "${1:-}" != --inner ]]; then
  deadline=1
  [[ "${1:-}" == --no-deadline ]] && { deadline=0; shift; }
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 [--no-deadline] PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  TOOL="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft nginx openssl python3 dbus-daemon ss tmux ippeveprinter snmpsimd
  { /usr/bin/python3 -c 'import h2' || python3 -c 'import h2'; } 2>/dev/null ||
    cannot_run "python3-h2 is not installed"
  need_dir "$FIXTURES" "printer recordings"
  need_unshare
  exec "$HERE/hermetic/hermetic-run.sh" --services -- \
    bash "$HERE/interactive_checks_test.sh" --inner "$TOOL" "$deadline"
fi

TOOL="$2"
DEADLINE_RUN="$3"
RUN="$HERMETIC_RUN"
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD SSL_CERT_DIR CURL_CA_BUNDLE
export SSL_CERT_FILE="$RUN/pki/ca.crt"
sock="$RUN/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null' EXIT

# ---- the peers: cloud endpoints, printer at $P, edge node at $E, black hole at $B
# shellcheck source=interactive_peers.sh
. "$HERE/interactive_peers.sh"

# ---- driving the terminal

# start NAME: runs `-i` in a fresh tmux session in the folder $RUN/NAME (the part of NAME before
# a "-"); the exit status lands in NAME.rc there, and the time it ended (ms) in NAME.end.
start() {
  local name=$1 dir=$RUN/${1%%-*}
  case_started "$name"
  mkdir -p "$dir"
  rm -f "$dir/$name.rc"
  tmux -S "$sock" new-session -d -s "$name" -x 220 -y 80 \
    "cd '$dir' && TERM=xterm-256color SSL_CERT_FILE='$SSL_CERT_FILE' '$TOOL' -i; echo \$? > '$dir/$name.rc'; date +%s%3N > '$dir/$name.end'; sleep 600"
}
dir_of() { echo "$RUN/${1%%-*}"; }
# shellcheck source=tmux_screen.sh
. "$HERE/tmux_screen.sh"
# finished NAME SECONDS: waits for the exit status and prints it ("timeout" when it never came).
finished() {
  local i f; f="$(dir_of "$1")/$1.rc"
  for ((i = 0; i < $2 * 10; i++)); do
    [[ -s $f ]] && { cat "$f"; return; }
    sleep 0.1
  done
  echo timeout
}
now_ms() { date +%s%3N; }
ended_ms() { cat "$(dir_of "$1")/$1.end" 2>/dev/null || now_ms; }
# tag NAME TEXT: the status cell of the first report row holding TEXT ("-" when there is none).
tag() {
  screen "$1" | python3 -c '
import sys
text = sys.argv[1]
for line in sys.stdin.read().splitlines():
    if text in line and (" | " in line or line.endswith(" |")):
        print((line + " ").rsplit(" | ", 1)[1].strip())
        break
else:
    print("-")' "$2"
}
# expect_colour NAME TAG CODE: the tag is written in colour CODE on the terminal.
expect_colour() {
  if tmux -S "$sock" capture-pane -t "$1" -p -e -S - | grep -qF $'\e['"$3m$2"; then ok "$1: $2 in colour $3"
  else bad "$1: $2 in colour $3" "$(tmux -S "$sock" capture-pane -t "$1" -p -e -S - | grep -F "$2" | head -3 | cat -v)"; fi
}
# expect_last_screen NAME CHECK TEXT: the text is on the last screen, the one left when the run
# ended (the window's visible rows, not its history).
expect_last_screen() {
  if tmux -S "$sock" capture-pane -t "$1" -p -J | grep -qF -- "$3"; then ok "$1: $2"
  else bad "$1: $2" "missing on the last screen: $3" "$(tmux -S "$sock" capture-pane -t "$1" -p -J | tail -15)"; fi
}
# expect_no_screen NAME CHECK TEXT: the text is nowhere on the screen.
expect_no_screen() {
  if screen "$1" | grep -qF -- "$3"; then bad "$1: $2" "found: $3" "$(screen "$1" | grep -F -- "$3" | head -3)"; else ok "$1: $2"; fi
}
# expect_tag NAME TEXT TAG...: the row holding TEXT shows one of the tags ("" for none).
expect_tag() {
  local name=$1 text=$2 got w; shift 2
  got=$(tag "$name" "$text")
  for w in "$@"; do [[ $got == "$w" ]] && { ok "$name: '$text' is ${w:-untagged}"; return; }; done
  bad "$name: '$text' tagged $*" "got: '$got'" "$(screen "$name" | grep -F -- "$text" | head -3)"
}
# bundle_check NAME PY-EXPR: evaluates the expression with `r` bound to results.json, `q` to
# request.json, `s` to summary.txt and `d` to details.txt of the newest bundle in NAME's folder,
# and `when` to the six numbers of local time in its name.
bundle_check() {
  local dir bundle msg; dir=$(dir_of "$1")
  bundle=$(ls -t "$dir"/logs/diag_*.zip 2>/dev/null | head -1)
  [[ -n $bundle ]] || { bad "$1: bundle written" "$(ls -la "$dir/logs" 2>&1)"; return; }
  if msg=$(python3 "$HERE/bundle.py" "$bundle" "$2" 2>&1); then ok "$1: bundle: $2"; else bad "$1: bundle: $2" "$msg"; fi
}

everything() {  # NAME EDGE-NODE PRINTER: answers every question with yes, all regions
  answer "$1" "1. Check this computer" ""
  answer "$1" "aren’t preventing access. (y/n, Default is y)" "y"
  answer "$1" "(Default is all regions)" ""
  answer "$1" "computer’s (or another) IP address" "$2"
  answer "$1" "5. Enter a printer IP address" "$3"
  answer "$1" "6. Check printer communication" "y"
}

# ---- the runs, at once: the one that waits for the deadline first

if [[ $DEADLINE_RUN == 1 ]]; then
  start blackhole
  everything blackhole $B $B
  wait_for blackhole "Start checks? (y/n, Default is Y)"
  keys blackhole Enter
  blackhole_t0=$(now_ms)
fi

start healthy
everything healthy $E $P
answer healthy "Start checks? (y/n, Default is Y)" ""

start abort
everything abort $B $B
answer abort "Start checks? (y/n, Default is Y)" ""

start none
answer none "1. Check this computer" "n"
answer none "2. Check if anything is blocking" "n"
answer none "(Default is all regions)" ""
answer none "IP address (Client)" ""
answer none "5. Enter a printer IP address" ""
answer none "Start checks? (y/n, Default is Y)" ""

# Ctrl+C two seconds into the checks: the edge node and printer groups wait on the black hole
# for 10 s and more, so they have not delivered.
if wait_for abort "Running checks" 10; then
  sleep 2
  keys abort C-c
  abort_t0=$(now_ms)
else
  bad "abort: checks start" "$(screen abort | tail -10)"
fi

# ---- everything against healthy peers

rc=$(finished healthy 60)
[[ $rc == 0 ]] && ok "healthy: exit 0" || bad "healthy: exit 0" "got $rc" "$(screen healthy | tail -20)"
expect_screen healthy "bar at the end" "100% |"
expect_screen healthy "operating system row" "Operating System info: "
expect_tag healthy "[GATEWAY] Web gateway agents detection:" "[WARN]" "[NOT DETECTED]"
expect_screen healthy "DNS resolvers" "DNS resolvers found (1)"
expect_screen healthy "all regions" "Regions tested : ALL"
for region in US EU UK AU CA; do expect_screen healthy "region $region" "• Region: $region"; done
expect_tag healthy "All cloud endpoints reachable" "[OK]"
expect_tag healthy "[PORTS] EdgeNode Port connectivity check ($E)" "[WARN]"
expect_tag healthy "Details: Some edge node ports are closed" "[WARN]"
expect_tag healthy "Port 9263 ($E): OPEN" "[OK]"
expect_tag healthy "Port 9264 ($E): CLOSED" "[FAIL]"
expect_tag healthy "Port 9266 ($E): OPEN" "[OK]"
expect_screen healthy "printer section" "Printer & Protocol connectivity ($P)"
expect_tag healthy "Device status: Running" "[OK]"
expect_tag healthy "Printer status: Idle" "[OK]"
expect_tag healthy "[PORT] 9100 (RAW) is OPEN" "[OK]"
expect_tag healthy "[PORT] 631 (IPP) is OPEN" "[OK]"
expect_screen healthy "IPP make and model" "Make Model: Acme LaserBox 9000"
expect_tag healthy "[SNMP] Information retrieved" "[OK]"
expect_tag healthy "Make Model: HP-HP LaserJet MFP M130nw" "[OK]"
expect_screen healthy "bundle saved" "SUCCESS Saved log bundle to $RUN/healthy/logs/diag_"
expect_screen healthy "selection saved" "SUCCESS Saved last configuration to $RUN/healthy/logs/last-config.json"
expect_screen healthy "goodbye" "Done. Goodbye!"
# A closed edge-node port fails: the verdict, in red, and what to do, above the goodbye.
expect_last_screen healthy "verdict" "NOT READY: "
expect_colour healthy "NOT READY: " 31
expect_last_screen healthy "advice for the closed port" "  - Open the edge node's ports (9263, 9264, 9266) from this computer"
bundle_check healthy 'r["verdict"] == "NOT READY" and [f["subject"] for f in r["reasons"] if f["reason"] == "port.closed"] == ["9264"]'
bundle_check healthy '"\nVerdict: NOT READY: " in s and "\n  FAIL port.closed (9264)\n" in s'
bundle_check healthy 'r["network"]["CloudCheckResult"]["OK"] and len(r["network"]["CloudCheckResult"]["Endpoints"]) == 130 and r["network"]["CloudCheckResult"]["Region"] == "ALL"'
bundle_check healthy '[p["Status"] for p in r["ports"]["EdgeNodePorts"]] == ["OPEN", "CLOSED", "OPEN"] and r["ports"]["Status"] == "WARN"'
bundle_check healthy 'r["printer"]["Status"] == "OK" and r["printer"]["printerStatus"] == "idle" and r["protocols"]["PrinterIP"] == ""'
bundle_check healthy 'all(r["protocols"][k]["Status"] == "SUCCESS" for k in ("IPPCheckResult", "SNMPCheckResult", "Raw9100CheckResult")) and r["basic"]["Status"] in ("OK", "WARN")'
bundle_check healthy 'q["PrinterIP"] == "'$P'" and q["PortCheckHost"] == "'$E'" and q["Protocols"] == ["RAW Port 9100", "IPP Port 631", "SNMP"]'
# Every group delivered: no "notChecked" member; the heading of summary.txt, details.txt, dated entries.
bundle_check healthy '"notChecked" not in r and "\nHTTPS proxy: none\nNot checked: none\n\nVerdict: " in s and "\n\nCorvane Compatibility Tool Results\n" in s'
bundle_check healthy 's.startswith("Tool version: ") and ("\nLocal time: %04d-%02d-%02d %02d:%02d:%02d (UTC" % when) in s and "\n   . Printer: '$P'\n" in s'
bundle_check healthy 'd.startswith("Errors, in full\n") and "\nLog lines of the run\n" in d and "ports: Some edge node ports are closed\n" in d'
bundle_check healthy 'all(i.date_time == when[:5] + (when[5] // 2 * 2,) for i in z.infolist())'

# The next run offers the saved selection; declining the start ends it.
start healthy-again
answer healthy-again "Use last saved configuration (y), or create new (n)" ""
expect_screen healthy-again "offer names the file" "From: $RUN/healthy/logs/last-config.json"
expect_screen healthy-again "saved summary" " . Printer:                                 | $P"
if screen healthy-again | grep -q "1. Check this computer"; then bad "healthy-again: no questions"; else ok "healthy-again: no questions"; fi
answer healthy-again "Start checks? (y/n, Default is Y)" "n"
rc=$(finished healthy-again 10)
[[ $rc == 0 ]] && ok "healthy-again: exit 0" || bad "healthy-again: exit 0" "got $rc"
expect_screen healthy-again "abort text" "Process Aborted. Goodbye!"

# ---- every question answered no

rc=$(finished none 60)
[[ $rc == 0 ]] && ok "none: exit 0" || bad "none: exit 0" "got $rc" "$(screen none | tail -20)"
bar=$(screen none | grep -F "100% |" | tail -1)
[[ $(grep -o "█" <<<"$bar" | wc -l) == 30 && $bar != *"░"* ]] && ok "none: the bar reaches 30" ||
  bad "none: the bar reaches 30" "$bar"
expect_tag none "Hostname: " "[SKIPPED]"
expect_tag none "[GATEWAY] Web gateway agents detected" "[SKIPPED]"
expect_screen none "all regions probed" "Regions tested : ALL"
expect_tag none "All cloud endpoints reachable" "[OK]"
expect_tag none "[PORTS] EdgeNode Port connectivity check" "[SKIPPED]"
expect_tag none "Device status: " "[SKIPPED]"
expect_tag none "[SNMP] Information retrieved" "[SKIPPED]"
bundle_check none 'r["ports"]["EdgeNodePorts"] is None and r["ports"]["Status"] == "" and r["printer"]["Status"] == "" and r["basic"]["Hostname"] == "" and r["protocols"]["IPPCheckResult"] is None'
bundle_check none 'len(r["network"]["CloudCheckResult"]["Endpoints"]) == 130 and r["network"]["WebGateways"] is None'
expect_last_screen none "verdict" "READY: 130 OK, 0 WARN, 0 FAIL, 0 not checked"
expect_colour none "READY: 130 OK" 32
bundle_check none 'r["verdict"] == "READY" and r["advice"] == []'

# ---- Ctrl+C during the checks

rc=$(finished abort 30)
abort_ms=$(( $(ended_ms abort) - ${abort_t0:-0} ))
[[ $rc == 0 ]] && ok "abort: exit 0" || bad "abort: exit 0" "got $rc" "$(screen abort | tail -20)"
# the report follows a 1 s pause; 5 s leave a margin for a loaded machine
((abort_ms <= 5000)) && ok "abort: report soon after Ctrl+C (${abort_ms} ms)" || bad "abort: report soon after Ctrl+C" "${abort_ms} ms"
# The groups still waiting on the black hole were not checked; no finding stands for them.
expect_tag abort "[PORTS] EdgeNode Port connectivity check ($B): not checked: aborted" "[ABORTED]"
expect_tag abort "Device status: not checked: aborted" "[ABORTED]"
expect_tag abort "Printer status: not checked: aborted" "[ABORTED]"
expect_tag abort "[PORT] 9100 (RAW): not checked: aborted" "[ABORTED]"
expect_tag abort "[PORT] 631 (IPP): not checked: aborted" "[ABORTED]"
expect_tag abort "[SNMP] Information: not checked: aborted" "[ABORTED]"
expect_colour abort "[ABORTED]" 90
expect_no_screen abort "no fall-back text as a finding" "check aborted"
expect_no_screen abort "no IPP finding" "631 (IPP) is"
expect_tag abort "Hostname: " "[OK Shorter than 15 characters]" "[WARN]"
expect_screen abort "goodbye" "Done. Goodbye!"
# What did not deliver is never a pass.
expect_last_screen abort "verdict" "INCOMPLETE: "
bundle_check abort 'r["verdict"] == "INCOMPLETE" and [g["verdict"] for g in r["groups"] if g["group"] in ("ports", "protocols", "printer")] == ["INCOMPLETE"] * 3'
# results.json keeps the fall-back records as they were and names the groups that did not deliver.
bundle_check abort 'r["ports"]["Error"] == "check aborted" and r["ports"]["Status"] == "" and r["printer"]["Error"] == "check aborted"'
bundle_check abort 'all(r["protocols"][k]["Error"] == "check aborted" and r["protocols"][k]["Status"] == "" for k in ("IPPCheckResult", "SNMPCheckResult", "Raw9100CheckResult"))'
bundle_check abort 'r["basic"]["Status"] in ("OK", "WARN")'
bundle_check abort '[g["group"] for g in r["notChecked"] if g["group"] != "network"] == ["ports", "protocols", "printer"] and all(g["status"] == "ABORTED" and g["reason"] == "aborted" for g in r["notChecked"])'
bundle_check abort '"Not checked: " in s and "ports (aborted), protocols (aborted), printer (aborted)\n" in s and "[PORT] 631 (IPP): not checked: aborted" in s and "[ABORTED]" in s'

# ---- the black hole: the deadline ends the checks

if [[ $DEADLINE_RUN == 1 ]]; then
  rc=$(finished blackhole 90)
  ms=$(( $(ended_ms blackhole) - blackhole_t0 ))
  [[ $rc == 0 ]] && ok "blackhole: exit 0" || bad "blackhole: exit 0" "got $rc" "$(screen blackhole | tail -20)"
  # 60 s of checks, the 1 s pause and the report: 61.5 s, with a fifth of it as margin. The IPP
  # check alone would take 24 x 10 s, so the deadline is what ended it.
  ((ms >= 59000 && ms <= 73800)) && ok "blackhole: ends by the deadline (${ms} ms)" ||
    bad "blackhole: ends by the deadline" "${ms} ms"
  took=$(screen blackhole | sed -n 's/.*(took \([0-9]*\) sec).*/\1/p' | tail -1)
  [[ -n $took ]] && ((took >= 59 && took <= 61)) && ok "blackhole: took $took sec" ||
    bad "blackhole: took 59 to 61 sec" "got '$took'"
  expect_tag blackhole "Port 9263 ($B): ERROR" "[WARN]"
  expect_screen blackhole "port error" "• Error: timeout"
  expect_tag blackhole "Details: Some ports encountered errors during checking" "[WARN]"
  expect_tag blackhole "Details: error probing device" "[FAIL]"
  # The protocol group misses the deadline: its record is empty, and its rows say so.
  for row in "[PORT] 9100 (RAW)" "[PORT] 631 (IPP)" "[SNMP] Information"; do
    expect_tag blackhole "$row: not checked: the 60-second limit was reached" "[TIMEOUT]"
  done
  expect_colour blackhole "[TIMEOUT]" 33
  expect_no_screen blackhole "no IPP finding" "631 (IPP) is"
  expect_no_screen blackhole "no SNMP finding" "Information retrieved"
  bundle_check blackhole 'r["protocols"]["IPPCheckResult"] is None and r["protocols"]["Raw9100CheckResult"] is None'
  bundle_check blackhole 'r["notChecked"] == [{"group": "protocols", "status": "TIMEOUT", "reason": "the 60-second limit was reached"}]'
  bundle_check blackhole '"\nNot checked: protocols (the 60-second limit was reached)\n" in s and "[SNMP] Information: not checked: the 60-second limit was reached" in s and "[TIMEOUT]" in s'
  bundle_check blackhole '"\nprotocols: not checked: the 60-second limit was reached\n" in d and "\nprinter: error probing device" in d'
  expect_tag blackhole "All cloud endpoints reachable" "[OK]"
  expect_screen blackhole "goodbye" "Done. Goodbye!"
  expect_last_screen blackhole "verdict" "NOT READY: "
  bundle_check blackhole 'r["verdict"] == "NOT READY" and {"check.not-finished", "printer.status.unavailable"} <= {f["reason"] for f in r["reasons"]}'
fi

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
