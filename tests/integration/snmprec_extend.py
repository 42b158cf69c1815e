"""Writes a copy of an snmpsimd recording with records added, in OID order.

  snmprec_extend.py SOURCE DEST RECORD...

Each RECORD is a line of the recording format, OID|TYPE|VALUE (as "1.3.6.1.2.1.25.3.5.1.1.1|2|3");
DEST holds the lines of SOURCE and the RECORDs, sorted by OID as snmpsimd needs them.
"""
import sys

source, dest, records = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(source) as f:
    lines = f.read().splitlines() + records
key = lambda l: [int(x) for x in l.split("|", 1)[0].split(".")]
with open(dest, "w") as f:
    f.write("\n".join(sorted(lines, key=key)) + "\n")
