#!/bin/bash
# cloud-services.sh HOSTNAMES-FILE: starts the cloud endpoint stand-ins inside a namespace made by
# hermetic-run.sh --services (uses its $HERMETIC_RUN and test CA). The file lists one host name a
# line; the servers' certificate covers all of them.
#   127.0.1.1 200   127.0.1.2 204   127.0.1.3 302 to a 200   127.0.1.4 403   127.0.1.5 404
#   127.0.1.6 500   127.0.1.7 HTTP/2 resets every stream, HTTP/1.1 answers 200 (h2reset.py,
#   log in $HERMETIC_RUN/h2reset.log)
#   nothing listens on 127.0.1.9 (refused); 127.0.0.5 has a certificate nobody trusts;
#   127.0.0.66 is black-holed.
# The servers die with the namespace.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RUN="${HERMETIC_RUN:?run inside hermetic-run.sh --services}"
[[ "${HERMETIC_INNER:-}" == 1 ]] || { echo "cloud-services.sh: only inside hermetic-run.sh" >&2; exit 2; }
PKI="$RUN/pki"
# The Debian package python3-h2 serves the system interpreter, which may not be the first on PATH.
PY=python3
/usr/bin/python3 -c "import h2" 2>/dev/null && PY=/usr/bin/python3
san=$(awk 'NF { printf "%sDNS:%s", (n++ ? "," : ""), $1 }' "$1")
cat > "$PKI/cloud.ext" <<X
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=$san
X
openssl req -newkey rsa:2048 -nodes -keyout "$PKI/cloud.key" -out "$PKI/cloud.csr" \
  -subj "/CN=cloud endpoints" 2>/dev/null
openssl x509 -req -in "$PKI/cloud.csr" -CA "$PKI/ca.crt" -CAkey "$PKI/ca.key" -CAcreateserial \
  -out "$PKI/cloud.crt" -days 30 -extfile "$PKI/cloud.ext" 2>/dev/null
mkdir -p "$RUN"/{body,proxy,fcgi,uwsgi,scgi}
sed "s|@RUN@|$RUN|g" "$HERE/cloud-nginx.conf.in" > "$RUN/cloud-nginx.conf"
nginx -c "$RUN/cloud-nginx.conf" > /dev/null 2>&1 &
"$PY" "$HERE/h2reset.py" 127.0.1.7 443 "$PKI/cloud.crt" "$PKI/cloud.key" > "$RUN/h2reset.log" 2>&1 &
for _ in $(seq 200); do
  listening=$(ss -ltn)
  ok=1
  for a in 1 2 3 4 5 6 7; do grep -q "127.0.1.$a:443" <<<"$listening" || ok=0; done
  [[ $ok == 1 ]] && exit 0
  sleep 0.05
done
echo "cloud-services.sh: servers did not start" >&2
exit 1
