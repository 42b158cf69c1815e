#!/bin/bash
# `network cloud` names TLS inspection from the certificate chains its probes saw, inside a private
# network namespace (hermetic/hermetic-run.sh --services, the cloud stand-ins of
# hermetic/cloud-services.sh: one CA per organisation):
#   1. every name on its organisation's CA: not inspected, the issuer of each entry, the DEV line;
#   2. mitmproxy (mitmdump) as the HTTPS_PROXY, its CA trusted through SSL_CERT_FILE: inspected by
#      mitmproxy, every entry still reachable;
#   3. mitmproxy in reverse mode in front of the servers: the same;
#   4. one CA signs the names of all organisations: inspected, by that CA;
#   5. one organisation's names share a CA, the others do not resolve: not inspected.
#   tls_intercept_test.sh PATH/TO/cv-compatibility-tool
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root or when a needed
# tool is missing. Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool" >&2; exit 2; }
  TOOL="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft nginx openssl python3 dbus-daemon ss mitmdump
  [[ -f /usr/lib/nginx/modules/ngx_http_echo_module.so ]] || cannot_run "the nginx echo module is not installed"
  { /usr/bin/python3 -c 'import h2' || python3 -c 'import h2'; } 2>/dev/null ||
    cannot_run "python3-h2 is not installed"
  need_unshare
  exec "$HERE/hermetic/hermetic-run.sh" --services -- bash "$HERE/tls_intercept_test.sh" --inner "$TOOL"
fi

TOOL="$2"
RUN="$HERMETIC_RUN"
CASES_DIR="$RUN/cases"; mkdir -p "$CASES_DIR"
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD SSL_CERT_DIR CURL_CA_BUNDLE
export SSL_CERT_FILE="$RUN/pki/ca.crt"

# The endpoints' host names, from a run in which none resolves.
"$TOOL" network cloud --region us --format json > "$RUN/names.json" 2>/dev/null
python3 -c '
import json, sys, urllib.parse
d = json.load(open(sys.argv[1]))
print("\n".join(sorted({urllib.parse.urlsplit(c["target"]).hostname for r in d["regions"] for c in r["checks"]})))' \
  "$RUN/names.json" > "$RUN/cloud-hostnames"
[[ $(wc -l < "$RUN/cloud-hostnames") == 26 ]] || { echo "FAIL the region's 26 host names"; exit 1; }
"$HERE/hermetic/cloud-services.sh" "$RUN/cloud-hostnames" || { echo "FAIL cloud services"; exit 1; }

# hosts ADDRESS [FILTER]: every endpoint name (or those matching the grep pattern) on ADDRESS.
hosts() {
  { printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n'
    grep -e "${2:-.}" "$RUN/cloud-hostnames" | awk -v a="$1" '{ printf "%s\t%s\n", a, $1 }'
  } > "$RUN/hosts"
}
cloud() {  # cloud NAME [VAR=VALUE ...]: `network cloud --region us --format json -v`
  local name=$1; shift
  run "$name" env "$@" "$TOOL" network cloud --region us --format json -v
}
wait_tcp() { for _ in $(seq 200); do ss -ltn | grep -q "$1 " && return 0; sleep 0.05; done; return 1; }
# The reachable and inspected-by-mitmproxy checks of cases 2 and 3.
mitm_checks() {
  json_check "$1: every endpoint still reachable" \
    'len(v["regions"][0]["checks"]) == 26 and all(c["ok"] and "error" not in c for c in v["regions"][0]["checks"])'
  json_check "$1: every issuer is mitmproxy's CA" \
    'all(c["issuer"]["common_name"] == "mitmproxy" and c["issuer"]["root_common_name"] == "mitmproxy" for c in v["regions"][0]["checks"])'
  json_check "$1: inspected by mitmproxy on every endpoint" \
    'v["tls_inspection"] == {"inspected": True, "by": "mitmproxy", "root": "mitmproxy", "endpoints": 26}'
}

case_started "1. Each organisation on its own CA"
hosts 127.0.1.1
cloud ordinary
json_check "ordinary: not inspected" 'v["tls_inspection"] == {"inspected": False}'
json_check "ordinary: the print service's entries chain to its root" \
  'all(c["issuer"]["root_common_name"] == "Print Service Test Root" for c in v["regions"][0]["checks"] if ".googleapis.com" not in c["target"] and ".printerapps." not in c["target"])'
if grep -q '^DEV: .*cloud probe https://storage.googleapis.com: issuer "Identity Services Test Root (Identity Services Test)", root "Identity Services Test Root (Identity Services Test)", root SHA-256 [0-9A-F:]\{95\}\( {.*}\)\?$' <<<"$log"; then
  ok "ordinary: -v logs the chain at DEV level"
else
  bad "ordinary: -v logs the chain at DEV level" "$(grep 'storage.googleapis' <<<"$log")"
fi
run ordinary-text "$TOOL" network cloud --region us
if [[ $(tail -n 1 <<<"$out") == "TLS inspection: not found (certificate chains of 26 endpoints checked)" ]]; then
  ok "ordinary: the text line after the regions"
else
  bad "ordinary: the text line after the regions" "$(tail -3 <<<"$out")"
fi

# mitmproxy's CA is made in its confdir when it first starts; the client trusts it with the rest.
MITM="$RUN/mitmproxy"; mkdir -p "$MITM"
case_started "2. mitmproxy as the HTTPS proxy"
mitmdump -q --listen-host 127.0.0.40 --listen-port 8080 --set confdir="$MITM" \
  --set ssl_verify_upstream_trusted_ca="$RUN/pki/ca.crt" > "$RUN/mitm-proxy.log" 2>&1 &
if ! wait_tcp 127.0.0.40:8080 || [[ ! -s $MITM/mitmproxy-ca-cert.pem ]]; then
  bad "mitmdump starts" "$(cat "$RUN/mitm-proxy.log")"
fi
cat "$RUN/pki/ca.crt" "$MITM/mitmproxy-ca-cert.pem" > "$RUN/with-mitm.crt"
cloud proxied HTTPS_PROXY=http://127.0.0.40:8080 SSL_CERT_FILE="$RUN/with-mitm.crt"
mitm_checks proxied
run proxied-text env HTTPS_PROXY=http://127.0.0.40:8080 SSL_CERT_FILE="$RUN/with-mitm.crt" \
  "$TOOL" network cloud --region us
want='WARN: TLS inspection by mitmproxy: 26 endpoints chain to the root "mitmproxy"; exempt the service'"'"'s host names from TLS inspection'
if [[ $(tail -n 1 <<<"$out") == "$want" ]]; then ok "proxied: the text warning"; else bad "proxied: the text warning" "$(tail -3 <<<"$out")"; fi
cloud proxied-untrusted HTTPS_PROXY=http://127.0.0.40:8080
json_check "proxied, its CA not trusted: every handshake fails, so nothing to judge" \
  'all(not c["ok"] and c["error"].startswith("tls: ") and "issuer" not in c for c in v["regions"][0]["checks"]) and v["tls_inspection"] == {"inspected": False}'

case_started "3. mitmproxy in reverse mode in front of the servers"
mitmdump -q --mode reverse:https://127.0.1.1:443 --listen-host 127.0.2.1 --listen-port 443 \
  --set confdir="$MITM" --set ssl_verify_upstream_trusted_ca="$RUN/pki/ca.crt" \
  --set ssl_insecure=true > "$RUN/mitm-reverse.log" 2>&1 &
wait_tcp 127.0.2.1:443 || bad "mitmdump starts in reverse mode" "$(cat "$RUN/mitm-reverse.log")"
hosts 127.0.2.1
cloud reverse SSL_CERT_FILE="$RUN/with-mitm.crt"
mitm_checks reverse

case_started "4. One CA signs the names of every organisation"
hosts 127.0.1.8
cloud one-ca
json_check "one CA for all: inspected, by that CA" \
  'v["tls_inspection"] == {"inspected": True, "by": "Hermetic Test CA", "root": "Hermetic Test CA", "endpoints": 26} and all(c["ok"] for c in v["regions"][0]["checks"])'

case_started "5. One organisation's names share a CA"
hosts 127.0.1.8 '\.corvane\.com$'
grep -v -e '\.printerapps\.' "$RUN/hosts" > "$RUN/hosts.new" && cat "$RUN/hosts.new" > "$RUN/hosts"
cloud one-org
json_check "one organisation on one CA, the rest unknown: not inspected" \
  'v["tls_inspection"] == {"inspected": False} and sum("issuer" in c for c in v["regions"][0]["checks"]) == 10'

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
