# shellcheck shell=bash
# The inner half that the Windows exe's scripts under Wine share, sourced inside the private
# namespace that hermetic/hermetic-run.sh made for them:
#   wine_inner EXE
# sets EXE, T (the run's scratch folder), pass and fail; unsets the proxy variables and what
# would reach a display; sources checks.sh; and runs Wine on a copy of the booted prefix that
# $WINEPREFIX names, so that the run's own Wine server starts inside the namespace. The copy (some
# 700 MB) and that server go when the script ends; the rest of the scratch folder stays for
# reading after a failure.
# shellcheck disable=SC2034  # EXE, T, pass and fail are the sourcing script's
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
