# shellcheck shell=bash
# Sourced by the tests that drive `cv-compatibility-tool -i` in tmux: reading a window's screen,
# waiting for a text, typing answers. The caller sets `sock` (the tmux server's socket) and
# defines `ok` and `bad` (see checks.sh).

# screen NAME: the window's whole history, wrapped lines joined.
# shellcheck disable=SC2154  # sock is the caller's
screen() { tmux -S "$sock" capture-pane -t "$1" -p -J -S - 2>/dev/null; }
# wait_for NAME TEXT [SECONDS]: waits for the text on the screen (10 s by default).
wait_for() {
  local i
  for ((i = 0; i < ${3:-10} * 10; i++)); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
keys() { tmux -S "$sock" send-keys -t "$1" "${@:2}"; }
# answer NAME PROMPT-TEXT REPLY: waits for the prompt, then types the reply and Enter.
answer() {
  if ! wait_for "$1" "$2"; then
    bad "$1: prompt '$2'" "$(screen "$1" | tail -15)"
    return 1
  fi
  keys "$1" -l -- "$3"
  keys "$1" Enter
  sleep 0.2
}
expect_screen() {  # NAME CHECK TEXT
  if screen "$1" | grep -qF -- "$3"; then ok "$1: $2"; else bad "$1: $2" "missing: $3" "$(screen "$1" | tail -20)"; fi
}
