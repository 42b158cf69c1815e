#!/bin/bash
# The answers of `cv-compatibility-tool -i`, end to end: tmux types into the real program and reads
# its screen, pipes feed it input that ends. Every run but one declines at "Start checks?", so no
# check runs; each runs in a network namespace of its own with only loopback all the same.
#   refused   an unknown region, a port out of range and a mistyped address are each refused with
#             the reason and asked again; a bracketed IPv6 address with ports is one host
#   defaults  a declined saved selection offers each saved answer as the default: Enter keeps it,
#             "-" clears it
#   ended     the end of input at a question (Ctrl+D, </dev/null, a short pipe) exits 1 with
#             "no answer: standard input ended"; Ctrl+C exits 1 without it
#   v6        "[::1]:9263,9264" run for real: the port checker reaches the IPv6 host
#   interactive_answers_test.sh PATH/TO/cv-compatibility-tool
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) without root, unshare, ip,
# python3 or tmux.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool" >&2; exit 2; }
TOOL="$(readlink -f "$1")"
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"
need_root
need_tools tmux unshare ip python3
need_unshare

work=$(mktemp -d)
sock="$work/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT

# start NAME: runs `-i` in NAME's own folder in a fresh tmux session; the exit status lands in
# NAME.rc.
start() {
  mkdir -p "$work/$1"
  rm -f "$work/$1.rc"
  tmux -S "$sock" new-session -d -s "$1" -x 200 -y 60 \
    "cd '$work/$1' && TERM=xterm-256color unshare --net -- '$TOOL' -i; echo \$? > '$work/$1.rc'; sleep 30"
}
# shellcheck source=tmux_screen.sh
. "$HERE/tmux_screen.sh"
finished() {  # NAME: waits up to 20 s for the exit status and prints it
  local i
  for ((i = 0; i < 200; i++)); do
    [[ -s "$work/$1.rc" ]] && { cat "$work/$1.rc"; return; }
    sleep 0.1
  done
  echo timeout
}
expect_soon() {  # NAME CHECK TEXT: the text appears within 10 s
  if wait_for "$1" "$3"; then ok "$1: $2"; else bad "$1: $2" "missing: $3" "$(screen "$1" | tail -20)"; fi
}
expect_count() {  # NAME CHECK TEXT N: within 10 s, N lines hold the text
  local i
  for ((i = 0; i < 100; i++)); do
    [[ $(screen "$1" | grep -cF -- "$3") == "$4" ]] && { ok "$1: $2"; return; }
    sleep 0.1
  done
  bad "$1: $2" "not $4 times: $3" "$(screen "$1" | tail -20)"
}
decline() {  # NAME: says no at the confirmation and expects exit 0 with nothing saved
  local rc
  answer "$1" "Start checks? (y/n, Default is Y)" "n"
  rc=$(finished "$1")
  [[ $rc == 0 ]] && ok "$1: declined, exit 0" || bad "$1: declined, exit 0" "got $rc" "$(screen "$1" | tail)"
  if compgen -G "$work/$1/logs/diag_*" >/dev/null; then bad "$1: no bundle" "$(ls "$work/$1/logs")"; else ok "$1: no bundle"; fi
}

case_started "refused: wrong answers are asked again"
start refused
answer refused "1. Check this computer" ""
answer refused "2. Check if anything is blocking" "n"
answer refused "(Default is all regions)" "europe"
expect_soon refused "region reason" 'ERROR "europe" is not a cloud region: enter one of us, eu, uk, au, ca, or leave it blank for all regions'
expect_count refused "region asked again" "3. Test connection to the Corvane cloud" 2
answer refused "(Default is all regions)" "EU"
for reply in "127.0.0.30:99999" "127.0.0.30:631,x" "192.168.1.300:9263" "[::1:631"; do
  answer refused "IP address (Client)" "$reply"
done
expect_soon refused "port out of range" "ERROR port 99999 is out of range: ports are numbers from 1 to 65535"
expect_soon refused "no port" 'ERROR "x" is not a port: ports are numbers from 1 to 65535'
expect_soon refused "host of a mistyped address" 'ERROR "192.168.1.300" is neither an IP address nor a host name'
expect_soon refused "bracket missing" 'ERROR "[::1:631": "]" is missing after the IPv6 address'
expect_count refused "ports asked again" "4. Enter test computer’s" 5
answer refused "IP address (Client)" "[::1]:631, 9100"
answer refused "5. Enter a printer IP address" "127.0.0.300"
expect_soon refused "printer address" 'ERROR "127.0.0.300" is neither an IP address nor a host name'
expect_count refused "printer asked again" "5. Enter a printer IP address" 2
answer refused "5. Enter a printer IP address" "::1"
answer refused "6. Check printer communication" "n"
wait_for refused "SUMMARY (Ready to run)" || bad "refused: summary" "$(screen refused | tail)"
expect_soon refused "region as typed" " . Check the connectivity of cloud in:      | EU"
expect_soon refused "IPv6 host" " . Check ports on host:                     | [::1]"
expect_soon refused "its ports" " . Ports to check:                          | 631, 9100"
expect_soon refused "IPv6 printer" " . Printer:                                 | ::1"
decline refused

case_started "defaults: a new selection starts from the saved one"
mkdir -p "$work/defaults/logs"
cat >"$work/defaults/logs/last-config.json" <<'JSON'
{
  "config": {
    "ReadOSInfo": false,
    "CheckWebGateways": true,
    "CheckCloudRegion": "uk",
    "CheckPorts": true,
    "PortCheckHost": "127.0.0.30",
    "PortCheckPorts": [9263, 9265],
    "PrinterIP": "127.0.0.20",
    "Protocols": ["RAW Port 9100", "IPP Port 631", "SNMP"]
  },
  "updatedAt": "20260101120000"
}
JSON
start defaults
answer defaults "Use last saved configuration (y), or create new (n)" "n"
answer defaults "Corvane Tarrow or Vellis. (y/n, Default is n)" ""
answer defaults "preventing access. (y/n, Default is y)" ""
answer defaults "(Enter keeps uk, - clears)" ""
answer defaults "(Enter keeps 127.0.0.30:9263,9265, - clears)" ""
answer defaults "(Enter keeps 127.0.0.20, - clears)" "127.0.0.21"
answer defaults "6. Check printer communication" ""
wait_for defaults "Start checks?" || bad "defaults: summary" "$(screen defaults | tail -30)"
new_summary=$(screen defaults | sed -n '/Use last saved/,$p')
for row in " . Check the presence of web gateways:      | true" \
           " . Check the connectivity of cloud in:      | uk" \
           " . Check ports on host:                     | 127.0.0.30" \
           " . Ports to check:                          | 9263, 9265" \
           " . Printer:                                 | 127.0.0.21" \
           " . Protocol connectivity (9100, IPP, SNMP): | Yes"; do
  grep -qF -- "$row" <<<"$new_summary" && ok "defaults: kept '${row%% |*}'" || bad "defaults: kept '$row'" "$new_summary"
done
grep -qF " . Collect Operating System info:" <<<"$new_summary" &&
  bad "defaults: the saved no is kept" "$new_summary" || ok "defaults: the saved no is kept"
decline defaults

case_started "cleared: - clears a saved answer"
mkdir -p "$work/cleared/logs"
cp "$work/defaults/logs/last-config.json" "$work/cleared/logs/"
start cleared
answer cleared "Use last saved configuration (y), or create new (n)" "n"
answer cleared "1. Check this computer" ""
answer cleared "2. Check if anything is blocking" ""
answer cleared "(Enter keeps uk, - clears)" "-"
answer cleared "(Enter keeps 127.0.0.30:9263,9265, - clears)" "-"
answer cleared "(Enter keeps 127.0.0.20, - clears)" "-"
wait_for cleared "Start checks?" || bad "cleared: summary" "$(screen cleared | tail -30)"
cleared_summary=$(screen cleared | sed -n '/Use last saved/,$p')
grep -qF "all regions (us, eu, uk, au, ca)" <<<"$cleared_summary" && ok "cleared: all regions" || bad "cleared: all regions" "$cleared_summary"
grep -qE "6\. Check printer communication| \. Printer:| \. Check ports on host:" <<<"$cleared_summary" &&
  bad "cleared: no printer, no port check" "$cleared_summary" || ok "cleared: no printer, no port check"
decline cleared

case_started "ended: Ctrl+D, Ctrl+C, </dev/null and a short pipe"
start eof
answer eof "1. Check this computer" "y"
wait_for eof "2. Check if anything is blocking"
keys eof C-d
rc=$(finished eof)
[[ $rc == 1 ]] && ok "eof: Ctrl+D exits 1" || bad "eof: Ctrl+D exits 1" "got $rc"
expect_screen eof "Ctrl+D explained" "ERROR no answer: standard input ended"
start interrupt
wait_for interrupt "1. Check this computer"
keys interrupt C-c
rc=$(finished interrupt)
[[ $rc == 1 ]] && ok "interrupt: Ctrl+C exits 1" || bad "interrupt: Ctrl+C exits 1" "got $rc"
screen interrupt | grep -qF "no answer" && bad "interrupt: no end-of-input line" "$(screen interrupt | tail)" ||
  ok "interrupt: no end-of-input line"

plain() { sed 's/\x1b\[[0-9;]*m//g'; }  # interactive mode writes colours also into a pipe

mkdir -p "$work/pipe"
cd "$work/pipe" || exit 1
unshare --net -- "$TOOL" -i </dev/null >"$work/devnull.out" 2>&1; rc=$?
[[ $rc == 1 ]] && ok "devnull: exit 1" || bad "devnull: exit 1" "got $rc"
[[ $(plain <"$work/devnull.out" | tail -1) == "ERROR no answer: standard input ended" ]] &&
  ok "devnull: explained" || bad "devnull: explained" "$(plain <"$work/devnull.out" | tail -3)"
printf 'y\nn\neurope\n' | unshare --net -- "$TOOL" -i >"$work/short.out" 2>&1; rc=$?
[[ $rc == 1 ]] && ok "short pipe: exit 1" || bad "short pipe: exit 1" "got $rc"
short=$(plain <"$work/short.out")
grep -qF 'ERROR "europe" is not a cloud region' <<<"$short" && [[ $(tail -1 <<<"$short") == "ERROR no answer: standard input ended" ]] &&
  ok "short pipe: refused, then explained" || bad "short pipe: refused, then explained" "$(tail -4 <<<"$short")"
[[ ! -e "$work/pipe/logs" ]] && ok "ended: nothing written" || bad "ended: nothing written" "$(ls -R "$work/pipe/logs")"

case_started "v6: a bracketed IPv6 host with ports reaches the port checker"
# The checks run here, inside the namespace: only the port check has a peer (a listener on
# [::1]:9263); the one cloud region fails at once without a network.
mkdir -p "$work/v6"
unshare --net -- bash -c '
  cd "$1" && ip link set lo up || exit 1
  python3 -c "
import socket, sys, time
s = socket.socket(socket.AF_INET6)
s.bind((\"::1\", 9263))
s.listen(8)
open(sys.argv[1], \"w\").close()
time.sleep(30)" ready &
  for ((i = 0; i < 100; i++)); do [[ -e ready ]] && break; sleep 0.1; done
  printf "n\nn\neu\n[::1]:9263,9264\n\nY\n" | "$2" -i
  kill $!' _ "$work/v6" "$TOOL" >"$work/v6.out" 2>&1
v6=$(plain <"$work/v6.out")
for row in "Port 9263 ([::1]): OPEN" "Port 9264 ([::1]): CLOSED"; do
  grep -qF -- "$row" <<<"$v6" && ok "v6: $row" || bad "v6: $row" "$(grep -F "[PORTS]" -A4 <<<"$v6")"
done

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
