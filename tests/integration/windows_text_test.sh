#!/bin/bash
# The Windows exe's text at its edges, under Wine inside a private network namespace
# (hermetic/hermetic-run.sh): arguments arrive as Unicode (a host name and a word that names no
# command come back in UTF-8 in results and error texts), output redirected to a file is UTF-8
# bytes, "/?" is the help and --version the version, and a run whose input is no console ends
# without waiting for Enter.
#   windows_text_test.sh PATH/TO/cv-compatibility-tool.exe
# WINEPREFIX names a prefix made by wineboot (scripts/windows-build makes one); the test runs on a
# copy of it, so that its own Wine server starts inside the namespace. Wine's console on a
# terminal (script(1)) stands in for a console window: a real cp437/cp850 console window, and the
# wait for Enter in a window that Explorer opened, need a real Windows computer. Skips (exit 77) like the other
# integration scripts; with CI=true a skip is a failure. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WINE=/usr/lib/wine/wine64

if [[ "${1:-}" != --inner ]]; then
  # shellcheck source=wine_common.sh
  . "$HERE/wine_common.sh"
  wine_need "${1:-}"
  exec "$HERE/hermetic/hermetic-run.sh" -- bash "$HERE/windows_text_test.sh" --inner "$EXE"
fi

# shellcheck source=wine_common.sh
. "$HERE/wine_common.sh"
wine_inner "$2"
# Wine builds the program's wide command line from the Unix arguments in the locale's charset.
export LC_ALL=C.UTF-8

# run NAME ARGS...: runs the exe with input from /dev/null; $out and $err are standard output
# and standard error without carriage returns (the files keep the bytes), $rc the exit status.
run() {
  local name=$1; shift
  timeout 60 "$WINE" "$EXE" "$@" </dev/null >"$T/$name.out" 2>"$T/$name.err"
  rc=$?
  out=$(tr -d '\r' <"$T/$name.out")
  err=$(tr -d '\r' <"$T/$name.err")
}
check() {  # check NAME CONDITION...: the condition (a bash test) holds
  local name=$1; shift
  if eval "$*"; then ok "$name"; else bad "$name" "rc=$rc" "stdout: $out" "stderr: $err"; fi
}
# has FILE TEXT: the file holds the text's UTF-8 bytes
has() { grep -qF -- "$2" "$1"; }

E=127.0.0.30
ip addr add $E/8 dev lo
# The name in both forms a resolver may ask for: as it is, and IDNA-encoded.
printf '%s büro.test\n%s xn--bro-hoa.test\n' $E $E >>/etc/hosts
python3 "$HERE/tcp_sinks.py" --read $E:9263 &
for _ in $(seq 100); do ss -ltn | grep -q "$E:9263 " && break; sleep 0.05; done

# ---- arguments as Unicode, redirected output as UTF-8

run word büro
check "a word that names no command comes back in UTF-8 on standard error" \
  '[[ $rc == 1 ]] && has "$T/word.err" "Error: unknown command \"büro\" for \"cv-compatibility-tool\""'
run cjk version 東京
check "characters outside every Western code page come back as they are" \
  '[[ $rc == 1 ]] && has "$T/cjk.err" "unknown command \"東京\" for \"cv-compatibility-tool version\""'
run ports-text network ports büro.test:9263
check "network ports: the host name as given, in UTF-8 on standard output" \
  '[[ $rc == 0 && $out == *"büro.test"* && $out != *"b?ro"* ]] && ! grep -q $'"'"'\xfc'"'"' "$T/ports-text.out"'
run ports-json --format json network ports büro.test:9263
check "network ports: the JSON form names the host in UTF-8" \
  '[[ $rc == 0 ]] && python3 -c "
import json, sys
v = json.load(open(sys.argv[1], encoding=\"utf-8\"))
sys.exit(0 if \"büro.test\" in json.dumps(v, ensure_ascii=False) else 1)" "$T/ports-json.out"'

# ---- /? and --version; no wait for Enter when input is no console

run help --help
run slash '/?'
check "/? prints the help as --help does" \
  '[[ $rc == 0 && $out == "Corvane compatibility check tool"* ]] && cmp -s "$T/slash.out" "$T/help.out"'
run sub-slash network ports '/?'
check "/? after a command prints that command's help" \
  '[[ $rc == 0 && $out == *"cv-compatibility-tool network ports <host[:port1,port2,...]> [flags]"* ]]'
run version version
run dash-version --version
check "--version prints what version prints" \
  '[[ $rc == 0 && $out == 1.* ]] && cmp -s "$T/version.out" "$T/dash-version.out"'
check "input from a file: no question at the end" \
  '! grep -q "Press Enter" "$T"/*.out "$T"/*.err'

# ---- a console: Wine's own, on a terminal that script(1) gives it

# Wine's console writes the UTF-16 it gets to the terminal as UTF-8 and reads bytes written to it
# in its output code page ("büro" so came out as "bÃ¼ro"); it draws a space as a cursor move, so
# the escape sequences go before the texts are compared. The console is the program's alone, as
# one that Explorer opens is: the program asks for Enter, which arrives every two seconds.
if command -v script >/dev/null; then
  (for _ in $(seq 25); do sleep 2; printf '\r'; done) |
    timeout 60 script -qec "$WINE $EXE büro" /dev/null >"$T/console.raw" 2>&1
  rc=$?
  sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$T/console.raw" | tr -d '\r' >"$T/console.out"
  out=$(cat "$T/console.out"); err=""
  check "a console shows the argument as text" \
    '[[ $rc == 1 ]] && grep -aq "command.\{0,3\}\"büro\"" "$T/console.out"'
  check "a console of its own: the program asks for Enter and ends after it" \
    '[[ $rc == 1 ]] && grep -aq "Press.\{0,3\}Enter.\{0,3\}to.\{0,3\}close.\{0,3\}this.\{0,3\}window." "$T/console.out"'

  # Interactive mode switches the console to UTF-8 output with virtual-terminal processing; a
  # probe run before and after it in the same console (cmd /c, so the console is not the
  # program's alone) reads the code page and modes back. The answers end before the checks run.
  if command -v x86_64-w64-mingw32-gcc >/dev/null; then
    x86_64-w64-mingw32-gcc -O2 -o "$T/probe.exe" "$HERE/console_state_probe.c"
    cp "$EXE" "$T/cv-compatibility-tool.exe"
    printf 'n\nn\n\n\n\n' >"$T/answers.txt"
    (cd "$T" && timeout 90 script -qec \
      "$WINE cmd /c 'probe.exe & cv-compatibility-tool.exe -i < answers.txt & probe.exe'" /dev/null) \
      >"$T/modes.raw" 2>&1
    rc=$?
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$T/modes.raw" | tr -d '\r' >"$T/modes.out"
    out=$(grep -ao 'probe:cp=[0-9]*:out=[0-9a-z-]*:in=[0-9a-z-]*' "$T/modes.out")
    err=$(tail -3 "$T/modes.out")
    check "after -i the console has the code page and modes it had before" \
      '[[ $(wc -l <<<"$out") == 2 && $(sed -n 1p <<<"$out") == $(sed -n 2p <<<"$out") ]]'
  else
    [[ ${CI:-} == true ]] && bad "the MinGW C compiler is not installed" ||
      echo "skipped: no x86_64-w64-mingw32-gcc"
  fi
else
  [[ ${CI:-} == true ]] && bad "script (util-linux) is not installed" || echo "skipped: no script(1)"
fi

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
