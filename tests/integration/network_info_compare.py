"""Compares one run of `network info` with what `ip` reports, and with an expected record.

  network_info_compare.py BASE [EXPECTED-JSON]

BASE names the files of one run: BASE.json and BASE.txt (the two output forms, each with .rc and
.err beside it) and BASE.addr, BASE.route, BASE.neigh (`ip -j` of addresses, default routes and
neighbours). EXPECTED-JSON, when given and not empty, holds fields the JSON form must carry.
Prints what differs and exits 1, or exits 0.
"""
import ipaddress, json, sys
base, expected = sys.argv[1], sys.argv[2]
def load(ext):
    with open(base + ext) as f:
        return f.read()
errors = []
for form in (".json", ".txt"):
    if load(form + ".rc").strip() != "0":
        errors.append(f"{form}: exit status {load(form + '.rc').strip()}: {load(form + '.err')}")
got = json.loads(load(".json"))
if list(got) != ["ipAddresses", "defaultGatewayIP", "DefaultGatewayMacAddr", "wifiSSID", "warnings"]:
    errors.append(f"keys {list(got)}")

# What ip reports, read the way the command is specified to read it.
addrs = []
for link in json.loads(load(".addr")):
    if "UP" not in link["flags"] or "LOOPBACK" in link["flags"]:
        continue
    for a in link.get("addr_info", []):
        if a["family"] != "inet":
            continue
        ip = ipaddress.IPv4Address(a["local"])
        if ip.is_loopback or ip in ipaddress.IPv4Network("169.254.0.0/16"):
            continue
        addrs.append(a["local"])
addrs = sorted(addrs) or None
routes = [r for r in json.loads(load(".route")) if r.get("dst") == "default"]
gateway = routes[0].get("gateway", "") if routes else ""
mac = ""
if gateway:
    for n in json.loads(load(".neigh")):
        state = n.get("state", [])
        if n.get("dst") == gateway and "lladdr" in n and not set(state) & {"FAILED", "INCOMPLETE"}:
            mac = n["lladdr"].lower()
            break
want = {"ipAddresses": addrs, "defaultGatewayIP": gateway, "DefaultGatewayMacAddr": mac}
for k, v in want.items():
    if got.get(k) != v:
        errors.append(f"{k}: got {got.get(k)!r}, ip says {v!r}")
if got.get("warnings") != []:
    errors.append(f"warnings: {got.get('warnings')!r}")
if expected:
    for k, v in json.loads(expected).items():
        if got.get(k) != v:
            errors.append(f"{k}: got {got.get(k)!r}, want {v!r}")

# The text form shows the same facts.
text = load(".txt")
lines = [
    "--- Basic Network Checks ---", "",
    "My local IP addresses: [" + ", ".join(got["ipAddresses"] or []) + "]",
    "Default Gateway IP: " + got["defaultGatewayIP"],
    "Default Gateway Mac Address: " + got["DefaultGatewayMacAddr"],
]
if got["wifiSSID"]:
    lines.append("WiFi SSID: " + got["wifiSSID"])
want_text = "\n".join(lines) + "\n\n"
if text != want_text:
    errors.append(f"text form: {text!r}, want {want_text!r}")
if errors:
    print("\n".join(errors))
    sys.exit(1)
