"""The log bundle of an interactive run (diag_YYYYMMDDhhmmss.zip), read back with zipfile.

  bundle.py BUNDLE EXPR

evaluates the Python expression EXPR with `z` bound to the archive, `r` to results.json, `q` to
request.json, `s` to summary.txt, `d` to details.txt and `when` to the six numbers of local time
in the bundle's name; exits 1, printing the start of results.json, when it is false. Imported,
read(BUNDLE) gives the same names as a dict. Either way the archive must test sound and hold its
four entries in order.
"""
import json
import os
import sys
import zipfile

ENTRIES = ["request.json", "results.json", "summary.txt", "details.txt"]


def read(path):
    z = zipfile.ZipFile(path)
    assert z.testzip() is None
    infos = z.infolist()
    assert [i.filename for i in infos] == ENTRIES, infos
    n = os.path.basename(path)[5:19]
    return {
        "z": z,
        "r": json.loads(z.read("results.json")),
        "q": json.loads(z.read("request.json")),
        "s": z.read("summary.txt").decode(),
        "d": z.read("details.txt").decode(),
        "when": (int(n[0:4]), int(n[4:6]), int(n[6:8]), int(n[8:10]), int(n[10:12]), int(n[12:14])),
    }


if __name__ == "__main__":
    names = read(sys.argv[1])
    # The names are the expression's globals, so that comprehensions in it see them too.
    if not eval(sys.argv[2], dict(names)):
        print(json.dumps(names["r"], indent=1)[:3000])
        sys.exit(1)
