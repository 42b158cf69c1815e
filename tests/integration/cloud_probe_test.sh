#!/bin/bash
# End-to-end test of `network cloud` against real peers in a private network namespace: every
# endpoint host name is mapped to loopback stand-ins (200, 204, a redirect to 200, 403, 404,
# 500, an HTTP/2 server that resets every stream while HTTP/1.1 works, an untrusted certificate,
# a refused port, an unknown name, a black-holed address).
#   cloud_probe_test.sh PATH/TO/cv-compatibility-tool
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root or when a needed tool is missing. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  TOOL="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft nginx openssl python3 dbus-daemon ss
  [[ -f /usr/lib/nginx/modules/ngx_http_echo_module.so ]] || cannot_run "the nginx echo module is not installed"
  { /usr/bin/python3 -c 'import h2' || python3 -c 'import h2'; } 2>/dev/null ||
    cannot_run "python3-h2 is not installed"
  need_unshare
  exec "$HERE/hermetic/hermetic-run.sh" --services -- bash "$HERE/cloud_probe_test.sh" --inner "$TOOL"
fi

TOOL="$2"
RUN="$HERMETIC_RUN"
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD SSL_CERT_DIR CURL_CA_BUNDLE
export SSL_CERT_FILE="$RUN/pki/ca.crt"

check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1; shift
  local msg
  if msg=$("$@" 2>&1); then
    echo "PASS $name"; pass=$((pass+1))
  else
    echo "FAIL $name"; echo "$msg" | sed 's/^/  /' | head -20; fail=$((fail+1))
  fi
}
# pyjson FILE EXPR: evaluates the Python expression over the JSON in FILE (as `d`), with the
# helper `checks(region)` (a target -> entry map) and `ok(b)`; fails with the expression's
# message when it raises or is false.
pyjson() {
  python3 "$HERE/cloud_json.py" "$1" "$2"
}
# write_hosts DEFAULT-ADDRESS [HOST=ADDRESS ...]: the private /etc/hosts (written in place, it is a
# bind mount); every endpoint host goes to DEFAULT-ADDRESS unless named, "-" leaves a host out.
write_hosts() {
  local def=$1; shift
  declare -A special=()
  local kv
  for kv in "$@"; do special[${kv%%=*}]=${kv#*=}; done
  {
    printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n'
    while read -r h; do
      local a=${special[$h]:-$def}
      [[ $a == - ]] || printf '%s\t%s\n' "$a" "$h"
    done < "$RUN/cloud-hostnames"
  } > "$RUN/hosts"
}

case_started "1. No endpoint name resolves yet: every entry of every region is \"dns: \"."
"$TOOL" network cloud --format json > "$RUN/a.json" 2> "$RUN/a.err"; rc=$?
check "unknown names: exit status 0" test $rc = 0
check "unknown names: 5 regions of 26 entries, each dns:" pyjson "$RUN/a.json" \
  '[r["region"] for r in d["regions"]] and sorted(r["region"] for r in d["regions"]) == sorted(["us","eu","uk","au","ca"]) and all(len(r["checks"]) == 26 and not r["ok"] for r in d["regions"]) and all(not c["ok"] and c["error"].startswith("dns: ") for c in allchecks())'
check "DNS resolvers listed" pyjson "$RUN/a.json" 'd.get("dns_resolvers") == ["127.0.0.1"] and "dns_resolvers_error" not in d'
check "no handshake: no issuer, not inspected" pyjson "$RUN/a.json" \
  'all("issuer" not in c for c in allchecks()) and d["tls_inspection"] == {"inspected": False}'
python3 -c '
import json, sys, urllib.parse
d = json.load(open(sys.argv[1]))
hosts = sorted({urllib.parse.urlsplit(c["target"]).hostname for r in d["regions"] for c in r["checks"]})
open(sys.argv[2], "w").write("\n".join(hosts) + "\n")' "$RUN/a.json" "$RUN/cloud-hostnames"
check "82 distinct endpoint host names" test "$(wc -l < "$RUN/cloud-hostnames")" = 82
"$HERE/hermetic/cloud-services.sh" "$RUN/cloud-hostnames" || { echo "FAIL cloud services"; exit 1; }

case_started "2. Everything answers 200: every region OK, no error texts; product proxy variables ignored."
write_hosts 127.0.1.1
CORVANE_HTTPS_PROXY=http://127.0.0.66:3128 "$TOOL" network cloud --format json > "$RUN/b.json"
check "all reachable, CORVANE_HTTPS_PROXY ignored" pyjson "$RUN/b.json" \
  'len(d["regions"]) == 5 and all(r["ok"] for r in d["regions"]) and all(c["ok"] and "error" not in c for c in allchecks())'
# Each organisation's names chain to its own root, which the servers send along.
fp() { openssl x509 -in "$RUN/pki/root-$1.crt" -noout -fingerprint -sha256 | cut -d= -f2; }
check "every entry names its organisation's issuer and root, with the root's fingerprint" pyjson "$RUN/b.json" "all(
      c['issuer'] == (lambda key, o: {'common_name': o + ' Root', 'organization': o,
                                      'root_common_name': o + ' Root', 'root_organization': o,
                                      'root_sha256': {'service': '$(fp service)', 'identity': '$(fp identity)', 'makers': '$(fp makers)'}[key]})(
        *(('identity', 'Identity Services Test') if '.googleapis.com' in c['target'] else
          ('makers', 'Printer Makers Test') if '.printerapps.' in c['target'] else
          ('service', 'Print Service Test')))
      for c in allchecks())"
check "three organisations, three CAs: not inspected" pyjson "$RUN/b.json" 'd["tls_inspection"] == {"inspected": False}'
if command -v tinyproxy >/dev/null; then
  : > "$RUN/tinyproxy.log"
  HTTPS_PROXY=http://127.0.0.10:8888 "$TOOL" network cloud --region au --format json > "$RUN/p.json"
  check "HTTPS_PROXY carries the probes" pyjson "$RUN/p.json" 'd["regions"][0]["ok"]'
  check "the proxy saw CONNECT requests" grep -q 'CONNECT.*printerapps' "$RUN/tinyproxy.log"
fi

case_started "3. One region with every kind of answer."
mapfile -t EU < <("$TOOL" network cloud --region eu --format json |
  python3 -c 'import json,sys; [print(c["target"]) for c in json.load(sys.stdin)["regions"][0]["checks"]]')
h() { local u=${EU[$1]}; echo "${u#https://}"; }
write_hosts 127.0.1.1 "$(h 0)=127.0.1.2" "$(h 1)=127.0.1.3" "$(h 2)=127.0.1.4" "$(h 3)=127.0.1.5" \
  "$(h 4)=127.0.1.6" "$(h 5)=127.0.1.7" "$(h 6)=127.0.0.5" "$(h 7)=127.0.1.9" "$(h 8)=-"
: > "$RUN/h2reset.log"; : > "$RUN/nginx-error.log"
"$TOOL" network cloud --region ' EU ' --format json > "$RUN/c.json"; rc=$?
handshakes=$(grep -c 'SSL_do_handshake() failed.*server: 127.0.0.5:443' "$RUN/nginx-error.log")
check "mixed answers: exit status 0" test $rc = 0
t() { echo "checks('EU')['${EU[$1]}']"; }
check "region reported as EU, not OK" pyjson "$RUN/c.json" 'd["regions"][0]["region"] == "EU" and not d["regions"][0]["ok"] and len(d["regions"][0]["checks"]) == 26'
check "204 is OK without error" pyjson "$RUN/c.json" "bare($(t 0)) == {'target': '${EU[0]}', 'ok': True}"
check "redirect to 200 is OK without error" pyjson "$RUN/c.json" "bare($(t 1)) == {'target': '${EU[1]}', 'ok': True}"
for i_code in 2:403 3:404 4:500; do
  i=${i_code%:*}; code=${i_code#*:}
  check "$code is OK, non-fatal" pyjson "$RUN/c.json" "$(t $i)['ok'] and $(t $i)['error'] == 'non-fatal: HTTP $code'"
done
check "HTTP/2 stream reset: OK after the HTTP/1.1 retry" pyjson "$RUN/c.json" "bare($(t 5)) == {'target': '${EU[5]}', 'ok': True}"
check "the reset server saw HTTP/2, then HTTP/1.1" bash -c "grep -q '^h2 reset $(h 5)' '$RUN/h2reset.log' && grep -q '^h1 200 $(h 5)' '$RUN/h2reset.log'"
check "untrusted certificate: not OK, tls:" pyjson "$RUN/c.json" "not $(t 6)['ok'] and $(t 6)['error'].startswith('tls: ')"
check "untrusted certificate tried twice (retried once)" test "$handshakes" = 2
check "refused port gives network:" pyjson "$RUN/c.json" "not $(t 7)['ok'] and $(t 7)['error'].startswith('network: ')"
check "unknown name gives dns:" pyjson "$RUN/c.json" "not $(t 8)['ok'] and $(t 8)['error'].startswith('dns: ')"
check "the rest answer 200" pyjson "$RUN/c.json" "all(bare(c) == {'target': c['target'], 'ok': True} for u, c in checks('EU').items() if u not in '''${EU[*]:0:9}'''.split())"

"$TOOL" network cloud --region EU > "$RUN/c.txt"
check "text: DNS line, header, dump" bash -c "
  head -1 '$RUN/c.txt' | grep -qx 'DNS resolvers found (1): 127.0.0.1' &&
  tail -n 2 '$RUN/c.txt' | head -1 | grep -qx 'TLS inspection: not found (certificate chains of 23 endpoints checked)' &&
  grep -qx '=== Region: EU (OK: false) ===' '$RUN/c.txt' &&
  grep -qx 'cloudconn.CloudConnectionResult{' '$RUN/c.txt' &&
  grep -q '^    Region: \"EU\",\$' '$RUN/c.txt' &&
  grep -q 'Error:  \"non-fatal: HTTP 404\",' '$RUN/c.txt' &&
  tail -n 4 '$RUN/c.txt' | head -2 | tr '\\n' '|' | grep -qx '}||'"

case_started "4. Everything black-holed: the group's 10-second deadline ends the command in time."
write_hosts 127.0.0.66
start=$(date +%s%N)
"$TOOL" network cloud --format json > "$RUN/d.json"; rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
check "black hole: exit 0 by the 10 s deadline (took ${ms} ms)" test $rc = 0 -a $ms -le 12000 -a $ms -ge 9500
check "black hole: every entry timed out or hit the deadline" pyjson "$RUN/d.json" \
  'len(allchecks()) == 130 and all(not c["ok"] and (c["error"] == "context deadline exceeded" or c["error"].startswith("timeout: ")) for c in allchecks()) and any(c["error"] == "context deadline exceeded" for c in allchecks())'

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
