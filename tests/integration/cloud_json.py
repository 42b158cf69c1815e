"""Judges the JSON form of `network cloud` by a Python expression.

  cloud_json.py FILE EXPR

evaluates EXPR with `d` bound to the JSON in FILE and the helpers checks(region) (that region's
entries by target), allchecks() (every region's entries) and bare(c) (an entry without its
"issuer"); exits 1, printing the expression and the start of the JSON, when it raises or is not
True.
"""
import json, sys
d = json.load(open(sys.argv[1]))
def checks(region):
    for r in d["regions"]:
        if r["region"] == region:
            return {c["target"]: c for c in r["checks"]}
    raise AssertionError("no region " + region)
def allchecks():
    return [c for r in d["regions"] for c in r["checks"]]
def bare(c):
    return {k: v for k, v in c.items() if k != "issuer"}
res = eval(sys.argv[2])
if res is not True:
    print("false:", sys.argv[2], "\n", json.dumps(d, indent=1)[:3000])
    sys.exit(1)
