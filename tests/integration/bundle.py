"""The log bundle of an interactive run (diag_YYYYMMDDhhmmss.zip), read back with zipfile.

  bundle.py BUNDLE EXPR

evaluates the Python expression EXPR with `z` bound to the archive, `r` to results.json, `q` to
request.json, `s` to summary.txt, `d` to details.txt, `h` to report.html and `when` to the six
numbers of local time in the bundle's name; exits 1, printing the start of results.json, when it
is false. Imported, read(BUNDLE) gives the same names as a dict. Either way the archive must test
sound and hold its five entries in order, and report.html must be the page beside the bundle
(report_<the bundle's 14 digits>.html).
"""
import json
import os
import sys
import zipfile

ENTRIES = ["request.json", "results.json", "summary.txt", "details.txt", "report.html"]


def read(path):
    z = zipfile.ZipFile(path)
    assert z.testzip() is None
    infos = z.infolist()
    assert [i.filename for i in infos] == ENTRIES, infos
    n = os.path.basename(path)[5:19]
    page = z.read("report.html").decode()
    with open(os.path.join(os.path.dirname(path), "report_" + n + ".html"), encoding="utf-8") as f:
        assert f.read() == page, "report.html differs from the page beside the bundle"
    return {
        "z": z,
        "r": json.loads(z.read("results.json")),
        "q": json.loads(z.read("request.json")),
        "s": z.read("summary.txt").decode(),
        "d": z.read("details.txt").decode(),
        "h": page,
        "when": (int(n[0:4]), int(n[4:6]), int(n[6:8]), int(n[8:10]), int(n[10:12]), int(n[12:14])),
    }


if __name__ == "__main__":
    names = read(sys.argv[1])
    # The names are the expression's globals, so that comprehensions in it see them too.
    if not eval(sys.argv[2], dict(names)):
        print(json.dumps(names["r"], indent=1)[:3000])
        sys.exit(1)
