# Shared checks of the integration scripts; sourced after `pass=0; fail=0`.
#   ok NAME                     counts a pass
#   bad NAME DETAIL...          counts a failure, one detail per line
#   json_check NAME PY-EXPR     evaluates the expression with `v` bound to the JSON in $out
#                               (failure details also show $err)

ok() { echo "PASS $1"; pass=$((pass+1)); }
bad() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; fail=$((fail+1)); }

json_check() {
  local name=$1 expr=$2 msg
  if msg=$(python3 -c '
import json, sys
v = json.loads(sys.stdin.read())
ok = eval(sys.argv[1])
if not ok:
    print(json.dumps(v, indent=1)[:3000])
    sys.exit(1)
' "$expr" <<<"$out" 2>&1); then ok "$name"; else bad "$name" "check: $expr" "$msg" "stderr: ${err:-}"; fi
}
