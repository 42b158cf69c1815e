"""What interactive_probe leaves behind, read back.

  interactive_files.py bundle BUNDLE EXPECT HOSTNAME
      the log bundle: its entries Deflated and dated in the bundle's name, request.json and
      results.json as the probe wrote them into the folder EXPECT, no proxy password anywhere, the
      ASCII summary's heading (version, local time at UTC+05:30, HOSTNAME, the selection, the
      proxy) and table, the start of details.txt, and report.html naming the same run
  interactive_files.py last-config FILE
      the saved selection of the first run, mode 0644
"""
import html
import json
import os
import re
import stat
import sys
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import bundle  # noqa: E402


def check_bundle(path, expect, hostname):
    b = bundle.read(path)
    z, when = b["z"], b["when"]
    name = re.fullmatch(r"diag_(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)\.zip", os.path.basename(path))
    assert name and tuple(int(x) for x in name.groups()) == when, path
    infos = z.infolist()
    for i in infos:
        assert i.compress_type == zipfile.ZIP_DEFLATED, i
        # MS-DOS times count in steps of two seconds.
        assert i.date_time == when[:5] + (when[5] // 2 * 2,), (i.date_time, when)
    for name in ("request.json", "results.json"):
        want = open(expect + "/" + name, "rb").read()
        got = z.read(name)
        assert got == want, (name, got[:200], want[:200])
    for i in infos:
        assert b"s3cret" not in z.read(i), i.filename + " holds the proxy password"
    s = z.read("summary.txt")
    assert all(b < 0x80 for b in s), "summary.txt holds non-ASCII bytes"
    text = s.decode()
    heading, sep, table = text.partition("\n\nCorvane Compatibility Tool Results\n")
    assert sep, text[:600]
    # The heading, then the verdict block before the table.
    heading, _, verdict = heading.partition("\n\n")
    assert verdict.startswith("Verdict: READY: "), verdict
    lines = heading.split("\n")
    assert lines[0].startswith("Tool version: ") and len(lines[0]) > 14, lines
    assert lines[1] == "Local time: %04d-%02d-%02d %02d:%02d:%02d (UTC+05:30)" % when, lines
    assert lines[2] == "Host name: " + hostname, lines
    assert lines[3] == "Selection:", lines
    assert "   . Check the connectivity of cloud in: eu" in lines, lines
    assert "   . Ports to check: 9263, 9265" in lines, lines
    assert lines[-2:] == ["HTTPS proxy: proxy.test:3128", "Not checked: none"], lines
    assert table.startswith("-" * 35 + "\n\nSummary Table (flattened):\n"), table[:200]
    assert ("Check / Description".ljust(60) + " Status\n") in table
    assert "\x1b" not in text
    assert "   Port 9000 (10.0.0.5): OPEN" in text, text
    assert "[OK Shorter than 15 characters]" in text
    # The page names the same run: its local time, the host and the proxy without credentials.
    page = b["h"]
    assert page.startswith("<!DOCTYPE html>\n"), page[:200]
    assert "<dt>Local time</dt><dd>%04d-%02d-%02d %02d:%02d:%02d (UTC+05:30)</dd>" % when in page
    assert "<dt>Host name</dt><dd>" + html.escape(hostname) + "</dd>" in page
    assert "<dt>HTTPS proxy</dt><dd>proxy.test:3128</dd>" in page
    assert "<td>Port 9000 (10.0.0.5): OPEN</td>" in page
    details = b["d"]
    assert details.startswith("Errors, in full\n---------------\n(none)\n\nLog lines of the run\n"), details


def check_last_config(path):
    v = json.load(open(path))
    c = v["config"]
    assert c["ReadOSInfo"] and c["CheckWebGateways"] and c["CheckPorts"], c
    assert c["CheckCloudRegion"] == "eu" and c["PortCheckHost"] == "10.0.0.5", c
    assert c["PortCheckPorts"] == [9263, 9265] and c["PrinterIP"] == "192.0.2.10", c
    assert c["Protocols"] == ["RAW Port 9100", "IPP Port 631", "SNMP"], c
    assert len(v["updatedAt"]) == 14 and v["updatedAt"].isdigit(), v
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o644


if sys.argv[1] == "bundle":
    check_bundle(*sys.argv[2:5])
elif sys.argv[1] == "last-config":
    check_last_config(sys.argv[2])
else:
    sys.exit("usage: interactive_files.py bundle BUNDLE EXPECT HOSTNAME | last-config FILE")
