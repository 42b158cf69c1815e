#!/bin/bash
# hermetic-run.sh [--services] -- COMMAND [ARGS...]
# Runs COMMAND as root inside fresh network, mount and PID namespaces:
#   * only loopback is up (plus 127.0.0.254, see below); no other interface, no route out;
#   * /etc/hosts (this folder's hosts file, or $HERMETIC_HOSTS), /etc/resolv.conf and
#     /etc/nsswitch.conf are private bind mounts;
#   * nftables silently drops everything sent to 127.0.0.66 (blackhole.test), for time-out tests,
#     and drops anything that would leave through another interface;
#   * a private D-Bus system bus (ippeveprinter will not start without one);
#   * with --services: nginx test servers with a throw-away test CA, a TLS 1.0-only openssl
#     s_server, a listener that accepts TCP but never speaks, and (when installed) a real
#     forward proxy, tinyproxy, on 127.0.0.10:8888 (tinyproxy.test) logging to
#     $HERMETIC_RUN/tinyproxy.log, and a plain HTTP origin (origin.test, corp.test ...,
#     127.0.0.7:80 and 127.0.0.1:8080) that shows the Via header a proxy adds.
# Scratch files go to $HERMETIC_RUN (default: a new temporary folder), exported to COMMAND, with
# the test CA at $HERMETIC_RUN/pki/ca.crt. When COMMAND ends, the namespace's PID 1 exits and the
# kernel kills every process left inside.
# Needs: util-linux (unshare), iproute2, nftables, dbus, and for --services nginx-light, openssl,
# python3 and optionally tinyproxy.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ "${HERMETIC_INNER:-}" != 1 ]]; then
  export HERMETIC_RUN="${HERMETIC_RUN:-$(mktemp -d /tmp/hermetic.XXXXXX)}"
  exec unshare --net --mount --pid --fork --mount-proc --kill-child \
       env HERMETIC_INNER=1 "$HERE/hermetic-run.sh" "$@"
fi
services=0
while [[ $# -gt 0 ]]; do case "$1" in --services) services=1; shift;; --) shift; break;; *) break;; esac; done

RUN="$HERMETIC_RUN"; mkdir -p "$RUN"
ip link set lo up
# glibc's AI_ADDRCONFIG ignores 127.0.0.1 and ::1; without one more address, getaddrinfo(AF_INET,
# AI_ADDRCONFIG) fails with EAI_NONAME for every name, localhost included.
ip addr add 127.0.0.254/8 dev lo
# Two addresses that are not loopback addresses but live on lo inside this namespace only, for
# rules that treat loopback specially (a proxy is never used for loopback literals). They come
# from the documentation ranges, which are never routed anywhere.
ip addr add 192.0.2.7/32 dev lo
ip -6 addr add 2001:db8::7/128 dev lo nodad
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$RUN/resolv.conf"
printf 'hosts: files dns\nnetworks: files\n' > "$RUN/nsswitch.conf"
cp "${HERMETIC_HOSTS:-$HERE/hosts}" "$RUN/hosts"
mount --bind "$RUN/hosts" /etc/hosts
mount --bind "$RUN/resolv.conf" /etc/resolv.conf
mount --bind "$RUN/nsswitch.conf" /etc/nsswitch.conf
mkdir -p /run/dbus && mount -t tmpfs tmpfs /run/dbus

nft -f - <<'NFT'
table inet hermetic {
  chain input  { type filter hook input  priority 0; ip daddr 127.0.0.66 counter drop; }
  chain output { type filter hook output priority 0; oifname != "lo" counter drop; }
}
NFT
dbus-daemon --system --fork

if [[ $services == 1 ]]; then
  "$HERE/mkca.sh" "$RUN/pki" >/dev/null
  mkdir -p "$RUN"/{body,proxy,fcgi,uwsgi,scgi}
  sed "s|@RUN@|$RUN|g" "$HERE/nginx.conf.in" > "$RUN/nginx.conf"
  nginx -c "$RUN/nginx.conf" &
  # TLS 1.0 only, with ciphers that OpenSSL 3 offers only at security level 0 (old printers)
  openssl s_server -quiet -accept 127.0.0.4:443 -tls1 -cipher 'DEFAULT:@SECLEVEL=0' \
     -cert "$RUN/pki/srv.crt" -key "$RUN/pki/srv.key" -www > "$RUN/s_server-tls10.log" 2>&1 &
  # accepts TCP (kernel backlog) but never answers: a TLS handshake that stalls
  python3 -c 'import socket,time;s=socket.socket();s.bind(("127.0.0.8",443));s.listen(16);time.sleep(3600)' &
  if command -v tinyproxy >/dev/null; then
    cat > "$RUN/tinyproxy.conf" <<TP
User nobody
Group nogroup
Port 8888
Listen 127.0.0.10
Timeout 30
LogLevel Info
MaxClients 20
Allow 127.0.0.0/8
ConnectPort 443
TP
    # in the foreground it logs to standard error (its log file would have to be writable by
    # nobody, and the scratch folder is not)
    tinyproxy -d -c "$RUN/tinyproxy.conf" > "$RUN/tinyproxy.log" 2>&1 &
  fi
  for _ in $(seq 100); do
    ss -ltn | grep -q '127.0.0.2:443' && ss -ltn | grep -q '127.0.0.4:443' && ss -ltn | grep -q '127.0.0.8:443' &&
      ss -ltn | grep -q '127.0.0.7:80' &&
      { ! command -v tinyproxy >/dev/null || ss -ltn | grep -q '127.0.0.10:8888'; } && break
    sleep 0.05
  done
fi
"$@"
