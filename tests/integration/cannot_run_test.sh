#!/usr/bin/env bash
# The precondition helpers of checks.sh: a script that cannot run is skipped (77) on a developer's
# machine and fails (1) with CI=true, and says why either way.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail=0
# case: CI value, precondition call, expected status, expected first line
while IFS='|' read -r ci call want line; do
  got=$(CI=$ci bash -c "source '$HERE/checks.sh'; $call; echo ran" 2>&1)
  rc=$?
  if [[ $rc != "$want" || "${got%%$'\n'*}" != "$line" ]]; then
    echo "FAIL CI=$ci $call: status $rc, output: $got"; fail=1
  fi
done <<'CASES'
|need_tools bash no-such-tool-here|77|skipped: no-such-tool-here is not installed
true|need_tools bash no-such-tool-here|1|FAIL: cannot run in CI: no-such-tool-here is not installed
false|need_dir /no/such/dir recordings|77|skipped: no recordings at /no/such/dir
true|need_dir /no/such/dir recordings|1|FAIL: cannot run in CI: no recordings at /no/such/dir
true|need_tools bash; need_dir /|0|ran
CASES
exit $fail
