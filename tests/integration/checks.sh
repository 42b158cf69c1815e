# shellcheck shell=bash
# Shared checks of the integration scripts; sourced after `pass=0; fail=0`.
#   ok NAME                     counts a pass
#   bad NAME DETAIL...          counts a failure, one detail per line
#   json_check NAME PY-EXPR     evaluates the expression with `v` bound to the JSON in $out
#                               (failure details also show $err)
#   case_started NAME           notes that a case starts, for time_limit.sh to name when the
#                               script runs out of time (nothing without $CV_CASE_FILE)
# Running the tool, for scripts that set $CASES_DIR (a scratch folder) first:
#   run NAME COMMAND...         runs it; $out is standard output without log lines, $raw all of
#                               it, $err standard error, $log the log lines of both streams, $rc
#                               the exit status and $ms the wall time
#   start NAME COMMAND...       the same in the background, for a case that waits on a long
#   took NAME                   limit: it runs beside the others, and took waits for it and sets
#                               what run sets

ok() { echo "PASS $1"; pass=$((pass+1)); }
bad() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; fail=$((fail+1)); }

case_started() {
  [[ -z ${CV_CASE_FILE:-} ]] || printf '%s %s\n' "$EPOCHSECONDS" "$*" >>"$CV_CASE_FILE"
}

run() {
  case_started "$1"
  rm -f "$CASES_DIR/$1.status"
  ran "$@"
  took "$1"
}
start() {
  case_started "$1 (in the background)"
  rm -f "$CASES_DIR/$1.status"
  ran "$@" &
}
ran() {  # ran NAME COMMAND...: runs it into NAME's files, its status and time last
  local name=$1 t0 t1 status; shift
  t0=$(date +%s%N)
  "$@" >"$CASES_DIR/$name.out" 2>"$CASES_DIR/$name.err"
  status=$?
  t1=$(date +%s%N)
  echo "$status $(( (t1 - t0) / 1000000 ))" >"$CASES_DIR/$name.status"
}
# rc, ms, raw, out, log and err are took's results, for the script that sourced this file.
# shellcheck disable=SC2034
took() {
  local f=$CASES_DIR/$1
  until [[ -s $f.status ]]; do sleep 0.05; done
  read -r rc ms <"$f.status"
  raw=$(cat "$f.out")
  out=$(grep -v '^\(SUPPORT\|DEV\|ERROR\): ' "$f.out")
  log=$(cat "$f.out" "$f.err" | grep '^\(SUPPORT\|DEV\|ERROR\): ')
  err=$(cat "$f.err")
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
