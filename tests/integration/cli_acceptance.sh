#!/usr/bin/env bash
# The built binary's command frame: exit statuses, standard output and standard error.
# usage: cli_acceptance.sh PATH-TO-cv-compatibility-tool
set -uo pipefail
BIN=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
# shellcheck source=checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# run ARGS...: runs the binary, leaving $status, $work/out and $work/err.
run() {
  case_started "$*"
  "$BIN" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
}

check() {  # name, condition...
  local name=$1; shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name"
    echo "  status=$status"
    echo "  stdout: $(head -c 600 "$work/out")"
    echo "  stderr: $(head -c 600 "$work/err")"
  fi
}

starts_with() { [[ "$(head -c ${#2} "$1")" == "$2" ]]; }
contains() { grep -qF -- "$2" "$1"; }
ends_with_empty_line() { [[ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" == '\n\n' ]]; }

run
check "no arguments: exit 1" test "$status" -eq 1
check "no arguments: message then usage" starts_with "$work/err" \
  $'Error: please specify a command or use interactive mode with -i\nUsage:\n  cv-compatibility-tool [flags]'
check "no arguments: nothing on stdout" test ! -s "$work/out"

run --format json basic
check "json basic: exit 0" test "$status" -eq 0
check "json basic: keys in order" python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
assert list(d) == ["hostname", "diskSpace", "osInfo", "groupPolicies"], list(d)
assert d["diskSpace"]["path"] == "/" and d["diskSpace"]["totalGb"] >= d["diskSpace"]["freeGb"]
assert d["osInfo"]["os"] == "linux"
assert d["groupPolicies"] == {"httpPrintingDisabled": {"disabled": False}}, d["groupPolicies"]
' "$work/out"
check "json basic: two-space indent, final line break" starts_with "$work/out" $'{\n  "hostname": {\n    "name": '

for args in "basic" "--format text basic" "basic --format=text"; do
  # shellcheck disable=SC2086
  run $args
  check "$args: exit 0" test "$status" -eq 0
  check "$args: text form" starts_with "$work/out" $'--- Basic System Checks ---\nHostname: '
  check "$args: lines" contains "$work/out" "HTTP Printing Policy: false"
  check "$args: ends with an empty line" ends_with_empty_line "$work/out"
done

run --format JSON basic
check "--format JSON: exit 1" test "$status" -eq 1
check "--format JSON: message" starts_with "$work/err" \
  $'Error: invalid format value: "JSON". Valid values are \'text\' or \'json\'\nUsage:'

run version
check "version: exit 0" test "$status" -eq 0
check "version: text" test "$(od -An -c "$work/out" | tr -d ' \n')" = '1.0.8\n'
run -v version
check "-v version: stdout unchanged" test "$(cat "$work/out")" = "1.0.8"
check "-v version: DEV line first on stderr" starts_with "$work/err" \
  $'DEV: Running cv-compatibility-tool version: 1.0.8\n {"src":"'

for word in completion nonsense; do
  run "$word"
  check "$word: exit 1" test "$status" -eq 1
  check "$word: parser message and hint" starts_with "$work/err" \
    "Error: unknown command \"$word\" for \"cv-compatibility-tool\""
  check "$word: help hint" contains "$work/err" "Run 'cv-compatibility-tool --help' for usage."
done

# The format check runs under the command groups too.
for args in "network info" "printer --ip 192.0.2.1 ping"; do
  # shellcheck disable=SC2086
  run --format xml $args
  check "--format xml $args: exit 1" test "$status" -eq 1
  check "--format xml $args: rejected" starts_with "$work/err" \
    "Error: invalid format value: \"xml\". Valid values are 'text' or 'json'"$'\n'"Usage:"
  check "--format xml $args: nothing on stdout" test ! -s "$work/out"
done

for args in "-h" "--help" "help" "help basic" "network --help" "printer ping -h"; do
  # shellcheck disable=SC2086
  run $args
  check "$args: exit 0" test "$status" -eq 0
  check "$args: usage on stdout" contains "$work/out" "Usage:"
done

# Bad input: always an "Error:" text and exit 1, never a crash.
bad=(
  "--format" "--format= basic" "-" "--" "-vvvx" "--verbose=maybe version" "-i=perhaps"
  "printer" "printer ping" "printer --ip" "network ports" "network ports a b"
  "network ports h --timeout 1e9" "network ports h --timeout -99999999999999999999"
  "basic extra" "version --format" "$(printf 'caf\xc3\xa9')" "$(printf '\xff\xfe')"
  "help nothing-here"
)
for args in "${bad[@]}"; do
  # shellcheck disable=SC2086
  run $args
  check "bad input [$args]: exit 1" test "$status" -eq 1
  check "bad input [$args]: Error: text" contains "$work/err" "Error: "
done

# An empty environment changes nothing.
env -i "$BIN" --format json basic >"$work/out" 2>"$work/err"; status=$?
check "empty environment: exit 0" test "$status" -eq 0

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
