#!/usr/bin/env bash
# The install and build steps of scripts/setup, tried with --dry-run against stand-in roots: with
# and without /usr/sbin/policy-rc.d, with nothing and with everything installed. Each must succeed
# and plan exactly the commands it should.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; fail=1; }

# make_root NAME POLICY(yes|no) PACKAGES...: a stand-in root with those packages installed.
make_root() {
  local r="$tmp/$1" p; shift
  mkdir -p "$r/var/lib/dpkg" "$r/usr/sbin"
  [[ $1 == yes ]] && printf '#!/bin/sh\nexit 101\n' >"$r/usr/sbin/policy-rc.d"
  shift
  : >"$r/var/lib/dpkg/status"
  for p in "$@"; do
    printf 'Package: %s\nStatus: install ok installed\nVersion: 1\nArchitecture: all\n\n' "$p" \
      >>"$r/var/lib/dpkg/status"
  done
  echo "$r"
}
# plan ROOT COMMAND: the dry run's output; its status in $rc.
plan() { out=$(scripts/setup --dry-run --root "$1" "$2" 2>&1); rc=$?; }
has() { grep -qxF -- "$1" <<<"$out"; }
line_of() { grep -nxF -- "$1" <<<"$out" | head -1 | cut -d: -f1; }

# The full list of packages, from a root where nothing is installed; `test` needs every one.
r=$(make_root empty no)
plan "$r" test
all=$(sed -n 's/^setup: installing [0-9]* packages: //p' <<<"$out")
[[ -n $all ]] || bad "nothing installed: every package is named" "$out"
read -ra packages <<<"$all"

# `run` and `windows` install only what building their program needs: `run` the compiler, the
# build tools and the program's libraries; `windows` the cross compiler and what the dependency
# build reads, without Wine or any test peer.
plan "$r" run
has "setup: installing 10 packages: g++ cmake ninja-build pkg-config libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev libre2-dev libboost1.81-dev zlib1g-dev" ||
  bad "run: the compiler, the build tools and the program's libraries" "$out"
plan "$r" windows
win=$(sed -n 's/^setup: installing [0-9]* packages: //p' <<<"$out")
[[ " $win " == *" g++-mingw-w64-x86-64-posix "* && " $win " != *" wine64 "* && " $win " != *" nginx-light "* &&
   " $win " != *" snmpsim "* && " $win " != *" tmux "* ]] ||
  bad "windows: the cross compiler, no Wine and no test peers" "$out"
plan "$r" test
install="would run: env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $all"
update="would run: env DEBIAN_FRONTEND=noninteractive apt-get update -qq"

# Nothing installed, no policy: update, write the policy, install everything, remove the policy.
w=$(line_of "would write: $r/usr/sbin/policy-rc.d (exit 101)")
i=$(line_of "$install")
d=$(line_of "would run: rm -f $r/usr/sbin/policy-rc.d")
if [[ $rc == 0 ]] && has "$update" && [[ -n $w && -n $i && -n $d ]] && ((w < i && i < d)); then :
else bad "nothing installed, no policy-rc.d: policy written, all installed, policy removed" "rc=$rc" "$out"; fi

# Nothing installed, a policy already there: it is used and left in place (the step succeeds).
r=$(make_root policy yes)
plan "$r" test
if [[ $rc == 0 ]] && has "$install" && ! grep -q 'policy-rc.d' <<<"$out" && has "setup: done"; then :
else bad "nothing installed, policy-rc.d present: installs, keeps the policy, succeeds" "rc=$rc" "$out"; fi

# One package missing: only that one is fetched.
r=$(make_root one-missing no "${packages[@]:1}")
plan "$r" test
if [[ $rc == 0 ]] && has "setup: installing 1 packages: ${packages[0]}"; then :
else bad "one package missing: only it is installed" "rc=$rc" "$out"; fi

# Everything installed, with and without a policy: no apt at all, for both commands.
for policy in yes no; do
  for cmd in run test windows; do
    r=$(make_root "all-$policy-$cmd" $policy "${packages[@]}")
    plan "$r" $cmd
    if [[ $rc == 0 ]] && grep -qx 'setup: all [0-9]* packages are installed' <<<"$out" &&
       ! grep -q 'apt-get\|policy-rc.d' <<<"$out" && has "setup: done"; then :
    else bad "everything installed, policy-rc.d $policy, $cmd: nothing to install" "rc=$rc" "$out"; fi
  done
done

# `run` builds the program only; `test` builds everything with the tests.
plan "$r" run
has "would run: cmake --build build/release -j $(nproc) --target cv-compatibility-tool" &&
  grep -q -- '-DCV_BUILD_TESTS=OFF' <<<"$out" && ! grep -q 'ctest' <<<"$out" ||
  bad "run: builds only cv-compatibility-tool, without tests" "$out"
plan "$r" test
has "would run: cmake --build build/release -j $(nproc)" && grep -q -- '-DCV_BUILD_TESTS=ON' <<<"$out" ||
  bad "test: builds everything with the tests" "$out"
has "would run: scripts/windows-build test" ||
  bad "test: cross-builds the Windows exe and runs its tests under Wine" "$out"
# Its first step checks every shell script, found by a glob: the extensionless ones of scripts/
# and .ci/ by their first line, none that is not shell; before the first build.
sc=$(grep '^would run: shellcheck -S warning ' <<<"$out")
for f in scripts/setup scripts/windows-deps .ci/run .ci/setup_test.sh cmake/wine-run.sh \
         tests/integration/checks.sh bench/startup.sh; do
  [[ " $sc " == *" $f "* ]] || bad "test: shellcheck reads $f" "$sc"
done
[[ $sc != *check_layers.py* ]] || bad "test: shellcheck reads no Python" "$sc"
[[ -n $sc ]] && (($(line_of "$sc") < $(line_of "would run: cmake --build build/release -j $(nproc)"))) ||
  bad "test: shellcheck runs before the release build" "$out"
# ... and the style of every C++ file, also before the first build.
cf=$(grep '^would run: clang-format --dry-run -Werror ' <<<"$out")
for f in src/main.cpp src/base/error.h tests/fakes/fake_env.h fuzz/url_fuzz.cc; do
  [[ " $cf " == *" $f "* ]] || bad "test: clang-format reads $f" "$cf"
done
[[ $cf != *" build/"* ]] || bad "test: clang-format leaves build folders alone" "$cf"
[[ -n $cf ]] && (($(line_of "$cf") < $(line_of "would run: cmake --build build/release -j $(nproc)"))) ||
  bad "test: clang-format runs before the release build" "$out"

# --root without --dry-run is refused: it must never touch a real install.
scripts/setup --root "$r" run >/dev/null 2>&1
[[ $? == 2 ]] || bad "--root without --dry-run is refused"

((fail)) || echo "set-up dry runs: all passed"
exit $fail
