#!/bin/bash
# `cv-compatibility-tool -i` on a narrow real terminal: tmux gives the program a window of 45
# columns inside a private network namespace (hermetic/hermetic-run.sh), where the edge-node port
# check waits on the black-holed address 127.0.0.66 for its 10 seconds while nothing else moves
# the bar (the one cloud region fails at once: no name resolves). Checks that the progress bar
# stays on one screen line, that its clock moves while no step comes, and that the results table
# keeps every line within the window.
#   interactive_width_test.sh PATH/TO/cv-compatibility-tool
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root or when a
# needed tool is missing. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  TOOL="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft dbus-daemon tmux python3
  need_unshare
  exec "$HERE/hermetic/hermetic-run.sh" -- bash "$HERE/interactive_width_test.sh" --inner "$TOOL"
fi

TOOL="$2"
RUN="$HERMETIC_RUN"
COLUMNS_=45
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY NO_COLOR
sock="$RUN/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null' EXIT
# shellcheck source=tmux_screen.sh
. "$HERE/tmux_screen.sh"
# rows NAME: the window's whole history as the terminal shows it, one screen row a line (a line
# the terminal wrapped counts as two or more).
rows() { tmux -S "$sock" capture-pane -t "$1" -p -S - 2>/dev/null; }

case_started "narrow: the dialogue at $COLUMNS_ columns"
mkdir -p "$RUN/narrow"
tmux -S "$sock" new-session -d -s narrow -x $COLUMNS_ -y 40 \
  "cd '$RUN/narrow' && TERM=xterm-256color '$TOOL' -i; echo \$? > '$RUN/narrow.rc'; sleep 600"
answer narrow "1. Check this computer" "n"
answer narrow "2. Check if anything is blocking" "n"
answer narrow "(Default is all regions)" "us"
answer narrow "IP address (Client)" "127.0.0.66"
answer narrow "5. Enter a printer IP address" ""
answer narrow "Start checks? (y/n, Default is Y)" ""

case_started "narrow: the bar while the port check waits"
# Samples of the bar's row while the port check waits; the percentage stays where it is.
if wait_for narrow "Running checks" 10; then
  sleep 1
  samples=()
  for _ in $(seq 10); do
    samples+=("$(screen narrow | grep -F "Running checks" | tail -1)")
    sleep 0.5
  done
  # The most clock labels seen at one percentage: 5 s of samples show 4 or more, however late a
  # busy machine draws; a clock that moves only with the steps shows 1.
  clocks=$(printf '%s\n' "${samples[@]}" | python3 -c '
import re, sys
seen = {}
for row in sys.stdin:
    m = re.search(r"(\d+)% \| (\S+)", row)
    if m:
        seen.setdefault(m.group(1), set()).add(m.group(2))
print(max((len(v) for v in seen.values()), default=0))')
  ((clocks >= 3)) && ok "narrow: the clock moves while the bar waits ($clocks labels)" ||
    bad "narrow: the clock moves while the bar waits" "$clocks labels" "rows:" "${samples[@]}"
  n=$(rows narrow | grep -cF "Running checks")
  [[ $n == 1 ]] && ok "narrow: one bar row while running" || bad "narrow: one bar row while running" "$n rows" "$(rows narrow | tail -8)"
else
  bad "narrow: checks start" "$(rows narrow | tail -10)"
fi

case_started "narrow: the report"
for _ in $(seq 300); do [[ -s $RUN/narrow.rc ]] && break; sleep 0.1; done
rc=$(cat "$RUN/narrow.rc" 2>/dev/null || echo timeout)
[[ $rc == 0 ]] && ok "narrow: exit 0" || bad "narrow: exit 0" "got $rc" "$(rows narrow | tail -20)"
# The bar ends on the same single row, whole: "Running checks", its cells, "100% | ...".
bar=$(rows narrow | grep -F "Running checks")
[[ $(wc -l <<<"$bar") == 1 && $bar == *"100% | "* && $bar != *"░"* ]] &&
  ok "narrow: one bar row at the end" || bad "narrow: one bar row at the end" "$bar"
# The table from its header to the time line: with wrapped lines joined again, none is wider
# than the window, so the terminal wrapped none of them.
table=$(screen narrow | sed -n '/^Check \/ Description/,/^Time: /p' | sed '$d')
n=$(wc -l <<<"$table")
wide=$(python3 -c '
import sys
for line in sys.stdin.read().splitlines():
    if len(line) >= int(sys.argv[1]):
        print(line)' $COLUMNS_ <<<"$table")
((n > 20)) && [[ -z $wide ]] && ok "narrow: $n table rows, none wider than $((COLUMNS_ - 1))" ||
  bad "narrow: table within $((COLUMNS_ - 1)) columns" "$n rows" "$wide"
expect_screen narrow "port rows" "Port 9263 (127.0.0.66):"
grep -q '| \[WARN\]$' <<<"$(grep -F "[PORTS] EdgeNode" <<<"$table")" &&
  ok "narrow: the tag stays on the row's first line" ||
  bad "narrow: the tag stays on the row's first line" "$(grep -F -A2 "[PORTS] EdgeNode" <<<"$table")"
expect_screen narrow "goodbye" "Done. Goodbye!"

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
