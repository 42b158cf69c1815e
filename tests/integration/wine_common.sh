# shellcheck shell=bash
# What the Windows exe's scripts under Wine share. HERE and WINE are the sourcing script's.
#
#   wine_need ARGUMENT TOOLS...
# the outer half's checks, before the script enters its private namespace: ARGUMENT names the
# exe (else the usage, status 2), root, unshare, Wine and the other tools, a booted Wine prefix
# in $WINEPREFIX; what is missing cannot run (checks.sh: skipped, a failure in CI). Sets EXE to
# the exe's full path.
#
#   wine_inner EXE
# the inner half, inside the private namespace that hermetic/hermetic-run.sh made: it
# sets EXE, T (the run's scratch folder), pass and fail; unsets the proxy variables and what
# would reach a display; sources checks.sh; and runs Wine on a copy of the booted prefix that
# $WINEPREFIX names, so that the run's own Wine server starts inside the namespace. The copy (some
# 700 MB) and that server go when the script ends; the rest of the scratch folder stays for
# reading after a failure.
# shellcheck disable=SC2034  # EXE, T, pass and fail are the sourcing script's
wine_need() {
  [[ -n ${1:-} && -f $1 ]] || { echo "usage: $0 PATH/TO/cv-compatibility-tool.exe" >&2; exit 2; }
  EXE=$(readlink -f "$1")
  shift
  # shellcheck source=checks.sh
  . "$HERE/checks.sh"
  need_root
  need_tools unshare ip nft dbus-daemon python3 ss "$WINE" "$@"
  [[ -n ${WINEPREFIX:-} && -f $WINEPREFIX/system.reg ]] ||
    cannot_run "WINEPREFIX names no booted Wine prefix"
  need_unshare
}

# shellcheck disable=SC2034
wine_inner() {
  EXE=$1
  T=$HERMETIC_RUN
  pass=0 fail=0
  unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
        CORVANE_HTTP_PROXY CORVANE_HTTPS_PROXY REQUEST_METHOD SSL_CERT_DIR DISPLAY WAYLAND_DISPLAY
  # shellcheck source=checks.sh
  . "$HERE/checks.sh"
  cp -a "$WINEPREFIX" "$T/wine"
  trap '"${WINE%/*}/wineserver" -k 2>/dev/null; sleep 1; rm -rf "$T/wine"' EXIT
  export WINEPREFIX="$T/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}
