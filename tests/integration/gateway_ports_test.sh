#!/bin/bash
# `network gateway` and `network ports` run as a user would, inside a private network namespace
# (hermetic/hermetic-run.sh): stand-in Zscaler command-line tools on the search path that print
# the answers the check must understand (or fail with the policy text, or hang), a default gateway
# on a veth pair whose neighbour entry carries a Fortinet OUI, loopback listeners, a closed port,
# an unknown name and the black-holed address 127.0.0.66.
#   gateway_ports_test.sh PATH/TO/cv-compatibility-tool
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root or when unshare, ip, nft, dbus-daemon or python3 are missing.
# Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  BIN="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft dbus-daemon python3 ss
  need_unshare
  exec "$HERE/hermetic/hermetic-run.sh" -- bash "$HERE/gateway_ports_test.sh" --inner "$BIN"
fi

BIN="$2"
pass=0; fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy
BASE_PATH=/usr/sbin:/usr/bin:/sbin:/bin

# shellcheck source=checks.sh
. "$HERE/checks.sh"

CASES_DIR=$work  # run, start and took (checks.sh) keep each case's output there


# ---- web gateways

# stand_in NAME SCRIPT-BODY: a directory holding an executable ZSACli.exe with that body.
stand_in() {
  mkdir -p "$work/zs-$1"
  printf '#!/bin/sh\n%s\n' "$2" >"$work/zs-$1/ZSACli.exe"
  chmod +x "$work/zs-$1/ZSACli.exe"
  echo "$work/zs-$1"
}
gw() {  # gw NAME DIR [ARGS...]: `network gateway` in JSON with DIR first on the search path
  local name=$1 dir=$2; shift 2
  run "$name" env PATH="$dir:$BASE_PATH" "$BIN" --format json network gateway "$@"
}
# Two cases wait on 10-second limits: they start now and are judged further on. (Nothing heavy
# runs beside them: 2,000 connects at once slowed them past their bounds on a busy machine.)
hang_dir=$(stand_in hang 'exec sleep 60')
start hang env PATH="$hang_dir:$BASE_PATH" "$BIN" --format json network gateway
start ports-zero "$BIN" network ports --timeout 0 127.0.0.66:9263

gw none "$work/empty"
json_check "gateway: no tool, no gateway" \
  'v[:2] == [{"Name": "zscaler_cli", "RawStatus": "CLI_NOT_FOUND", "Status": "NONE", "Description": "Zscaler CLI not found"}, {"Name": "zscaler_pac_url", "RawStatus": "NONE", "Status": "NONE", "Description": ""}] and v[2]["Name"] == "fortinet_oui" and v[2]["Status"] == "UNKNOWN" and v[2]["RawStatus"].startswith("gateway mac err: ") and len(v) == 3'
[[ $rc == 0 ]] && ok "gateway: exit status 0" || bad "gateway: exit status 0" "rc=$rc $err"

dir=$(stand_in args 'echo "$@" > "'"$work"'/args"; echo "{\"ZIA\": {\"state\": \"on\", \"tunnel_state\": \"tunnel_forwarding\"}, \"ZPA\": {\"State\": \"OFF\", \"Tunnel_State\": \"NONE\"}, \"ZDX\": {\"state\": \"paused\"}}"')
gw services "$dir"
json_check "gateway: one finding per service, sorted, tunnel state first" \
  'v[:3] == [{"Name": "ZDX", "RawStatus": "PAUSED", "Status": "UNKNOWN", "Description": "Zscaler service ZDX reported PAUSED"}, {"Name": "ZIA", "RawStatus": "TUNNEL_FORWARDING", "Status": "ACTIVE", "Description": "Zscaler service ZIA reported TUNNEL_FORWARDING"}, {"Name": "ZPA", "RawStatus": "OFF", "Status": "INACTIVE", "Description": "Zscaler service ZPA reported OFF"}] and v[3]["Name"] == "zscaler_pac_url"'
[[ "$(cat "$work/args" 2>/dev/null)" == "status -s all" ]] && ok "gateway: tool run with status -s all" ||
  bad "gateway: tool run with status -s all" "args: $(cat "$work/args" 2>/dev/null)"
[[ "$err" == "SUPPORT: Running command: $dir/ZSACli.exe status -s all "* ]] &&
  ok "gateway: command line logged at SUPPORT, on standard error with the json format" ||
  bad "gateway: command line logged at SUPPORT" "$log"

# cli_case NAME SCRIPT RAW-STATUS STATUS: the single zscaler_cli finding of a failing tool.
cli_case() {
  local dir; dir=$(stand_in "$1" "$2")
  gw "$1" "$dir"
  json_check "gateway: $1 gives $3" "v[0]['Name'] == 'zscaler_cli' and v[0]['RawStatus'] == '$3' and v[0]['Status'] == '$4' and v[1]['Name'] == 'zscaler_pac_url' and len(v) == 3"
}
cli_case policy 'echo "ERROR: CLI is Disabled from the POLICY" >&2; exit 1' CLI_DISABLED_BY_POLICY ACTIVE
cli_case crash 'echo "unexpected failure"; exit 3' CLI_FAILED_TO_EXECUTE ACTIVE
cli_case empty-set 'echo "{}"' CLI_EMPTY_STATUS_SET ACTIVE
cli_case null-set 'echo null' CLI_EMPTY_STATUS_SET ACTIVE
cli_case not-json 'echo "ZIA: ON"' CLI_RES_FAILED_TO_PARSE ACTIVE
cli_case wrong-types 'echo "{\"ZIA\": {\"state\": true}}"' CLI_RES_FAILED_TO_PARSE ACTIVE
cli_case huge 'head -c 5000000 /dev/zero | tr "\0" "["' CLI_RES_FAILED_TO_PARSE ACTIVE
mkdir -p "$work/zs-noexec" && echo '{}' >"$work/zs-noexec/ZSACli.exe" && chmod -x "$work/zs-noexec/ZSACli.exe"
gw noexec "$work/zs-noexec"
json_check "gateway: a file that cannot run is not the tool" 'v[0]["RawStatus"] == "CLI_NOT_FOUND"'

# A tool that never answers is killed by the group's 10-second deadline; the Fortinet prober,
# which comes after it, is then skipped and the command reports that.
took hang
json_check "gateway: hung tool killed at the deadline" \
  'v == [{"Name": "zscaler_cli", "RawStatus": "CLI_FAILED_TO_EXECUTE", "Status": "ACTIVE", "Description": "Zscaler CLI failed to execute"}, {"Name": "zscaler_pac_url", "RawStatus": "NONE", "Status": "NONE", "Description": ""}]'
[[ $rc == 1 && "$err" == *"Error: 1 prober(s) failed: Fortinet: context deadline exceeded"* && $ms -lt 12000 ]] &&
  ok "gateway: skipped prober reported after printing ($ms ms)" ||
  bad "gateway: skipped prober reported after printing" "rc=$rc ms=$ms" "$err"

# A default gateway whose neighbour entry has a Fortinet OUI. Both ends of the veth pair stay in
# this namespace, and nothing is sent: the neighbour entry is static.
ip link add gw0 type veth peer name gw1 && ip link set gw0 up && ip link set gw1 up &&
  ip addr add 10.77.0.5/24 dev gw0 && ip route add default via 10.77.0.1 dev gw0 &&
  ip neigh add 10.77.0.1 lladdr 00:09:0f:12:34:56 dev gw0 nud permanent
gw fortinet "$work/empty"
json_check "gateway: Fortinet OUI on the default gateway" \
  'v[2] == {"Name": "fortinet_oui", "RawStatus": "DETECTED OUI=00090F via gateway", "Status": "ACTIVE", "Description": ""}'
ip neigh replace 10.77.0.1 lladdr 00:1a:2b:3c:4d:5e dev gw0 nud permanent
gw other-gateway "$work/empty"
json_check "gateway: another maker's gateway" \
  'v[2] == {"Name": "fortinet_oui", "RawStatus": "NONE", "Status": "NONE", "Description": ""}'
run gw-text env PATH="$BASE_PATH" "$BIN" network gateway
[[ $rc == 0 && "$out" == '[]gateway.WebGatewayStatus{'*'Name:        "fortinet_oui",'*'}' ]] &&
  ok "gateway: text dump" || bad "gateway: text dump" "$out"

# ---- edge-node ports

python3 -c '
import socket, time
ss = []
for p in (9263, 9264):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", p)); s.listen(64); ss.append(s)
time.sleep(120)' &
for _ in $(seq 100); do ss -ltn | grep -q '127.0.0.1:9264' && break; sleep 0.05; done

run ports-default "$BIN" network ports 127.0.0.1
want=$'--- EdgeNode Port Connectivity Check ---\n\nHost: 127.0.0.1\nPorts checked: [9263 9264 9266]\nSummary: 2/3 ports open\n\nPort 9263: OPEN\nPort 9264: OPEN\nPort 9266: CLOSED (Error: dial tcp 127.0.0.1:9266: connect: Connection refused)'
[[ $rc == 0 && "$out" == "$want" ]] && ok "ports: default ports, text form" || bad "ports: default ports, text form" "$out" "$err"

run ports-json "$BIN" --format json network ports " localhost:9264,,1,9264 "
json_check "ports: JSON form, order kept, duplicates tried twice" \
  'list(v) == ["host", "ports", "requestedPorts", "summary"] and v["host"] == "localhost" and v["requestedPorts"] == [9264, 1, 9264] and v["summary"] == "2/3 ports open" and [p["status"] for p in v["ports"]] == ["OPEN", "CLOSED", "OPEN"] and "error" not in v["ports"][0] and v["ports"][1]["error"].endswith("Connection refused")'

run ports-unknown "$BIN" --format json network ports no-such-name.test:9263
json_check "ports: unknown name is CLOSED with the lookup error" \
  'v["ports"][0]["status"] == "CLOSED" and "lookup no-such-name.test" in v["ports"][0]["error"]'

run ports-blackhole "$BIN" --format json network ports --timeout 1 blackhole.test:9263,9264
json_check "ports: black-holed host gives ERROR timeout" \
  '[(p["status"], p["error"]) for p in v["ports"]] == [("ERROR", "timeout")] * 2 and v["summary"] == "0/2 ports open"'
(( ms >= 950 && ms < 2000 )) && ok "ports: after the 1 s limit ($ms ms)" || bad "ports: after the 1 s limit" "$ms ms"

took ports-zero
[[ "$out" == *"Port 9263: ERROR (Error: timeout)" ]] && (( ms >= 9900 && ms < 12000 )) &&
  ok "ports: --timeout 0 is 10 s, not shortened by the group deadline ($ms ms)" ||
  bad "ports: --timeout 0 is 10 s" "$ms ms" "$out"

# 1,000 black-holed ports, and beside them the same 1,000 on an address that refuses them at
# once: what the second takes is what starting and ending 1,000 connects costs under the load of
# the moment (seconds, in a sanitizer build on a busy machine).
list=$(seq -s, 1 1000)
start ports-1000 "$BIN" --format json network ports --timeout 3 "127.0.0.66:$list"
start ports-1000-refused "$BIN" --format json network ports --timeout 3 "127.0.0.1:$list"
took ports-1000-refused
refused_ms=$ms
took ports-1000
json_check "ports: 1,000 black-holed ports all time out" \
  'len(v["ports"]) == 1000 and all(p["status"] == "ERROR" and p["error"] == "timeout" for p in v["ports"]) and [p["port"] for p in v["ports"]] == list(range(1, 1001))'
# One 3 s limit for all of them on top of the cost of the connects themselves; two rounds would
# add 6 s.
(( ms < refused_ms + 6000 )) && ok "ports: 1,000 ports in parallel ($ms ms, refused at once: $refused_ms ms)" ||
  bad "ports: 1,000 ports in parallel" "$ms ms, refused at once: $refused_ms ms"

# 1,000 connects need more descriptors than a soft limit of 1024: it is raised to the hard one.
run ports-soft-limit bash -c "ulimit -Sn 1024 && exec \"\$0\" --format json network ports --timeout 1 \"127.0.0.66:$list\"" "$BIN"
json_check "ports: a low soft limit of open files is raised" \
  'len(v["ports"]) == 1000 and all(p["status"] == "ERROR" for p in v["ports"])'
# A connect costs one descriptor and concurrent connects to one name share one lookup: with a hard
# limit of 1024, 1,000 black-holed ports of a host name all time out.
run ports-limit-1024 prlimit --nofile=1024:1024 "$BIN" --format json network ports --timeout 2 "blackhole.test:$list"
json_check "ports: 1,000 ports of a name within 1024 descriptors all time out" \
  'len(v["ports"]) == 1000 and all((p["status"], p["error"]) == ("ERROR", "timeout") for p in v["ports"])'
# With 256, the ports past the limit are ERROR and say that this tool ran out of descriptors; none
# is CLOSED, which would claim the far side refused. (Not in a sanitizer build: UBSan's
# dynamic-type check probes memory through a pipe of its own, and with every descriptor taken it
# reports valid objects as invalid and ends the program.)
if ldd "$BIN" 2>/dev/null | grep -q 'libasan\|libubsan'; then
  echo "SKIP ports: out of open files is ERROR with its reason (sanitizer build)"
else
run ports-limit-256 prlimit --nofile=256:256 "$BIN" --format json network ports --timeout 2 "blackhole.test:$list"
json_check "ports: out of open files is ERROR with its reason, never CLOSED" \
  'len(v["ports"]) == 1000 and all(p["status"] == "ERROR" and (p["error"] == "timeout" or p["error"].startswith("not checked: this tool ran out of file descriptors (")) for p in v["ports"]) and any(p["error"] != "timeout" for p in v["ports"])'
fi

# bad_arg NAME ARGUMENT MESSAGE
bad_arg() {
  run "bad-$1" "$BIN" network ports "$2"
  [[ $rc == 1 && "$err" == "Error: $3"$'\n'"Usage:"* ]] && ok "ports: refuses $1" || bad "ports: refuses $1" "rc=$rc" "$err"
}
bad_arg blank "   " "invalid argument format: empty input"
bad_arg no-host ":80" "invalid argument format: empty host"
bad_arg zero "host:0" "invalid argument format: port number out of range (1-65535): 0"
bad_arg huge "host:99999999999999999999" "invalid argument format: invalid port number: 99999999999999999999"
bad_arg name "host:http" "invalid argument format: invalid port number: http"
bad_arg ipv6 "fe80::1" "invalid argument format: invalid format, use host:port1,port2,... or just host"
run two-args "$BIN" network ports a b
[[ $rc == 1 && "$err" == "Error: accepts 1 arg(s), received 2"* ]] && ok "ports: two arguments" || bad "ports: two arguments" "$err"
run help "$BIN" network ports --help
[[ "$out" == *"9263, 9264 and 9266"*"host:port1,port2,port3"*"Usage:"*"ports <host[:port1,port2,...]>"* ]] &&
  ok "ports: long help" || bad "ports: long help" "$out"

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
