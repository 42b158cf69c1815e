#!/bin/bash
# The prompt of `cv-compatibility-tool -i` edits its line on a real terminal: tmux runs the
# program at 80 columns (so that the questions wrap), `send-keys` types answers with Left, Home,
# Ctrl+A/E/U/K/W, Backspace, Delete and a bracketed paste, and the summary must show the edited
# answers; the dialogue is declined at "Start checks?", so no check runs and nothing leaves the
# machine. Ctrl+C and Ctrl+D at a question end with status 1, and the terminal is cooked again
# afterwards every time. A FIFO in place of logs/last-config.json does not hold up the start, and
# NO_COLOR and TERM=dumb keep colour off, on the terminal and through a pipe. Everything runs in
# a private network namespace with nothing but a loopback that is down, and every address typed is
# a loopback one: an answer misread could start the checks, and they must reach nobody.
#   interactive_editing_test.sh PATH/TO/cv-compatibility-tool
# Cannot run (skipped here, a failure in CI) when not root, when tmux is missing or when no
# network namespace can be made.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  pass=0; fail=0
  # shellcheck source=checks.sh
  . "$HERE/checks.sh"
  need_root
  need_tools tmux unshare mkfifo timeout
  need_unshare
  exec unshare --net bash "${BASH_SOURCE[0]}" --inner "$(readlink -f "$1")"
fi
TOOL="$2"
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"

work=$(mktemp -d)
sock="$work/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT

# start NAME [ENV...]: runs `-i` in a fresh tmux window of 80 columns in the folder $work/NAME;
# its exit status lands in the file rc there, and the terminal's settings after it in stty.
start() {
  local name=$1; shift
  case_started "$name"
  mkdir -p "$work/$name"
  tmux -S "$sock" new-session -d -s "$name" -x 80 -y 50 \
    "cd '$work/$name' && env TERM=xterm-256color $* '$TOOL' -i; echo \$? > rc.tmp; stty -a > stty; mv rc.tmp rc; sleep 60"
}
# shellcheck source=tmux_screen.sh
. "$HERE/tmux_screen.sh"
# finished NAME: waits up to 20 s for the exit status and prints it.
finished() {
  local i
  for ((i = 0; i < 200; i++)); do
    [[ -s "$work/$1/rc" ]] && { cat "$work/$1/rc"; return; }
    sleep 0.1
  done
  echo timeout
}
# cooked NAME: the terminal was left with line editing and echo on, Ctrl+\ and Ctrl+Z as before.
cooked() {
  local s f missing=""; s=$(cat "$work/$1/stty" 2>/dev/null)
  for f in icanon echo isig; do
    grep -qE "(^| )$f( |$)" <<<"$s" || missing+=" $f"
  done
  grep -qF -- 'quit = ^\;' <<<"$s" || missing+=" quit"
  grep -qF -- 'susp = ^Z;' <<<"$s" || missing+=" susp"
  if [[ -z $missing ]]; then ok "$1: terminal cooked again"; else bad "$1: terminal cooked again" "missing:$missing" "$s"; fi
}
# prompt NAME TEXT: waits for the question.
prompt() { wait_for "$1" "$2" || bad "$1: prompt '$2'" "$(screen "$1" | tail -15)"; }
type_text() { keys "$1" -l -- "$2"; }

case_started "1. Answers edited with the keys and a paste."
start edit
prompt edit "1. Check this computer"
# "no", then Home and Ctrl+K kill it: "y" alone is left (with the keys stored, it reads as no).
type_text edit "no"; keys edit Home C-k; type_text edit "y"; keys edit Enter
prompt edit "2. Check if anything is blocking"
# "ny", Ctrl+A, Delete: "y".
type_text edit "ny"; keys edit C-a Delete Enter
prompt edit "(Default is all regions)"
# A word with a character outside ASCII, Ctrl+U kills it all; then "eu".
type_text edit "garbäge"; keys edit C-u; type_text edit "eu"; keys edit Enter
prompt edit "IP address (Client)"
# Ctrl+W kills "old "; then the address with a digit put in after Left, Ctrl+E, the ports.
type_text edit "old "; keys edit C-w; type_text edit "127.0.0.2"; keys edit Left
type_text edit "1"; keys edit C-e; type_text edit ":9263,92x"; keys edit BSpace
type_text edit "64"; keys edit Enter
prompt edit "5. Enter a printer IP address"
# A bracketed paste whose line break must not end the line, then one more digit.
printf '127.0.0.1\n' >"$work/paste"
tmux -S "$sock" load-buffer "$work/paste"
tmux -S "$sock" paste-buffer -p -t edit
sleep 0.3
type_text edit "5"; keys edit Enter
prompt edit "6. Check printer communication"
keys edit Enter
prompt edit "Start checks? (y/n, Default is Y)"
expect_screen edit "first answer" " . Collect Operating System info:"
expect_screen edit "second answer" " . Check the presence of web gateways:"
expect_screen edit "region" " . Check the connectivity of cloud in:      | eu"
expect_screen edit "port host" " . Check ports on host:                     | 127.0.0.12"
expect_screen edit "ports" " . Ports to check:                          | 9263, 9264"
expect_screen edit "printer" " . Printer:                                 | 127.0.0.15"
expect_screen edit "protocols" " . Protocol connectivity (9100, IPP, SNMP): | Yes"
# The question's line shows the answer once, redrawn in place over the wrapped prompt.
expect_screen edit "redrawn in place" "replication. (press Enter to skip): 127.0.0.12:9263,9264"
if tmux -S "$sock" capture-pane -t edit -p -S - | grep -q '\^\[\|\[D\|200~'; then
  bad "edit: no key shown as text" "$(screen edit | tail -30)"
else
  ok "edit: no key shown as text"
fi
type_text edit "n"; keys edit Enter
rc=$(finished edit)
[[ $rc == 0 ]] && ok "edit: declined, exit 0" || bad "edit: declined, exit 0" "got $rc" "$(screen edit | tail)"
expect_screen edit "abort text" "Process Aborted. Goodbye!"
[[ ! -e "$work/edit/logs" ]] && ok "edit: nothing written" || bad "edit: nothing written" "$(ls -R "$work/edit")"
cooked edit

case_started "2. Ctrl+C in the middle of an answer."
start interrupt
prompt interrupt "1. Check this computer"
type_text interrupt "ye"; keys interrupt Left
sleep 0.2
keys interrupt C-c
rc=$(finished interrupt)
[[ $rc == 1 ]] && ok "interrupt: exit 1" || bad "interrupt: exit 1" "got $rc" "$(screen interrupt | tail)"
cooked interrupt

case_started "3. Ctrl+D on an emptied line."
start eof
prompt eof "1. Check this computer"
type_text eof "y"; keys eof BSpace C-d
rc=$(finished eof)
[[ $rc == 1 ]] && ok "eof: exit 1" || bad "eof: exit 1" "got $rc" "$(screen eof | tail)"
cooked eof

case_started "4. A FIFO at logs/last-config.json."
mkdir -p "$work/fifo/logs"
mkfifo "$work/fifo/logs/last-config.json"
start fifo
if wait_for fifo "1. Check this computer"; then ok "fifo: the questions start"; else bad "fifo: the questions start" "$(screen fifo)"; fi
if screen fifo | grep -q "Last Saved Configuration"; then bad "fifo: no offer" "$(screen fifo)"; else ok "fifo: no offer"; fi
keys fifo C-c
rc=$(finished fifo)
[[ $rc == 1 ]] && ok "fifo: Ctrl+C, exit 1" || bad "fifo: Ctrl+C, exit 1" "got $rc"
# Through a pipe as well: the whole dialogue, declined.
mkdir -p "$work/pipe/logs"
mkfifo "$work/pipe/logs/last-config.json"
out=$(cd "$work/pipe" && printf 'n\nn\n\n\n\nn\n' | timeout -k 2 15 "$TOOL" -i 2>&1); rc=$?
[[ $rc == 0 ]] && ok "fifo through a pipe: exit 0" || bad "fifo through a pipe: exit 0" "got $rc" "${out: -500}"
grep -qF "Process Aborted. Goodbye!" <<<"$out" && ok "fifo through a pipe: declined" || bad "fifo through a pipe: declined" "${out: -500}"

case_started "5. NO_COLOR and TERM=dumb."
dialogue='n\nn\n\n\n\nn\n'
for v in "" "NO_COLOR=1" "TERM=dumb"; do
  out=$(cd "$work" && printf "$dialogue" | env $v timeout -k 2 15 "$TOOL" -i 2>&1)
  n=$(grep -c $'\e' <<<"$out")
  if [[ -z $v ]]; then
    [[ $n -gt 0 ]] && ok "pipe: colour by default" || bad "pipe: colour by default" "${out:0:300}"
  else
    [[ $n == 0 ]] && ok "pipe, $v: no escape sequence" || bad "pipe, $v: no escape sequence" "$(grep $'\e' <<<"$out" | head -3 | cat -v)"
  fi
done
start nocolor NO_COLOR=1
prompt nocolor "1. Check this computer"
type_text nocolor "xy"; keys nocolor Left BSpace Enter
prompt nocolor "2. Check if anything is blocking"
if tmux -S "$sock" capture-pane -t nocolor -p -e -S - | grep -q $'\e\\['; then
  bad "nocolor: no colour on the screen" "$(tmux -S "$sock" capture-pane -t nocolor -p -e | head -5 | cat -v)"
else
  ok "nocolor: no colour on the screen"
fi
expect_screen nocolor "still edited" "Vellis. (y/n, Default is y): y"
keys nocolor C-c
rc=$(finished nocolor)
[[ $rc == 1 ]] && ok "nocolor: exit 1" || bad "nocolor: exit 1" "got $rc"

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
