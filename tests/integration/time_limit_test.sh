#!/usr/bin/env bash
# time_limit.sh: a script that runs past its limit is ended with everything it started, status 1,
# and the log names the case it was in and what was still running; one that ends in time keeps
# its own status.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail=0
bad() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; fail=1; }
script() {  # script BODY: a script that sources checks.sh and runs BODY
  printf 'source %q\n%s\n' "$HERE/checks.sh" "$1" >"$tmp/s.sh"
  echo "$tmp/s.sh"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sleeps of lengths no other run of this test uses at the same moment.
a=30.$$ b=31.$$
s=$(script "case_started 'first case'; case_started 'the slow case'; sleep $a & sleep $b; echo never")
t0=$SECONDS
out=$(bash "$HERE/time_limit.sh" 1 bash "$s"); rc=$?
took=$((SECONDS - t0))
[[ $rc == 1 ]] || bad "over the limit: status 1" "rc=$rc"
((took < 10)) || bad "over the limit: ended soon after the limit" "took ${took} s"
[[ $out == *"TIMEOUT: the script ran into its limit of 1 s"*"s  the slow case"* ]] ||
  bad "over the limit: names the last case started" "$out"
[[ $out == *"sleep $a"* && $out == *"sleep $b"* ]] || bad "over the limit: lists what was still running" "$out"
[[ $out != *never* ]] || bad "over the limit: the script did not go on" "$out"
pgrep -f "sleep ($a|$b)\$" >/dev/null && bad "over the limit: nothing it started is left" "$(pgrep -af "sleep ($a|$b)")"

s=$(script "sleep $a & sleep $b")
out=$(bash "$HERE/time_limit.sh" 1 bash "$s")
[[ $out == *"no case was started yet"* ]] || bad "over the limit before any case: says so" "$out"

for want in 0 3 77; do
  s=$(script "case_started quick; exit $want")
  out=$(bash "$HERE/time_limit.sh" 20 bash "$s"); rc=$?
  [[ $rc == "$want" && -z $out ]] || bad "in time: status $want kept, nothing added" "rc=$rc" "$out"
done
((fail)) || echo "time_limit.sh: all passed"
exit $fail
