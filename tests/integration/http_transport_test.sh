#!/bin/bash
# End-to-end test of the HTTP transport against real peers in a private network namespace:
# HTTP/2 and HTTP/1.1 over TLS, a TLS 1.0-only server, an untrusted certificate, a refused port,
# an unresolvable name, a black-holed address, a stalled handshake, slow headers, an HTTP/2
# stream reset, and a real forward proxy (tinyproxy) for proxy choice, no-proxy rules and the
# CGI refusal.
#   http_transport_test.sh PATH/TO/http_probe
# Cannot run (see need_* in checks.sh: skipped here, a failure in CI) when not root or when unshare, nftables, nginx, openssl or tinyproxy are missing.
# Ends with "N passed, N failed".
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${1:-}" != --inner ]]; then
  [[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/http_probe" >&2; exit 2; }
  PROBE="$(readlink -f "$1")"
  source "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft nginx openssl tinyproxy python3 dbus-daemon ss
  [[ -f /usr/lib/nginx/modules/ngx_http_echo_module.so ]] || cannot_run "the nginx echo module is not installed"
  need_unshare
  exec "$HERE/hermetic/hermetic-run.sh" --services -- bash "$HERE/http_transport_test.sh" --inner "$PROBE"
fi

PROBE="$2"
pass=0; fail=0; out=""
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
      CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD SSL_CERT_DIR CURL_CA_BUNDLE
export SSL_CERT_FILE="$HERMETIC_RUN/pki/ca.crt"
EU=https://eu.example-cloud.test
VIA_PROXY='via=\[1\.1 [^]]*tinyproxy'
DIRECT='via=\[\] host='

# shellcheck source=checks.sh
. "$HERE/checks.sh"
# expect NAME REGEX [VAR=VALUE ...] -- PROBE-ARGS...: runs the probe (with the variables set)
# and checks its output against the extended regular expression.
expect() {
  local name=$1 regex=$2; shift 2
  case_started "$name"
  local vars=()
  while [[ $1 != -- ]]; do vars+=("$1"); shift; done
  shift
  out=$(env "${vars[@]}" "$PROBE" "$@" 2>&1)
  if [[ $out =~ $regex ]]; then
    echo "PASS $name"; pass=$((pass+1))
  else
    echo "FAIL $name"; echo "  expected /$regex/, got: $out"; fail=$((fail+1))
  fi
}
# within NAME MIN MAX: the "ms=" figure of the last output lies in [MIN, MAX].
within() {
  local ms; ms=$(sed -n 's/.* ms=\([0-9]*\).*/\1/p' <<<"$out" | tail -1)
  if [[ -n $ms && $ms -ge $2 && $ms -le $3 ]]; then
    echo "PASS $1"; pass=$((pass+1))
  else
    echo "FAIL $1"; echo "  expected ${2}..${3} ms, got: $out"; fail=$((fail+1))
  fi
}

# Protocols and connection reuse
expect "HTTP/2 by ALPN" '^status=200 proto=HTTP/2 .*over HTTP/2' -- "$EU/"
expect "HTTP/1.1 only mode" '^status=200 proto=HTTP/1.1 .*over HTTP/1.1' -- --h1 "$EU/"
expect "second request reuses the connection" 'reused=no.*reused=yes' -- --repeat 2 "$EU/"
expect "204 answer" '^status=204 ' -- "$EU/status/204"
expect "404 answer with its body" '^status=404 .*body=missing' -- "$EU/status/404"
expect "500 answer" '^status=500 ' -- "$EU/status/500"
expect "redirect returned when not followed" '^status=302 ' -- "$EU/redirect"
expect "redirect followed" '^status=200 .*body=hello from' -- --max-redirects 10 "$EU/redirect"
expect "redirect limit" 'kind=generic .*stopped after 3 redirects' -- --max-redirects 3 "$EU/redirect-loop"
expect "headers only: body not read" '^status=200 .*body=$' -- --headers-only "$EU/big"

# Request headers: exactly what was asked, never an unasked Expect
expect "no Expect and no default Accept on GET" 'expect=\[\] accept=\[\] x-test=\[abc\] ua=\[probe/1\]' \
  -- --header "X-Test: abc" --header "User-Agent: probe/1" "$EU/headers"
big=$(head -c 3000 /dev/zero | tr '\0' x)
expect "no Expect on a large POST" "method=POST expect=\\[\\] te=\\[\\] body=\\[x{3000}\\]" -- --method POST --body "$big" "$EU/post"
expect "Expect sent when asked" 'expect=\[100-continue\] .*body=\[hello\]' -- --method POST --expect --body hello "$EU/post"
expect "chunked POST over HTTP/1.1" 'te=\[chunked\] body=\[ipp-bytes\]' \
  -- --h1 --method POST --header "Transfer-Encoding: chunked" --body ipp-bytes "$EU/post"
expect "POST over HTTP/2" '^status=200 proto=HTTP/2 .*body=\[h2-bytes\]' -- --method POST --body h2-bytes "$EU/post"

# Trust
expect "system trust store alone does not trust the test CA" '^error kind=tls .*msg=tls: ' \
  SSL_CERT_FILE=/nonexistent/ca.crt -- "$EU/"
mkdir -p "$HERMETIC_RUN/certdir" && cp "$SSL_CERT_FILE" "$HERMETIC_RUN/certdir/" &&
  openssl rehash "$HERMETIC_RUN/certdir" 2>/dev/null
expect "SSL_CERT_DIR is read" '^status=200 ' -u SSL_CERT_FILE \
  SSL_CERT_DIR="$HERMETIC_RUN/certdir" -- "$EU/"
expect "untrusted certificate" '^error kind=tls .*msg=tls: .*certificate' -- https://untrusted.test/
expect "untrusted certificate, verification off" '^status=200 .*body=rogue' -- --insecure https://untrusted.test/
expect "TLS handshake with a plain HTTP port" '^error kind=tls .*msg=tls: ' -- https://plainhttp.test/

# Old printers: TLS 1.0 with old ciphers
expect "TLS 1.0 server refused at the default minimum" '^error kind=tls .*msg=tls: ' -- https://tls10.test/
expect "TLS 1.0 server with VersionTLS10" '^status=200 proto=HTTP/1' -- --min-tls VersionTLS10 https://tls10.test/
expect "TLS 1.0 server, verification off" '^status=200 ' SSL_CERT_FILE=/nonexistent/ca.crt \
  -- --min-tls " versiontls10 " --insecure https://tls10.test/
expect "TLS 1.0 with a chosen old suite" '^status=200 ' \
  -- --min-tls VersionTLS10 --ciphers TLS_RSA_WITH_AES_128_CBC_SHA https://tls10.test/
expect "TLS 1.2 minimum with chosen suites" '^status=200 ' \
  -- --ciphers TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_AES_128_GCM_SHA256 "$EU/"
expect "unknown version name" 'msg="TLS1.2" is not a valid TLS VersionName$' -- --min-tls TLS1.2 "$EU/"
expect "unknown cipher suite" 'msg=TLS_FOO is not a supported cipher suite$' -- --ciphers " TLS_FOO " "$EU/"

# Failures keep their class
expect "refused port" '^error kind=network .*msg=connect to 127\.0\.0\.1:1: Connection refused$' -- https://127.0.0.1:1/
expect "unresolvable name" '^error kind=dns .*nosuch\.test' -- https://nosuch.test/
expect "black-holed address hits the connect limit" '^error kind=timeout .*msg=connect to blackhole\.test:443: timeout' \
  -- --connect-timeout 500 https://blackhole.test/
within "connect limit is precise" 450 1500
expect "stalled TLS handshake hits the handshake limit" '^error kind=timeout .*msg=TLS handshake timeout' \
  -- --handshake-timeout 500 https://stall.test/
within "handshake limit is precise" 450 1500
expect "slow headers hit the response-header limit" '^error kind=timeout .*msg=timeout awaiting response headers' \
  -- --header-timeout 500 "$EU/slow-headers"
within "response-header limit is precise" 450 1500
expect "slow headers within the limit" '^status=200 .*body=late' -- --header-timeout 5000 "$EU/slow-headers"
expect "context deadline ends the transfer at once" '^error kind=deadline .*msg=context deadline exceeded$' \
  -- --deadline 300 "$EU/slow-headers"
within "context deadline is precise" 250 1300
expect "HTTP/2 stream reset" '^error kind=http2 .*msg=http2: stream error' -- "$EU/reset"
expect "closed connection over HTTP/1.1" '^error kind=network ' -- --h1 "$EU/reset"

# Proxies (product variables)
expect "no proxy variables: direct" "$DIRECT" -- http://origin.test/
expect "HTTP_PROXY without scheme" "$VIA_PROXY" HTTP_PROXY=tinyproxy.test:8888 -- http://origin.test/
expect "product variable wins over HTTP_PROXY" "$VIA_PROXY" CORVANE_HTTP_PROXY=http://tinyproxy.test:8888 \
  HTTP_PROXY=http://proxy.test:3128 -- http://origin.test/
expect "empty product variable counts as unset" '^status=200 .*body=proxy saw: GET http://origin.test/' \
  CORVANE_HTTP_PROXY= HTTP_PROXY=http://proxy.test:3128 -- http://origin.test/
expect "cloud probe rules ignore the product variable" '^status=200 .*body=proxy saw: GET http://origin.test/' \
  CORVANE_HTTP_PROXY=http://tinyproxy.test:8888 HTTP_PROXY=http://proxy.test:3128 -- --proxy standard http://origin.test/
expect "lower-case http_proxy" "$VIA_PROXY" http_proxy=http://tinyproxy.test:8888 -- http://origin.test/
expect "NO_PROXY=* bypasses" "$DIRECT" HTTP_PROXY=tinyproxy.test:8888 NO_PROXY='*' -- http://origin.test/
expect "leading dot: the domain itself uses the proxy" "$VIA_PROXY" HTTP_PROXY=tinyproxy.test:8888 \
  NO_PROXY=.corp.test -- http://corp.test/
expect "leading dot: names below bypass" "$DIRECT" HTTP_PROXY=tinyproxy.test:8888 NO_PROXY=.corp.test -- http://a.corp.test/
expect "plain domain: the domain bypasses" "$DIRECT" HTTP_PROXY=tinyproxy.test:8888 NO_PROXY=corp.test -- http://corp.test/
expect "plain domain: names below bypass" "$DIRECT" HTTP_PROXY=tinyproxy.test:8888 NO_PROXY=corp.test -- http://a.corp.test/
expect "non-loopback literal uses the proxy" "$VIA_PROXY" HTTP_PROXY=tinyproxy.test:8888 -- http://192.0.2.7/
expect "CIDR item" "$DIRECT" HTTP_PROXY=tinyproxy.test:8888 NO_PROXY=other.test,192.0.2.0/24 -- http://192.0.2.7/
expect "CIDR item elsewhere" "$VIA_PROXY" HTTP_PROXY=tinyproxy.test:8888 NO_PROXY=192.0.3.0/24 -- http://192.0.2.7/
expect "IP item with the request's port" "$DIRECT" HTTP_PROXY=tinyproxy.test:8888 NO_PROXY=192.0.2.7:80 -- http://192.0.2.7/
expect "IP item with another port" "$VIA_PROXY" HTTP_PROXY=tinyproxy.test:8888 NO_PROXY=192.0.2.7:81 -- http://192.0.2.7/
expect "IPv6 item in brackets with port" "$DIRECT" HTTP_PROXY=tinyproxy.test:8888 NO_PROXY='[2001:db8::7]:80' \
  -- 'http://[2001:db8::7]/'
expect "IPv6 request through the proxy" "$VIA_PROXY" HTTP_PROXY=tinyproxy.test:8888 -- 'http://[2001:db8::7]/'
expect "localhost never proxied" "$DIRECT" HTTP_PROXY=tinyproxy.test:8888 -- http://localhost:8080/
expect "loopback literal never proxied" "$DIRECT" HTTP_PROXY=tinyproxy.test:8888 -- http://127.0.0.1:8080/
expect "only our rules decide (curl's no_proxy reading is off)" "$VIA_PROXY" HTTP_PROXY=tinyproxy.test:8888 \
  NO_PROXY=other.test no_proxy='*' -- http://origin.test/
expect "a custom chooser alone decides (curl's proxy reading is off)" "$DIRECT" \
  HTTP_PROXY=http://proxy.test:3128 http_proxy=http://proxy.test:3128 -- --proxy none http://origin.test/
expect "CGI mode refuses the HTTP proxy" '^error kind=generic .*msg=refusing to use the HTTP proxy' \
  REQUEST_METHOD=GET HTTP_PROXY=tinyproxy.test:8888 -- http://origin.test/
: > "$HERMETIC_RUN/tinyproxy.log"
expect "CGI mode still uses the HTTPS proxy" '^status=200 proto=HTTP/2 ' REQUEST_METHOD=GET \
  HTTPS_PROXY=tinyproxy.test:8888 -- "$EU/"
if grep -q 'CONNECT eu.example-cloud.test:443' "$HERMETIC_RUN/tinyproxy.log"; then
  echo "PASS tinyproxy saw the CONNECT"; pass=$((pass+1))
else
  echo "FAIL tinyproxy saw the CONNECT"; fail=$((fail+1))
fi
expect "HTTPS proxy from the standard variables" '^status=200 ' HTTPS_PROXY=http://tinyproxy.test:8888 \
  -- --proxy standard "$EU/"
expect "a value that names no proxy leaves HTTPS without one" '^status=200 ' HTTPS_PROXY=:::: \
  -- --proxy standard "$EU/"

# A forward proxy on the default HTTP port and nothing on 1080: a proxy URL without a port is
# reached on its scheme's port.
sed -e 's/^Port 8888/Port 80/' -e 's/^Listen 127.0.0.10/Listen 127.0.0.29/' \
  "$HERMETIC_RUN/tinyproxy.conf" > "$HERMETIC_RUN/tinyproxy80.conf"
echo 'ViaProxyName "proxy80"' >> "$HERMETIC_RUN/tinyproxy80.conf"
tinyproxy -d -c "$HERMETIC_RUN/tinyproxy80.conf" > "$HERMETIC_RUN/tinyproxy80.log" 2>&1 &
PROXY80_PID=$!
trap 'kill $PROXY80_PID 2>/dev/null' EXIT
for _ in $(seq 100); do ss -ltn | grep -q '127.0.0.29:80 ' && break; sleep 0.05; done
VIA_PROXY80='via=\[1\.1 proxy80'
expect "proxy without a port: port 80 for http" "$VIA_PROXY80" HTTP_PROXY=http://127.0.0.29 -- http://origin.test/
expect "proxy without scheme or port" "$VIA_PROXY80" HTTP_PROXY=127.0.0.29 -- http://origin.test/
expect "HTTPS through a proxy without a port" '^status=200 ' HTTPS_PROXY=http://127.0.0.29 -- "$EU/"
expect "cloud probe rules, proxy without a port" '^status=200 ' HTTPS_PROXY=127.0.0.29 \
  -- --proxy standard "$EU/"
if [[ $(grep -c 'CONNECT eu.example-cloud.test:443' "$HERMETIC_RUN/tinyproxy80.log") == 2 ]]; then
  echo "PASS the proxy on port 80 saw both CONNECTs"; pass=$((pass+1))
else
  echo "FAIL the proxy on port 80 saw both CONNECTs"; fail=$((fail+1))
fi
expect "a refused proxy is named with its port" \
  '^error kind=network .*msg=connect to proxy 127\.0\.0\.30:80: Connection refused$' \
  HTTP_PROXY=http://127.0.0.30 -- http://origin.test/

if nft list chain inet hermetic output | grep -q "counter packets 0 bytes 0"; then
  echo "PASS nothing was sent to a non-loopback interface"; pass=$((pass+1))
else
  echo "FAIL nothing was sent to a non-loopback interface"; fail=$((fail+1))
fi
echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
