#!/bin/bash
# cloud-services.sh HOSTNAMES-FILE: starts the cloud endpoint stand-ins inside a namespace made by
# hermetic-run.sh --services (uses its $HERMETIC_RUN and test CA). The file lists one host name a
# line. As on the Internet, each organisation's names have a CA of their own: the print service's
# (pki/cloud-service.crt, root "Print Service Test Root"), the identity and storage services'
# (*.googleapis.com: cloud-identity.crt, "Identity Services Test Root") and the printer makers'
# (*.printerapps.*: cloud-makers.crt, "Printer Makers Test Root"); the servers choose by the name
# the client asks for (SNI) and send the root with the chain. The three roots are appended to
# pki/ca.crt, so that a client trusting ca.crt trusts them all. The harness's one test CA signs
# pki/cloud.crt, for every name at once (one CA across organisations, as an inspecting proxy
# would show).
#   127.0.1.1 200   127.0.1.2 204   127.0.1.3 302 to a 200   127.0.1.4 403   127.0.1.5 404
#   127.0.1.6 500   127.0.1.7 HTTP/2 resets every stream, HTTP/1.1 answers 200 (h2reset.py,
#   log in $HERMETIC_RUN/h2reset.log; cloud.crt)   127.0.1.8 200 with cloud.crt
#   nothing listens on 127.0.1.9 (refused); 127.0.0.5 has a certificate nobody trusts;
#   127.0.0.66 is black-holed.
# The servers die with the namespace.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RUN="${HERMETIC_RUN:?run inside hermetic-run.sh --services}"
[[ "${HERMETIC_INNER:-}" == 1 ]] || { echo "cloud-services.sh: only inside hermetic-run.sh" >&2; exit 2; }
PKI="$RUN/pki"
HOSTNAMES=$1
# the harness's own CA alone (ca.crt becomes a bundle below)
[[ -f "$PKI/ca.crt.harness" ]] || cp "$PKI/ca.crt" "$PKI/ca.crt.harness"
# The Debian package python3-h2 serves the system interpreter, which may not be the first on PATH.
PY=python3
/usr/bin/python3 -c "import h2" 2>/dev/null && PY=/usr/bin/python3
san=$(awk 'NF { printf "%sDNS:%s", (n++ ? "," : ""), $1 }' "$HOSTNAMES")
cat > "$PKI/cloud.ext" <<X
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=$san
X
openssl req -newkey rsa:2048 -nodes -keyout "$PKI/cloud.key" -out "$PKI/cloud.csr" \
  -subj "/CN=cloud endpoints" 2>/dev/null
openssl x509 -req -in "$PKI/cloud.csr" -CA "$PKI/ca.crt.harness" -CAkey "$PKI/ca.key" -CAcreateserial \
  -out "$PKI/cloud.crt" -days 30 -extfile "$PKI/cloud.ext" 2>/dev/null
# org KEY ROOT-CN ORGANISATION: the organisation's root (made once) and a leaf for its names in
# the file (a placeholder name when it has none there), served with the root.
org() {
  local key=$1 cn=$2 o=$3 names
  names=$(awk -v k="$key" 'NF {
      g = "service"
      if ($1 ~ /(^|\.)googleapis\.com$/) g = "identity"; else if ($1 ~ /\.printerapps\./) g = "makers"
      if (g == k) printf "%sDNS:%s", (n++ ? "," : ""), $1 }' "$HOSTNAMES")
  [[ -f "$PKI/root-$key.crt" ]] ||
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$PKI/root-$key.key" -out "$PKI/root-$key.crt" \
      -days 30 -subj "/O=$o/CN=$cn" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  [[ -n $names ]] || names="DNS:unused.$key.test"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$names" > "$PKI/cloud-$key.ext"
  openssl req -newkey rsa:2048 -nodes -keyout "$PKI/cloud-$key.key" -out "$PKI/cloud-$key.csr" \
    -subj "/O=$o/CN=$key endpoints" 2>/dev/null
  openssl x509 -req -in "$PKI/cloud-$key.csr" -CA "$PKI/root-$key.crt" -CAkey "$PKI/root-$key.key" \
    -CAcreateserial -out "$PKI/cloud-$key.leaf" -days 30 -extfile "$PKI/cloud-$key.ext" 2>/dev/null
  cat "$PKI/cloud-$key.leaf" "$PKI/root-$key.crt" > "$PKI/cloud-$key.crt"
}
org service "Print Service Test Root" "Print Service Test"
org identity "Identity Services Test Root" "Identity Services Test"
org makers "Printer Makers Test Root" "Printer Makers Test"
if [[ ! -f "$PKI/org-roots.crt" ]]; then
  cat "$PKI/root-service.crt" "$PKI/root-identity.crt" "$PKI/root-makers.crt" > "$PKI/org-roots.crt"
  cat "$PKI/org-roots.crt" >> "$PKI/ca.crt"
fi
mkdir -p "$RUN"/{body,proxy,fcgi,uwsgi,scgi}
sed "s|@RUN@|$RUN|g" "$HERE/cloud-nginx.conf.in" > "$RUN/cloud-nginx.conf"
nginx -c "$RUN/cloud-nginx.conf" > /dev/null 2>&1 &
"$PY" "$HERE/h2reset.py" 127.0.1.7 443 "$PKI/cloud.crt" "$PKI/cloud.key" > "$RUN/h2reset.log" 2>&1 &
for _ in $(seq 200); do
  listening=$(ss -ltn)
  ok=1
  for a in 1 2 3 4 5 6 7 8; do grep -q "127.0.1.$a:443" <<<"$listening" || ok=0; done
  [[ $ok == 1 ]] && exit 0
  sleep 0.05
done
echo "cloud-services.sh: servers did not start" >&2
exit 1
