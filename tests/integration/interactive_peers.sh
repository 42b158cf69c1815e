# shellcheck shell=bash
# Sourced inside hermetic-run.sh --services by interactive_checks_test.sh and
# bench/interactive.sh, with $TOOL (the program), $RUN ($HERMETIC_RUN), $HERE (this folder) and
# $FIXTURES (the printer recordings) set and ok/bad from checks.sh defined. Starts the peers of an
# interactive run and sets their addresses:
#   every cloud endpoint host name -> the local HTTPS server that answers 200 (127.0.1.1)
#   P=127.0.0.20 (printer.test): ippeveprinter on 631, a RAW 9100 listener, snmpsimd on UDP 161
#     with an HP recording plus an interpreter table and hrPrinterStatus (idle)
#   E=127.0.0.30: an edge node with 9263 and 9266 open, 9264 closed
#   B=127.0.0.66: black-holed

wait_tcp() { for _ in $(seq 100); do ss -ltn | grep -q "$1 " && return 0; sleep 0.05; done; return 1; }
wait_udp() { for _ in $(seq 200); do ss -lun | grep -q "$1 " && return 0; sleep 0.05; done; return 1; }

# The cloud endpoints: their host names from a run in which none resolves, then all of them on the
# server that answers 200.
"$TOOL" network cloud --format json > "$RUN/names.json" 2>/dev/null
python3 -c '
import json, sys, urllib.parse
d = json.load(open(sys.argv[1]))
hosts = sorted({urllib.parse.urlsplit(c["target"]).hostname for r in d["regions"] for c in r["checks"]})
open(sys.argv[2], "w").write("\n".join(hosts) + "\n")' "$RUN/names.json" "$RUN/cloud-hostnames"
"$HERE/hermetic/cloud-services.sh" "$RUN/cloud-hostnames" || { echo "FAIL cloud services"; exit 1; }

P=127.0.0.20; P6=2001:db8::20; E=127.0.0.30
# shellcheck disable=SC2034  # B is for the script that sources this file
B=127.0.0.66
ip addr add $P/8 dev lo && ip -6 addr add $P6/128 dev lo nodad
{
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n%s\tprinter.test\n%s\tprinter.test\n' $P $P6
  awk '{ printf "127.0.1.1\t%s\n", $1 }' "$RUN/cloud-hostnames"
} > "$RUN/hosts"

# SNMP: an HP recording with an interpreter table and hrPrinterStatus (idle) added.
chmod 755 "$RUN"
mkdir -p "$RUN/snmp" "$RUN/snmp-cache"
python3 "$HERE/snmprec_extend.py" "$FIXTURES/jetdirect_m130nw.snmprec" "$RUN/snmp/public.snmprec" \
  "1.3.6.1.2.1.43.15.1.1.2.1.1|2|3" "1.3.6.1.2.1.43.15.1.1.3.1.1|4|5" \
  "1.3.6.1.2.1.43.15.1.1.5.1.1|4|PCL 5e Emulation " \
  "1.3.6.1.2.1.25.3.5.1.1.1|2|3"
touch "$RUN/snmpsim.log"
chown nobody:nogroup "$RUN/snmp-cache" "$RUN/snmpsim.log"
snmpsimd --data-dir="$RUN/snmp" --agent-udpv4-endpoint=$P:161 --cache-dir="$RUN/snmp-cache" \
  --process-user=nobody --process-group=nogroup --logging-method=file:"$RUN/snmpsim.log" &
# RAW 9100 on the printer, and the edge node's open ports: accept and close.
python3 "$HERE/tcp_sinks.py" $P:9100 $E:9263 $E:9266 &
ippeveprinter -n printer.test -p 631 -M Acme -m "LaserBox 9000" -f application/pdf,image/urf \
  -r off "Test Printer" >"$RUN/ippeveprinter.log" 2>&1 &
wait_tcp "$P:631" || bad "ippeveprinter starts" "$(tail -n 5 "$RUN/ippeveprinter.log")"
wait_tcp "$P:9100" && wait_tcp "$E:9263" || bad "listeners start"
wait_udp "$P:161" || bad "snmpsimd starts" "$(tail -n 5 "$RUN/snmpsim.log")"

