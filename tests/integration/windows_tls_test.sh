#!/bin/bash
# The Windows exe's TLS connections under Wine (Schannel), inside a private network namespace
# (hermetic/hermetic-run.sh --services): `network cloud --region us` with one endpoint name on the
# harness's listener that accepts TCP and never answers (127.0.0.8), one on the black-holed
# address (127.0.0.66) and one on a server whose certificate, from the test CA, names no CRL or
# OCSP address, so that its revocation status cannot be found out; every other name is unknown.
# The stalled handshake must be called one, with its own limit after the connect's, as on Linux;
# the unanswered connect keeps its own text; the certificate is accepted (revocation is checked
# on a best-effort basis; Wine's chain check does not fail closed, so only a real Windows shows the
# failure that best-effort checking avoids). The served endpoint's entry carries the certificate
# chain that Schannel's handshake showed (its organisation's CA, sent with the chain, and the
# root's fingerprint), and one endpoint is not TLS inspection.
#   windows_tls_test.sh PATH/TO/cv-compatibility-tool.exe
# WINEPREFIX names a prefix made by wineboot (scripts/windows-build makes one); the test runs on a
# copy of it, so that its own Wine server starts inside the namespace. Cannot run (see need_* in
# checks.sh: skipped here, a failure in CI) when not root or a tool is missing. Ends with
# "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WINE=/usr/lib/wine/wine64

if [[ "${1:-}" != --inner ]]; then
  # shellcheck source=wine_common.sh
  . "$HERE/wine_common.sh"
  wine_need "${1:-}" nginx openssl
  [[ -f /usr/lib/nginx/modules/ngx_http_echo_module.so ]] || cannot_run "the nginx echo module is not installed"
  { /usr/bin/python3 -c 'import h2' || python3 -c 'import h2'; } 2>/dev/null ||
    cannot_run "python3-h2 is not installed"
  exec "$HERE/hermetic/hermetic-run.sh" --services -- bash "$HERE/windows_tls_test.sh" --inner "$EXE"
fi

# shellcheck source=wine_common.sh
. "$HERE/wine_common.sh"
wine_inner "$2"
# The test CA, as a Windows path (Wine's drive Z: is the root of the file system).
export SSL_CERT_FILE="Z:${T//\//\\}\\pki\\ca.crt"

# cloud NAME: `network cloud --region us` in JSON; $out is standard output without log lines and
# carriage returns, $err standard error, $rc the exit status.
cloud() {
  case_started "$1"
  "$WINE" "$EXE" --format json network cloud --region us </dev/null >"$T/$1.out" 2>"$T/$1.err"
  rc=$?
  out=$(tr -d '\r' <"$T/$1.out" | grep -v '^\(SUPPORT\|DEV\|ERROR\): ')
  err=$(tr -d '\r' <"$T/$1.err")
}

# No name resolves yet: the endpoints' host names, from the region's own list.
cloud names
python3 -c '
import json, sys, urllib.parse
d = json.loads(sys.stdin.read())
print("\n".join(sorted({urllib.parse.urlsplit(c["target"]).hostname for c in d["regions"][0]["checks"]})))' \
  <<<"$out" >"$T/names" 2>"$T/names.err"
if (($(wc -l <"$T/names") < 3)); then
  bad "the region's endpoint names" "rc=$rc" "stdout: $out" "stderr: $err" "$(cat "$T/names.err")"
  echo "$pass passed, $fail failed"; exit 1
fi
{ read -r stalled; read -r holed; read -r served; } <"$T/names"
echo "$served" >"$T/served-name"
"$HERE/hermetic/cloud-services.sh" "$T/served-name" || { bad "cloud services start"; exit 1; }
printf '127.0.0.8\t%s\n127.0.0.66\t%s\n127.0.1.1\t%s\n' "$stalled" "$holed" "$served" >>/etc/hosts

cloud limits
# on HOST EXPR: true when the region has entries on HOST and EXPR holds for each (as `c`)
on() { echo "(lambda e: len(e) > 0 and all($2 for c in e))([c for c in v['regions'][0]['checks'] if c['target'].split('/')[2] == '$1'])"; }
json_check "stalled TLS handshake: its own limit and text, not the connect's" \
  "$(on "$stalled" "c['error'] == 'timeout: TLS handshake timeout after 5s'")"
json_check "unanswered connect: the connect's limit and text" \
  "$(on "$holed" "c['error'] == 'timeout: connect to $holed:443: timeout after 5s'")"
json_check "certificate without a revocation source: accepted" \
  "$(on "$served" "c['ok'] and 'error' not in c")"
# The served name's organisation and its CA (hermetic/cloud-services.sh).
case $served in
  *.googleapis.com) key=identity o="Identity Services Test" ;;
  *.printerapps.*) key=makers o="Printer Makers Test" ;;
  *) key=service o="Print Service Test" ;;
esac
root_fp=$(openssl x509 -in "$T/pki/root-$key.crt" -noout -fingerprint -sha256 | cut -d= -f2)
json_check "Schannel's chain: the issuer, the root and its fingerprint" \
  "$(on "$served" "c['issuer'] == {'common_name': '$o Root', 'organization': '$o', 'root_common_name': '$o Root', 'root_organization': '$o', 'root_sha256': '$root_fp'}")"
json_check "no issuer where no handshake completed; one endpoint is no inspection" \
  "$(on "$stalled" "'issuer' not in c") and $(on "$holed" "'issuer' not in c") and v['tls_inspection'] == {'inspected': False}"

echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
