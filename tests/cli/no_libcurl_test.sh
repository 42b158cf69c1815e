#!/bin/bash
# libcurl is opened on first use, not linked: the executable does not depend on it, commands that
# do not speak HTTP run without it, and without it HTTP transfers fail with a clear error. The
# library is hidden by bind-mounting /dev/null over it in a private mount (and network) namespace.
#   no_libcurl_test.sh PATH/TO/cv-compatibility-tool
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BIN="$(readlink -f "$1")"
source "$HERE/../integration/checks.sh"
pass=0; fail=0

if [[ "${2:-}" != --inner ]]; then
  need_tools ldd ldconfig python3
  if ldd "$BIN" | grep -q libcurl; then bad "the executable does not link libcurl" "$(ldd "$BIN")"
  else ok "the executable does not link libcurl"; fi
  need_root
  need_unshare
  lib=$(ldconfig -p | sed -n 's/.*libcurl\.so\.4 (.*=> //p' | head -1)
  [[ -n $lib ]] || cannot_run "libcurl.so.4 is not installed"
  unshare --net --mount bash -c 'mount --bind /dev/null "$1" && exec bash "$2" "$3" --inner' \
    _ "$(readlink -f "$lib")" "$HERE/no_libcurl_test.sh" "$BIN"
  inner=$?
  echo "$pass passed, $fail failed (outside the namespace)"
  [[ $fail == 0 && $inner == 0 ]]
  exit
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { "$BIN" "$@" >"$work/out" 2>"$work/err" </dev/null; rc=$?; out=$(cat "$work/out"); err=$(cat "$work/err"); }

run version
[[ $rc == 0 && $out == 1.0.8 && -z $err ]] && ok "version runs without libcurl" || bad "version" "rc=$rc" "$out" "$err"
run --format json basic
[[ $rc == 0 && -z $err ]] && json_check "basic runs without libcurl" '"hostname" in v' || bad "basic" "rc=$rc" "$err"
run --format json network cloud --region eu
json_check "cloud: every endpoint fails with an error" \
  'all(not c["ok"] and c["error"] for r in v["regions"] for c in r["checks"]) and len(v["regions"][0]["checks"]) > 0'
[[ $rc == 0 && $(grep -c '^ERROR: cannot load libcurl.so.4: .*; HTTP transfers cannot run {"src":' <<<"$err") == 1 ]] &&
  ok "cloud: one ERROR line says why" || bad "cloud: one ERROR line says why" "rc=$rc" "$err"
echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
