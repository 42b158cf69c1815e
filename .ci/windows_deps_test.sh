#!/usr/bin/env bash
# The cache keys of scripts/windows-deps, without building anything: a library's key follows the
# version of its Debian source package, its own recipe and the keys of what it links, and no
# other library's recipe; an entry of another key is removed, folders of another shape are kept.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
# shellcheck source=../scripts/windows-deps
source scripts/windows-deps
set +e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; fail=1; }

# shellcheck disable=SC2034  # read by lib_key
shared="toolchain and compiler"
ng=$(lib_key nghttp2 1.52.0-1+deb12u3 - -)
base=$(lib_key curl 7.88.1-10+deb12u15 - "nghttp2=$ng")
fmt=$(lib_key fmt 9.1.0+ds1-2 - -)
[[ $base =~ ^[0-9a-f]{16}$ ]] || bad "a key is 16 hex digits" "$base"
[[ $(lib_key curl 7.88.1-10+deb12u15 - "nghttp2=$ng") == "$base" ]] \
  || bad "the same inputs give the same key"

# Each input that must rebuild curl: name, key.
ng2=$(lib_key nghttp2 1.52.0-1+deb12u4 - -)
[[ $ng2 != "$ng" ]] || bad "an nghttp2 security update changes its key"
changed=(
  "security update|$(lib_key curl 7.88.1-10+deb12u16 - "nghttp2=$ng")"
  "nghttp2 rebuilt|$(lib_key curl 7.88.1-10+deb12u15 - "nghttp2=$ng2")"
  "host package|$(lib_key curl 7.88.1-10+deb12u15 "googletest 1.12.1-0.2 " "nghttp2=$ng")"
  "shared recipe|$(shared="another compiler" lib_key curl 7.88.1-10+deb12u15 - "nghttp2=$ng")"
)
for c in "${changed[@]}"; do
  [[ ${c#*|} != "$base" ]] || bad "a changed input changes curl's key: ${c%%|*}"
done

# A change to curl's recipe rebuilds curl and nothing else.
eval "$(declare -f build_curl | sed 's/-DHTTP_ONLY=ON/-DHTTP_ONLY=ON -DCURL_DISABLE_COOKIES=ON/')"
[[ $(lib_key curl 7.88.1-10+deb12u15 - "nghttp2=$ng") != "$base" ]] \
  || bad "a change to curl's recipe changes its key"
[[ $(lib_key fmt 9.1.0+ds1-2 - -) == "$fmt" ]] || bad "curl's recipe is not in fmt's key"

# The version apt-get source would fetch, from its --print-uris lines.
uris="'http://deb.example/pool/main/c/curl/curl_7.88.1-10%2bdeb12u15.dsc' curl_7.88.1-10+deb12u15.dsc 3125 SHA256:ab
'http://deb.example/pool/main/c/curl/curl_7.88.1.orig.tar.gz' curl_7.88.1.orig.tar.gz 4061 SHA256:cd
'http://deb.example/pool/main/c/curl-x/curl-x_2.dsc' curl-x_2.dsc 10 SHA256:ef"
[[ $(dsc_version curl <<<"$uris") == 7.88.1-10+deb12u15 ]] \
  || bad "the version from --print-uris" "$(dsc_version curl <<<"$uris")"
[[ -z $(dsc_version re2 <<<"$uris") ]] || bad "no version for a package that is not listed"

# prune keeps the named key and everything that is not one of that library's entries.
keep=0123456789abcdef old=fedcba9876543210
mkdir -p "$tmp/curl-$keep" "$tmp/curl-$old" "$tmp/curl-$old.work" "$tmp/fmt-$old" \
  "$tmp/a3bda3b763847078" "$tmp/curl-notakey" "$tmp/apt"
touch "$tmp/curl-$old.lock"
prune "$tmp" curl "$keep"
left=$(cd "$tmp" && ls -1 | sort | tr '\n' ' ')
[[ $left == "a3bda3b763847078 apt curl-$keep curl-notakey fmt-$old " ]] \
  || bad "prune removes curl's other entries only" "$left"

((fail == 0)) && echo "windows-deps keys: ok"
exit "$fail"
