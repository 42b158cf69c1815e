# Shared checks of the integration scripts; sourced after `pass=0; fail=0`.
#   ok NAME                     counts a pass
#   bad NAME DETAIL...          counts a failure, one detail per line
#   json_check NAME PY-EXPR     evaluates the expression with `v` bound to the JSON in $out
#                               (failure details also show $err)
#   case_started NAME           notes that a case starts, for time_limit.sh to name when the
#                               script runs out of time (nothing without $CV_CASE_FILE)

ok() { echo "PASS $1"; pass=$((pass+1)); }
bad() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; fail=$((fail+1)); }

case_started() {
  [[ -z ${CV_CASE_FILE:-} ]] || printf '%s %s\n' "$EPOCHSECONDS" "$*" >>"$CV_CASE_FILE"
}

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

# Time limits in the scripts keep a margin that load cannot eat: at least a second, or a fifth of
# the bound when that is more. Speed is measured in bench/, not here.

# Preconditions, checked before a script starts its peers. A script that cannot run here ends at
# once: on a developer's machine it is skipped (exit 77, shown as skipped by CTest) with the reason;
# with CI=true it fails (exit 1), so CI never goes green without having run it.
#   cannot_run REASON           ends the script
#   need_root                   root, for network namespaces
#   need_tools TOOL...          every tool on the search path
#   need_unshare                a private network and mount namespace can be made
#   need_dir DIR WHAT           DIR exists
cannot_run() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: cannot run in CI: $*"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}
need_root() { [[ $(id -u) == 0 ]] || cannot_run "needs root for network namespaces"; }
need_tools() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || cannot_run "$tool is not installed"; done
}
need_unshare() { unshare --net --mount true 2>/dev/null || cannot_run "unshare is not permitted here"; }
need_dir() { [[ -d $1 ]] || cannot_run "no $2 at $1"; }
