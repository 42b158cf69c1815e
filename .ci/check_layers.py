#!/usr/bin/env python3
"""Checks that every #include "folder/..." under src/ points down the layer order of ARCHITECTURE.md,
and that the operating system is reached only in src/platform/.

A file in src/F/ may include headers of F and of folders in lower layers; folders in one layer do not
include each other. Files directly in src/ (main.cpp) may include anything. Outside src/platform/,
no file includes an operating-system header (<windows.h>, <unistd.h>, <sys/...> ...), tests an
operating-system macro (_WIN32, __linux__ ...) or includes a backend's own header
("platform/posix/...", "platform/windows/..."), except the few files of ALLOWED below. Prints one
line per fault and exits 1 when there is any.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
arch = (root / "ARCHITECTURE.md").read_text(encoding="utf-8")

section = re.search(r"^## Layers\n(.*?)(?=^## |\Z)", arch, re.S | re.M)
if not section:
    sys.exit("check_layers: ARCHITECTURE.md has no '## Layers' section")
layer = {}
for row in re.finditer(r"^\|\s*(\d+)\s*\|(.*)\|\s*$", section.group(1), re.M):
    # The first backticked word of each comma-separated item names a folder.
    for item in row.group(2).split(","):
        m = re.search(r"`([a-z0-9_]+)`", item)
        if m:
            layer[m.group(1)] = int(row.group(1))
if not layer:
    sys.exit("check_layers: the layer table of ARCHITECTURE.md names no folder")

include = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
system_include = re.compile(r"^[ \t]*#[ \t]*include[ \t]*<([^>]+)>", re.M)
os_condition = re.compile(r"^[ \t]*#[ \t]*(?:if|ifdef|ifndef|elif|elifdef|elifndef)\b(.*)$", re.M)

# Headers of an operating system (POSIX, Linux, Windows, the MinGW C runtime); the C and C++
# standard headers, and those of the libraries we link, are not among them.
OS_HEADERS = {
    "aio.h", "dirent.h", "dlfcn.h", "fcntl.h", "glob.h", "grp.h", "ifaddrs.h", "io.h",
    "langinfo.h", "libgen.h", "netdb.h", "poll.h", "process.h", "pthread.h", "pwd.h", "sched.h",
    "semaphore.h", "spawn.h", "strings.h", "syslog.h", "termios.h", "unistd.h", "utmp.h",
    "wordexp.h", "direct.h", "conio.h", "share.h",
}
OS_HEADER_FOLDERS = ("sys/", "netinet/", "netinet6/", "arpa/", "net/", "linux/", "asm/", "bits/")
# Windows SDK headers: these, and every header whose name starts with "win" (windows.h,
# winsock2.h, winreg.h, wincrypt.h, winternl.h ...).
WINDOWS_HEADERS = {
    "bcrypt.h", "iphlpapi.h", "iptypes.h", "lm.h", "mswsock.h", "ncrypt.h", "netioapi.h",
    "ntstatus.h", "objbase.h", "shellapi.h", "shlobj.h", "shlwapi.h", "tlhelp32.h",
    "versionhelpers.h", "wlanapi.h", "ws2def.h", "ws2ipdef.h", "ws2tcpip.h", "psapi.h",
    "userenv.h", "dbghelp.h", "combaseapi.h",
}
OS_MACROS = re.compile(r"\b(_WIN32|_WIN64|__MINGW32__|__MINGW64__|_MSC_VER|__linux__|__linux|"
                       r"__unix__|__unix|__APPLE__|__gnu_linux__|__CYGWIN__)\b")

# What must stay outside src/platform/, with the reason in ARCHITECTURE.md ("Reaching the
# operating system"): src/base/ sits below the platform layer and starts the process's threads.
ALLOWED = {
    "base/thread_windows.cc": {"windows.h", "process.h"},
}


def is_os_header(name):
    name = name.strip().lower()
    base = name.rsplit("/", 1)[-1]
    if name.startswith(OS_HEADER_FOLDERS):
        return True
    if "/" in name:
        return False
    return base in OS_HEADERS or base in WINDOWS_HEADERS or base.startswith("win")


faults = []
src = root / "src"
for folder in sorted(p for p in src.iterdir() if p.is_dir()):
    if folder.name not in layer:
        faults.append(f"src/{folder.name}/: not in the layer table of ARCHITECTURE.md; add it to a layer")
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cc", ".cpp", ".inc") or not path.is_file():
        continue
    rel = path.relative_to(src)
    if len(rel.parts) == 1:
        continue  # the program itself
    own = rel.parts[0]
    if own not in layer:
        continue  # reported above
    text = path.read_text(encoding="utf-8", errors="replace")
    if own != "platform":
        allowed = ALLOWED.get(rel.as_posix(), set())
        for m in system_include.finditer(text):
            target = m.group(1).strip()
            if is_os_header(target) and target not in allowed:
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"src/{rel}:{line}: includes <{target}>, an operating-system header, "
                              "outside src/platform/; reach it through the platform layer")
        for m in os_condition.finditer(text):
            macro = OS_MACROS.search(m.group(1))
            if macro and "#" + macro.group(1) not in allowed:
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"src/{rel}:{line}: tests {macro.group(1)}, an operating-system "
                              "macro, outside src/platform/; put the difference behind the "
                              "platform layer")
    for m in include.finditer(text):
        target = m.group(1)
        if "/" not in target:
            continue  # a header beside the file
        to = target.split("/", 1)[0]
        line = text.count("\n", 0, m.start()) + 1
        where = f"src/{rel}:{line}"
        if own != "platform" and target.startswith(("platform/posix/", "platform/windows/")):
            faults.append(f'{where}: includes "{target}", a header of one platform backend, '
                          "from outside src/platform/; include the platform interface instead")
            continue
        if to == own:
            continue
        if to not in layer:
            faults.append(f'{where}: includes "{target}" from {to}/, which the layer table does not name')
        elif layer[to] >= layer[own]:
            how = "the same layer" if layer[to] == layer[own] else "a higher layer"
            faults.append(f'{where}: {own} (layer {layer[own]}) includes "{target}" from {to} '
                          f"(layer {layer[to]}), {how}")
for f in faults:
    print(f)
if faults:
    print(f"check_layers: {len(faults)} fault(s) against the layer order of ARCHITECTURE.md")
    sys.exit(1)
print(f"check_layers: every include of src/ follows the layer order ({len(layer)} folders), "
      "and only src/platform/ reaches the operating system")
