#!/usr/bin/env bash
# `network info` against what `ip` reports: on this machine, and in private network namespaces
# (unshare --net) set up with veth interfaces, addresses, a default route and a static
# neighbour entry for the gateway. Nothing leaves the namespace: veth pairs have both ends
# inside it.
# usage: network_info_test.sh PATH-TO-cv-compatibility-tool
set -uo pipefail

# Inside a namespace: network_info_test.sh --inside SCENARIO BIN OUTDIR
if [[ "${1:-}" == "--inside" ]]; then
  scenario=$2 bin=$3 out=$4
  set -e
  ip link set lo up
  ip link add a0 type veth peer name a1
  ip link add b0 type veth peer name b1
  case "$scenario" in
    loopback-only)
      ;;  # the veth pairs stay down
    *)
      ip link set a0 up
      ip link set a1 up
      ip addr add 10.77.0.5/24 dev a0
      ip addr add 169.254.1.1/16 dev a0
      ip addr add fd00:77::5/64 dev a0 nodad
      ip addr add 9.9.9.9/32 dev a1
      ip addr add 10.99.0.1/24 dev b0  # b0 stays down
      ;;
  esac
  case "$scenario" in
    full)
      ip route add default via 10.77.0.1 dev a0
      ip neigh add 10.77.0.1 lladdr 00:1a:2b:3c:4d:5e dev a0 nud permanent
      ;;
    no-neighbour)
      ip route add default via 10.77.0.1 dev a0
      ;;
    onlink-default)
      ip route add default dev a0
      ip neigh add 10.77.0.1 lladdr 00:1a:2b:3c:4d:5e dev a0 nud permanent
      ;;
  esac
  set +e
  "$bin" --format json network info >"$out/$scenario.json" 2>"$out/$scenario.json.err"
  echo $? >"$out/$scenario.json.rc"
  "$bin" network info >"$out/$scenario.txt" 2>"$out/$scenario.txt.err"
  echo $? >"$out/$scenario.txt.rc"
  ip -j addr show >"$out/$scenario.addr"
  ip -j -4 route show default >"$out/$scenario.route"
  ip -j -4 neigh show >"$out/$scenario.neigh"
  exit 0
fi

BIN=$1
SELF=$(readlink -f "$0")
HERE=$(dirname "$SELF")
# shellcheck source=checks.sh
source "$HERE/checks.sh"
need_tools ip python3
# Here the namespace cases may be left out with a note; CI runs them all.
if [[ ${CI:-} == true ]]; then need_root; need_tools unshare; need_unshare; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0


check() {  # name, command...
  local name=$1; shift
  local msg
  case_started "$name"
  if msg=$("$@" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name"
    [[ -n "$msg" ]] && echo "$msg" | sed 's/^/  /'
  fi
}

# compare NAME [EXPECTED-JSON]: the outputs of a run against `ip`, and against the expected
# record when given.
compare() {
  python3 "$HERE/network_info_compare.py" "$work/$1" "${2:-}"
}

# This machine, whatever its network looks like.
"$BIN" --format json network info >"$work/host.json" 2>"$work/host.json.err"; echo $? >"$work/host.json.rc"
"$BIN" network info >"$work/host.txt" 2>"$work/host.txt.err"; echo $? >"$work/host.txt.rc"
ip -j addr show >"$work/host.addr"
ip -j -4 route show default >"$work/host.route"
ip -j -4 neigh show >"$work/host.neigh"
check "host: matches ip" compare host

# Private namespaces.
if [[ $(id -u) -ne 0 ]] || ! command -v unshare >/dev/null; then
  echo "SKIP: namespace cases need root and unshare"
elif ! unshare --net true 2>/dev/null; then
  echo "SKIP: cannot create a network namespace here"
else
  declare -A expect=(
    [full]='{"ipAddresses": ["10.77.0.5", "9.9.9.9"], "defaultGatewayIP": "10.77.0.1", "DefaultGatewayMacAddr": "00:1a:2b:3c:4d:5e", "wifiSSID": ""}'
    [no-neighbour]='{"ipAddresses": ["10.77.0.5", "9.9.9.9"], "defaultGatewayIP": "10.77.0.1", "DefaultGatewayMacAddr": ""}'
    [onlink-default]='{"defaultGatewayIP": "", "DefaultGatewayMacAddr": ""}'
    [loopback-only]='{"ipAddresses": null, "defaultGatewayIP": "", "DefaultGatewayMacAddr": "", "wifiSSID": ""}'
  )
  for scenario in full no-neighbour onlink-default loopback-only; do
    if ! unshare --net bash "$SELF" --inside "$scenario" "$BIN" "$work" >"$work/setup.log" 2>&1; then
      failed=$((failed + 1))
      echo "FAIL: $scenario: namespace set-up"
      sed 's/^/  /' "$work/setup.log"
      continue
    fi
    check "$scenario: matches ip and the set-up" compare "$scenario" "${expect[$scenario]}"
  done
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
