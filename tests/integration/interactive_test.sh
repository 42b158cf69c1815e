#!/bin/bash
# Interactive mode's screens on a real terminal: tmux runs interactive_probe (the dialogue, a
# progress bar, the report and the log bundle over made-up results, no network), `send-keys`
# answers and `capture-pane` reads the screen. Runs without and with a saved selection, declines
# the start, and presses Ctrl+C during a question; reads the bundle back with unzip -t, zipinfo and
# Python's zipfile. The probe runs in a time zone of UTC+05:30 with an HTTPS proxy (user and
# password included) in its environment, which the bundle's heading names without credentials.
#   interactive_test.sh PATH/TO/interactive_probe
# Cannot run (skipped here, a failure in CI) when tmux, unzip, zipinfo or python3 are missing.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/interactive_probe" >&2; exit 2; }
PROBE="$(readlink -f "$1")"
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"
need_tools tmux unzip zipinfo python3

work=$(mktemp -d)
sock="$work/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

# start NAME ARGS...: runs the probe in a fresh tmux session; its exit status lands in NAME.rc.
start() {
  local name=$1; shift
  rm -f "$work/$name.rc"
  tmux -S "$sock" new-session -d -s "$name" -x 200 -y 60 \
    "cd '$work' && env -u NO_PROXY -u no_proxy -u https_proxy TERM=xterm-256color TZ=XST-5:30 HTTPS_PROXY=http://user:s3cret@proxy.test:3128 '$PROBE' $* ; echo \$? > '$work/$name.rc'; sleep 30"
}
# shellcheck source=tmux_screen.sh
. "$HERE/tmux_screen.sh"
# finished NAME: waits up to 20 s for the exit status and prints it.
finished() {
  local i
  for ((i = 0; i < 200; i++)); do
    [[ -s "$work/$1.rc" ]] && { cat "$work/$1.rc"; return; }
    sleep 0.1
  done
  echo timeout
}

case_started "1. No saved selection: every question, the summary, start."
mkdir -p expect
start fresh --expect "$work/expect"
wait_for fresh "Version: " && ok "fresh: header" || bad "fresh: header" "$(screen fresh)"
if screen fresh | grep -q "Last Saved Configuration"; then bad "fresh: no offer" "$(screen fresh)"; else ok "fresh: no offer"; fi
answer fresh "1. Check this computer" ""
answer fresh "aren’t preventing access. (y/n, Default is y)" "y"
answer fresh "(Default is all regions)" " eu "
answer fresh "computer’s (or another) IP address" "10.0.0.5:9263, 9265"
answer fresh "5. Enter a printer IP address" "192.0.2.10"
answer fresh "6. Check printer communication" "yes"
wait_for fresh "SUMMARY (Ready to run)"
expect_screen fresh "ports in summary" " . Ports to check:                          | 9263, 9265"
expect_screen fresh "region in summary" " . Check the connectivity of cloud in:      | eu"
answer fresh "Start checks? (y/n, Default is Y)" ""
rc=$(finished fresh)
[[ $rc == 0 ]] && ok "fresh: exit 0" || bad "fresh: exit 0" "got $rc" "$(screen fresh | tail -20)"
expect_screen fresh "progress bar" "100% |"
expect_screen fresh "report" "Hostname: desk-01"
expect_screen fresh "tag" "[OK Shorter than 15 characters]"
expect_screen fresh "bundle saved" "SUCCESS Saved log bundle to $work/logs/diag_"
expect_screen fresh "selection saved" "SUCCESS Saved last configuration to $work/logs/last-config.json"
expect_screen fresh "goodbye" "Done. Goodbye!"
if tmux -S "$sock" capture-pane -t fresh -p -e -S - | grep -q $'\e\\[92m\\[OK\\]'; then ok "fresh: colours reach the terminal"; else bad "fresh: colours reach the terminal"; fi

bundle=$(ls "$work"/logs/diag_*.zip 2>/dev/null | head -1)
if [[ -n $bundle ]]; then
  unzip -tq "$bundle" >/dev/null && ok "bundle: unzip -t" || bad "bundle: unzip -t" "$(unzip -t "$bundle" 2>&1)"
  zi=$(zipinfo "$bundle")
  names=$(zipinfo -1 "$bundle" | tr '\n' ' ')
  [[ $names == "request.json results.json summary.txt details.txt report.html " ]] && ok "bundle: entries in order" || bad "bundle: entries in order" "$names"
  [[ $(grep -c ' defN ' <<<"$zi") == 5 ]] && ok "bundle: Deflate" || bad "bundle: Deflate" "$zi"
  # report.html is the page, and the same page lies beside the bundle under the bundle's digits.
  page="$work/logs/report_$(basename "$bundle" .zip | cut -c6-).html"
  if unzip -p "$bundle" report.html | cmp -s - "$page" && grep -q '<p class="line"><strong>' "$page"; then
    ok "bundle: report.html is the page beside it"
  else
    bad "bundle: report.html is the page beside it" "$(ls "$work/logs")" "$(unzip -p "$bundle" report.html | head -c 300)"
  fi
  # The entries carry the run's local time: the day of the bundle's name (zipinfo -T: yyyymmdd.hhmmss).
  day=$(basename "$bundle" | cut -c6-13)
  [[ $(zipinfo -T "$bundle" | grep -c " $day\.[0-9]\{6\} ") == 5 ]] && ok "bundle: dated $day" || bad "bundle: dated $day" "$(zipinfo -T "$bundle")"
  if msg=$(python3 "$HERE/interactive_files.py" bundle "$bundle" "$work/expect" "$(hostname)" 2>&1); then ok "bundle: python zipfile round trip"; else bad "bundle: python zipfile round trip" "$msg"; fi
else
  bad "bundle: written" "$(ls -la "$work/logs" 2>&1)"
fi
if python3 "$HERE/interactive_files.py" last-config "$work/logs/last-config.json"
then ok "last-config.json"; else bad "last-config.json" "$(cat "$work/logs/last-config.json")"; fi

case_started "2. The saved selection is offered and used with an empty answer."
start saved --results problems
answer saved "Use last saved configuration (y), or create new (n)" ""
if screen saved | grep -q "1. Check this computer"; then bad "saved: no questions" "$(screen saved)"; else ok "saved: no questions"; fi
expect_screen saved "source" "From: $work/logs/last-config.json"
expect_screen saved "saved summary" " . Printer:                                 | 192.0.2.10"
answer saved "Start checks? (y/n, Default is Y)" "Y"
rc=$(finished saved)
[[ $rc == 0 ]] && ok "saved: exit 0" || bad "saved: exit 0" "got $rc"
expect_screen saved "hostile texts stripped" "Make Model: Evil]0;owned Printer"
expect_screen saved "gateway warning" "ZSCALER: ACTIVE (TUNNEL [2JUP) – TRAFFIC IS INSPECTED & LOGGED"
# A long error keeps its cause in the table; the note names the bundle's file with the full text.
expect_screen saved "error cut before its cause" "• Details: error probing device: lookup third-floor-ea...: no such host"
expect_screen saved "note" " check details.txt in the log bundle."
bundle=$(ls -t "$work"/logs/diag_*.zip | head -1)
full="printer: error probing device: lookup third-floor-east-wing-colour-mfp.printers.example.com: no such host"
unzip -p "$bundle" details.txt | grep -qxF "$full" && ok "saved: details.txt holds the whole error" ||
  bad "saved: details.txt holds the whole error" "$(unzip -p "$bundle" details.txt 2>&1 | head -20)"

case_started "3. A new selection instead, then declining the start."
before=$(ls "$work"/logs | wc -l)
start decline
answer decline "Use last saved configuration (y), or create new (n)" "n"
answer decline "1. Check this computer" "n"
answer decline "2. Check if anything is blocking" "n"
# "-" clears the saved answer that each of these offers.
answer decline "(Enter keeps eu, - clears)" "-"
answer decline "IP address (Client)" "-"
answer decline "5. Enter a printer IP address" "-"
wait_for decline "SUMMARY (Ready to run)"
if screen decline | grep -q "6. Check printer communication"; then bad "decline: question 6 skipped"; else ok "decline: question 6 skipped"; fi
expect_screen decline "all regions" "all regions (us, eu, uk, au, ca)"
answer decline "Start checks? (y/n, Default is Y)" "yes"
rc=$(finished decline)
[[ $rc == 0 ]] && ok "decline: exit 0" || bad "decline: exit 0" "got $rc"
expect_screen decline "abort text" "Process Aborted. Goodbye!"
[[ $(ls "$work"/logs | wc -l) == "$before" ]] && ok "decline: nothing written" || bad "decline: nothing written" "$(ls "$work/logs")"

case_started "4. Ctrl+C while a question is open."
rm -f "$work/logs/last-config.json"
start interrupt
answer interrupt "1. Check this computer" "y"
wait_for interrupt "2. Check if anything is blocking"
keys interrupt C-c
rc=$(finished interrupt)
[[ $rc == 1 ]] && ok "interrupt: exit 1" || bad "interrupt: exit 1" "got $rc" "$(screen interrupt | tail)"
[[ ! -e "$work/logs/last-config.json" ]] && ok "interrupt: nothing saved" || bad "interrupt: nothing saved"

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
