#!/bin/bash
# The HTML report in a real browser: report_tests writes the pages of its two golden runs (every
# check good; failures with a group past the deadline), and headless Chromium, in a private
# network namespace where any load from outside the page fails, renders them:
#   - screenshots at 1280x900 and 400x900: written, not blank, the banner in its verdict's colour;
#   - the DOM (--dump-dom) shows the verdict line and the folded cloud regions, and a script put
#     into the page does not run (its Content-Security-Policy), while the same script does run in
#     a copy without the policy, where it finds no horizontal scrolling at 400 pixels;
#   - the page prints to a PDF.
#   html_report_test.sh PATH/TO/report_tests
# Cannot run (skipped here, a failure in CI) without root, unshare, chromium or python3.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[[ $# -ge 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/report_tests" >&2; exit 2; }
TESTS="$(readlink -f "$1")"
SRC="$(cd "$HERE/../.." && pwd)"
pass=0; fail=0
# shellcheck source=checks.sh
. "$HERE/checks.sh"
need_root
need_unshare
need_tools chromium python3 timeout

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/pages"

# browser NAME WIDTH ARGS...: Chromium without a network, with its own home and profile, its
# messages in NAME.err.
browser() {
  local name=$1 width=$2; shift 2
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    timeout 90 unshare --net chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --disable-extensions --hide-scrollbars --user-data-dir="$work/profile-$name" \
    --window-size="$width,900" "$@" 2>"$work/$name.err"
}

# The banner's background for each verdict class of the page (its style sheet's --*-bg).
banner_colour() {
  case $1 in
    ready) echo dafbe1 ;;
    warnings | incomplete) echo fff8c5 ;;
    not-ready) echo ffebe9 ;;
    *) echo unknown ;;
  esac
}

case_started "the pages of the golden runs"
if CV_SOURCE_DIR="$SRC" CV_HTML_PAGES="$work/pages" "$TESTS" --gtest_filter='HtmlReportTest.GoldenPages' >"$work/gtest.out" 2>&1 &&
  [[ -s $work/pages/html_all_good.html && -s $work/pages/html_mixed.html ]]; then
  ok "pages written"
else
  bad "pages written" "$(tail -20 "$work/gtest.out")"
fi

for page in html_all_good html_mixed; do
  file="$work/pages/$page.html"
  [[ -s $file ]] || continue
  class=$(grep -o '<header class="verdict [a-z-]*">' "$file" | sed 's/.*verdict \([a-z-]*\)">/\1/')
  line=$(grep -o '<p class="line">.*</p>' "$file")
  word=$(sed 's/.*<strong>\(.*\)<\/strong>.*/\1/' <<<"$line")

  for width in 1280 400; do
    case_started "$page: screenshot at $width"
    png="$work/$page-$width.png"
    browser "$page-$width" "$width" --screenshot="$png" "file://$file" >/dev/null
    if [[ -s $png ]] && read -r w h colours top < <(python3 "$HERE/png_colours.py" "$png"); then
      [[ $w == "$width" && $h == 900 ]] && ok "$page $width: ${w}x$h" || bad "$page $width: size" "${w}x$h"
      ((colours > 1)) && ok "$page $width: not blank ($colours colours)" || bad "$page $width: not blank" "$colours colour(s)"
      [[ $top == "$(banner_colour "$class")" ]] && ok "$page $width: banner in the colour of $class" ||
        bad "$page $width: banner in the colour of $class" "commonest colour at the top: $top"
    else
      bad "$page $width: screenshot" "$(tail -5 "$work/$page-$width.err")"
    fi
  done

  # The page with a script put in: the policy keeps it from running.
  case_started "$page: the DOM, and a script that must not run"
  sed 's|</body>|<script>document.title="script ran"</script></body>|' "$file" >"$work/$page-script.html"
  dom=$(browser "$page-dom" 1280 --dump-dom "file://$work/$page-script.html")
  [[ -n $word ]] && grep -qF "$line" <<<"$dom" && ok "$page: DOM shows the verdict line ($word)" ||
    bad "$page: DOM shows the verdict line" "want: $line" "$(head -c 600 <<<"$dom")" "$(tail -5 "$work/$page-dom.err")"
  grep -qF '<summary>eu ' <<<"$dom" && grep -q '<details class="region"' <<<"$dom" &&
    ok "$page: cloud regions folded under <details>" || bad "$page: cloud regions folded under <details>"
  if grep -q '<title>script ran</title>' <<<"$dom" || ! grep -q '<title>Corvane' <<<"$dom"; then
    bad "$page: the policy stops a script" "$(grep -o '<title>[^<]*</title>' <<<"$dom")"
  else
    ok "$page: the policy stops a script"
  fi

  # Without the policy the same kind of script runs (so the case above could see one run), and
  # tells how wide the page's content is at 400 pixels. Headless Chromium lays out --dump-dom no
  # narrower than 500 pixels, so the copy holds its root at 400 (the narrow style applies up to 600).
  case_started "$page: no horizontal scrolling at 400 pixels"
  sed -e 's|<meta http-equiv="Content-Security-Policy"[^>]*>||' -e 's|</style>|html{width:400px}</style>|' \
    -e 's|</body>|<script>document.title="width "+document.body.scrollWidth</script></body>|' \
    "$file" >"$work/$page-width.html"
  dom=$(browser "$page-width" 400 --dump-dom "file://$work/$page-width.html")
  shown=$(grep -o '<title>width [0-9]*</title>' <<<"$dom" | grep -o '[0-9]*')
  [[ -n $shown ]] && ((shown <= 400)) && ok "$page: fits 400 pixels (scroll width $shown)" ||
    bad "$page: fits 400 pixels" "scroll width: ${shown:-none}" "$(grep -o '<title>[^<]*</title>' <<<"$dom")"
done

case_started "the page prints"
pdf="$work/mixed.pdf"
browser print 1280 --no-pdf-header-footer --print-to-pdf="$pdf" "file://$work/pages/html_mixed.html" >/dev/null
if [[ $(head -c 5 "$pdf" 2>/dev/null) == "%PDF-" ]]; then ok "print to PDF"; else bad "print to PDF" "$(tail -5 "$work/print.err")"; fi

echo "html_report: $pass passed, $fail failed"
((fail == 0))
