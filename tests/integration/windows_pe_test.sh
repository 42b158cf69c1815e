#!/bin/bash
# What the Windows exe tells Windows about itself, read from the PE file with objdump and objcopy:
# the version information (numbers and texts from the project's version), the application
# manifest (parsed as XML: a manifest Windows cannot read stops the process before it starts),
# and the constructor that limits run-time DLL loads to System32 (its import of
# SetDefaultDllDirectories). Then the exe runs under Wine in a private network namespace and
# prints the same version.
#   windows_pe_test.sh PATH/TO/cv-compatibility-tool.exe
# WINEPREFIX names a booted Wine prefix (scripts/windows-build makes one). Ends with
# "N passed, N failed"; skips (exit 77) when it cannot run, and with CI=true fails instead.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WINE=/usr/lib/wine/wine64
TC=x86_64-w64-mingw32
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"

[[ $# -ge 1 && -f "$1" ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool.exe" >&2; exit 2; }
EXE="$(readlink -f "$1")"
need_tools $TC-objdump $TC-objcopy python3 unshare "$WINE"
need_root
need_unshare
[[ -n ${WINEPREFIX:-} && -f $WINEPREFIX/system.reg ]] || cannot_run "WINEPREFIX names no booted Wine prefix"

version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$HERE/../../CMakeLists.txt")
T=$(mktemp -d) && trap 'rm -rf "$T"' EXIT

$TC-objdump -p "$EXE" >"$T/headers" || bad "objdump reads the exe"
# the resource directory's types: 16 is RT_VERSION, 24 RT_MANIFEST
types=$(sed -n '/^The .rsrc Resource Directory section/,/^$/p' "$T/headers")
if [[ $types == *"Entry: ID: 0x000010"* && $types == *"Entry: ID: 0x000018"* ]]; then
  ok "the exe has a version resource and a manifest"
else
  bad "the exe has a version resource and a manifest" "${types:-no .rsrc section}"
fi
if grep -q '\bSetDefaultDllDirectories$' "$T/headers"; then
  ok "the exe imports SetDefaultDllDirectories (run-time DLL loads from System32 only)"
else
  bad "the exe imports SetDefaultDllDirectories (run-time DLL loads from System32 only)"
fi

$TC-objcopy -O binary --only-section=.rsrc "$EXE" "$T/rsrc" || bad "objcopy extracts .rsrc"
# One line per finding: "PASS name" or "FAIL name: detail".
python3 - "$T/rsrc" "$version" <<'PY' >"$T/rsrc.txt"
import re, struct, sys
import xml.etree.ElementTree as ET

data, version = open(sys.argv[1], "rb").read(), sys.argv[2]
def check(name, cond, detail=""):
    print(f"PASS {name}" if cond else f"FAIL {name}: {detail}")

# VS_FIXEDFILEINFO: signature, structure version, file version MS/LS, product version MS/LS
at = data.find(struct.pack("<I", 0xFEEF04BD))
want = [int(p) for p in (version.split(".") + ["0"] * 4)[:4]]
if at < 0:
    check("the fixed version numbers", False, "no VS_FIXEDFILEINFO")
else:
    fms, fls, pms, pls = struct.unpack_from("<4I", data, at + 8)
    got = lambda ms, ls: [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
    check("the file and product version numbers are the project's", got(fms, fls) == want
          and got(pms, pls) == want, f"{got(fms, fls)} {got(pms, pls)}, want {want}")

# the strings: UTF-16 key, zero padding to 32 bits, UTF-16 value (each resource starts at an
# aligned offset of the section, so the whole section decodes in step with them)
text = data[: len(data) // 2 * 2].decode("utf-16-le", "replace")
strings = dict(re.findall(r"(\w+)\x00+([^\x00]+)\x00", text))
for key, expect in [("FileVersion", version), ("ProductVersion", version),
                    ("OriginalFilename", "cv-compatibility-tool.exe")]:
    check(f"{key} is {expect}", strings.get(key) == expect, repr(strings.get(key)))
for key in ("CompanyName", "ProductName", "FileDescription"):
    check(f"{key} is set", bool(strings.get(key, "").strip()), repr(strings.get(key)))

m = re.search(rb"<\?xml.*?</assembly>", data, re.S)
if not m:
    check("the manifest is present", False, "no <assembly> in .rsrc")
    sys.exit()
try:
    root = ET.fromstring(m.group(0))
except ET.ParseError as e:
    check("the manifest is well-formed XML", False, str(e))
    sys.exit()
check("the manifest's root is an asm.v1 assembly",
      root.tag == "{urn:schemas-microsoft-com:asm.v1}assembly", root.tag)
# element, its namespace (Windows ignores an element in another one), attribute (None: the text)
SMI = "http://schemas.microsoft.com/SMI/"
for tag, ns, attr, value in [
        ("requestedExecutionLevel", "urn:schemas-microsoft-com:asm.v3", "level", "asInvoker"),
        ("supportedOS", "urn:schemas-microsoft-com:compatibility.v1", "Id",
         "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"),  # Windows 10 and 11
        ("activeCodePage", SMI + "2019/WindowsSettings", None, "UTF-8"),
        ("longPathAware", SMI + "2016/WindowsSettings", None, "true")]:
    got = [e.get(attr) if attr else (e.text or "").strip() for e in root.iter(f"{{{ns}}}{tag}")]
    check(f"the manifest's {tag} is {value}", got == [value], got)
PY
while IFS= read -r line; do
  case $line in
    "PASS "*) ok "${line#PASS }" ;;
    *) bad "${line#FAIL }" ;;
  esac
done <"$T/rsrc.txt"
[[ -s $T/rsrc.txt ]] || bad "the resource section is read"

# The exe still starts with its resources (Wine reads the manifest when it creates the process),
# on the run's Wine server, in a network namespace of its own. (`version` opens no socket: Wine
# would create one in its server's namespace, which is why windows_e2e_test.sh, whose commands do,
# starts a server of its own inside the namespace.)
unshare --net -- env WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" "$EXE" version \
  </dev/null >"$T/version.out" 2>"$T/version.err"
rc=$?
out=$(tr -d '\r' <"$T/version.out")
if [[ $rc == 0 && $out == "$version" ]]; then
  ok "the exe runs under Wine and prints its version $version"
else
  bad "the exe runs under Wine and prints its version $version" "rc=$rc" "stdout: $out" \
    "stderr: $(cat "$T/version.err")"
fi

echo "$pass passed, $fail failed"
((fail == 0))
