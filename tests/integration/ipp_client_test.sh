#!/bin/bash
# End-to-end test of the IPP client in a private network namespace: Get-Printer-Attributes
# against a real IPP printer (ippeveprinter) over IPP and IPPS, cross-checked with ipptool, and
# against a hostile IPP server on loopback (random bytes, short and truncated messages, a bad
# group tag, an error status, a response that never ends, one that sends 1 GiB).
#   ipp_client_test.sh PATH/TO/ipp_probe
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root or when unshare, ippeveprinter, ipptool, python3 or dbus-daemon
# are missing. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/ipp_probe" >&2; exit 2; }
  PROBE="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft ippeveprinter ipptool python3 dbus-daemon ss
  need_unshare
  exec "$HERE/hermetic/hermetic-run.sh" -- bash "$HERE/ipp_client_test.sh" --inner "$PROBE"
fi

PROBE="$2"
RUN="$HERMETIC_RUN"
pass=0; fail=0; out=""; rc=0
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD

# shellcheck source=checks.sh
. "$HERE/checks.sh"
bad() { echo "FAIL $1"; shift; echo "  $*"; fail=$((fail+1)); }

# probe NAME REGEX PROBE-ARGS...: runs the probe; its output (lines joined by spaces) must match
# the extended regular expression, and it must not have died from a signal.
probe() {
  local name=$1 regex=$2; shift 2
  case_started "$name"
  out=$("$PROBE" "$@" 2>/dev/null | tr '\n' ' '); rc=${PIPESTATUS[0]}
  judge "$name" "$regex"
}
judge() {  # judge NAME REGEX: the last probe's output and status
  if [[ $rc -lt 2 && $out =~ $2 ]]; then ok "$1"; else bad "$1" "rc=$rc expected /$2/, got: $out"; fi
}
# probe_start KEY PROBE-ARGS... and later probe_took KEY NAME REGEX: probe, with the probe running
# in the background in between, for a case that waits long: it runs beside the others.
probe_start() {
  local key=$1; shift
  case_started "$key (in the background)"
  { "$PROBE" "$@" 2>/dev/null | tr '\n' ' ' >"$RUN/$key.bg"; echo "${PIPESTATUS[0]}" >"$RUN/$key.bgrc"; } &
}
probe_took() {
  until [[ -s $RUN/$1.bgrc ]]; do sleep 0.05; done
  out=$(cat "$RUN/$1.bg"); rc=$(cat "$RUN/$1.bgrc")
  judge "$2" "$3"
}
# within NAME MIN MAX: the last run's ms figure lies in [MIN, MAX].
within() {
  local ms; ms=$(sed -n 's/.*ms=\([0-9]*\).*/\1/p' <<<"$out")
  if [[ -n $ms && $ms -ge $2 && $ms -le $3 ]]; then ok "$1"; else bad "$1" "expected ${2}..${3} ms, got: $out"; fi
}
# memory NAME MAX_KB: the last run's peak resident size stays below MAX_KB.
memory() {
  echo "measured: $1: $(sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' <<<"$out") KiB"
  local kb; kb=$(sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' <<<"$out")
  if [[ -n $kb && $kb -le $2 ]]; then ok "$1"; else bad "$1" "expected at most $2 KiB, got: $out"; fi
}
wait_port() {
  for _ in $(seq 100); do ss -ltn | grep -q "[:.]$1 " && return 0; sleep 0.05; done
  return 1
}

# --- A real printer ---------------------------------------------------------------------------

MAKE="Acme"; MODEL="LaserBox 9000"
FORMATS="application/pdf,image/pwg-raster,image/urf"
mkdir -p "$RUN/keys"
ippeveprinter -n localhost -p 631 -M "$MAKE" -m "$MODEL" -f "$FORMATS" -K "$RUN/keys" -r off \
  "Test Printer" >"$RUN/ippeveprinter.log" 2>&1 &
wait_port 631 || { bad "ippeveprinter starts" "$(tail -5 "$RUN/ippeveprinter.log")"; }

URI=ipp://localhost:631/ipp/print
WANT_FORMATS="application/octet-stream,$FORMATS"
WANT_URIS="ipp://localhost:631/ipp/print,ipps://localhost:631/ipp/print"
for uri in "$URI" ipps://localhost:631/ipp/print https://localhost:631/ipp/print; do
  probe "attributes over $uri" \
    "status=0 printer-make-and-model=$MAKE $MODEL document-format-supported=$WANT_FORMATS printer-uri-supported=$WANT_URIS printer-state=3 groups=1,4 " \
    "$uri"
done
probe "IPv6 literal" "status=0 printer-make-and-model=$MAKE $MODEL " 'ipp://[::1]:631/ipp/print'
probe "one requested attribute" "status=0 printer-make-and-model=$MAKE $MODEL document-format-supported= " \
  --attrs printer-make-and-model "$URI"
probe "repeated requests over one client" "status=0 printer-make-and-model=$MAKE $MODEL " --repeat 20 "$URI"
# The printer checks only the path of printer-uri: another path gets an IPP error status.
probe "unknown printer path" "status=1[0-9]{3} " ipp://localhost:631/ipp/nothing-here
probe "nobody listening" "error=.*(refused|connect)" ipp://127.0.0.1:632/ipp/print

# ipptool sends the same request and must see the same values.
ATTRS="printer-is-accepting-jobs,printer-state,printer-state-reasons,media-col-supported,printer-make-and-model,operations-supported,ipp-versions-supported,sides-supported,finishings-supported,copies-supported,document-format-supported,document-format-default,printer-device-id,pdl-override-supported,printer-uri-supported,uri-authentication-supported"
cat >"$RUN/gpa.test" <<EOF
{
  NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR keyword requested-attributes $ATTRS
  STATUS successful-ok
  DISPLAY printer-make-and-model
  DISPLAY document-format-supported
  DISPLAY printer-uri-supported
}
EOF
tool=$(ipptool -T 5 -t "$URI" "$RUN/gpa.test" 2>&1)
ours=$("$PROBE" "$URI" 2>/dev/null)
tool_value() { sed -n "s/^ *$1 ([^)]*) = //p" <<<"$tool"; }
our_value() { sed -n "s/^$1=//p" <<<"$ours"; }
for attr in printer-make-and-model document-format-supported printer-uri-supported; do
  t=$(tool_value "$attr"); o=$(our_value "$attr")
  if [[ -n $t && $t == "$o" ]]; then ok "ipptool agrees on $attr"; else bad "ipptool agrees on $attr" "ipptool: '$t', ours: '$o' (ipptool said: $tool)"; fi
done

# --- A hostile server ---------------------------------------------------------------------------

python3 "$HERE/ipp_hostile_server.py" "$RUN/echo.log" 2>"$RUN/hostile.err" &
wait_port 8631 || bad "hostile server starts" "$(cat "$RUN/hostile.err")"
H=ipp://127.0.0.1:8631
# The default limit of a never-ending answer is 15 s: that case starts now and is judged below.
probe_start never-default "$H/never"

probe "request headers" "status=0 " "$H/echo"
req=$(cat "$RUN/echo.log" 2>/dev/null)
# The body goes out in chunks: a chunk size line, then the message header 01 01 00 0B.
for want in "Content-Type: application/ipp" "Accept-Encoding: identity" "Transfer-Encoding: chunked" \
            "BODY [0-9a-f]+0d0a0101000b"; do
  if grep -qiE "^$want" <<<"$req"; then ok "sent $want"; else bad "sent $want" "$req"; fi
done
if grep -qi "^Expect:" <<<"$req"; then bad "no Expect header" "$req"; else ok "no Expect header"; fi

probe "a server that drops kept-alive connections: 30 requests" "status=0 " --repeat 30 "$H/kaclose"
probe "body of 7 bytes" "error=insufficient data in response " "$H/seven"
probe "name length past the end" \
  "error=failed to decode attribute groups: key length exceeds available space at offset 0x9, length=255, datalen=13 " \
  "$H/namepast"
probe "group tag 0x20" \
  "error=failed to decode attribute groups: expected group tag at beginning of IPP response but got: 32 " "$H/group20"
probe "value length past the end" "error=failed to decode attribute groups: out of data reading chunk " \
  "$H/valuepast"
probe "malformed attribute keeps the response" \
  "error=malformed attributes returned malformed=1 status=0 " "$H/malformed"
probe "bytes after the end tag" "status=0 printer-make-and-model=Acme .*groups=4,256 " "$H/trailing"
probe "HTTP 500" "error=http error: 500 status code returned " "$H/500"
probe "printer-make-and-model as textWithLanguage: the text alone" \
  "status=0 printer-make-and-model=Brother MFC-J5320DW " "$H/withlang"

random_ok=1
for seed in $(seq 1 40); do
  out=$("$PROBE" "$H/random/$seed" 2>&1); rc=$?
  if [[ $rc -ge 2 || ! $out =~ (error=|status=) ]]; then random_ok=0; bad "random bytes (seed $seed)" "rc=$rc $out"; break; fi
done
[[ $random_ok == 1 ]] && ok "random bytes: 40 answers, no crash"

# The yardstick for the two huge answers: the peak of a small one (a sanitizer build starts
# larger, and its start grows with the code); the body is capped at 8 MiB, and its buffers may
# hold it a few times over while it grows.
probe "small answer: the memory yardstick" "status=0 " "$H/echo"
base_kb=$(sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' <<<"$out")
echo "measured: a small answer peaks at ${base_kb} KiB"
probe "1 GiB answer is refused" "error=response body larger than 8388608 bytes " "$H/gig"
memory "1 GiB answer: memory within 40 MiB of a small answer's" $((base_kb + 40960))
within "1 GiB answer: refused quickly" 0 5000
probe "endless chunked answer is refused" "error=response body larger than 8388608 bytes " "$H/gigchunked"
memory "endless chunked answer: memory within 40 MiB of a small answer's" $((base_kb + 40960))
probe "never-ending answer, own limit" "error=request time limit of 2s exceeded" --timeout-ms 2000 "$H/never"
within "never-ending answer: own limit holds" 1900 3500
probe_took never-default "never-ending answer, default limit" "error=request time limit of 15s exceeded"
within "never-ending answer: 15 s limit holds" 14900 18000

# A peer that speaks something else on the port: an SSH server's banner.
python3 -c '
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 8632)); s.listen(8)
while True:
    c, _ = s.accept(); c.sendall(b"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"); time.sleep(0.5); c.close()
' 2>"$RUN/ssh.err" &
wait_port 8632 || bad "SSH banner peer starts" "$(cat "$RUN/ssh.err")"
probe "an SSH banner is not HTTP" "error=the answer from 127.0.0.1:8632 was not HTTP " ipp://127.0.0.1:8632/ipp/print

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
