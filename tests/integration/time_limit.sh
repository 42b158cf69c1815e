#!/bin/bash
# time_limit.sh SECONDS COMMAND [ARGS...]: runs an integration script with a time limit of its own,
# a little below the one CTest enforces, so that a script that runs out of time says what it was
# doing before it is ended:
#   * the last cases it started (the scripts name each case through case_started in checks.sh,
#     which appends to $CV_CASE_FILE), with the seconds since each started;
#   * the processes of the script still running, with their age and command line.
# Then the whole process group is ended (a private network namespace ends with its unshare) and the
# status is 1. Otherwise the status is the command's own (77 for a script that cannot run here).
set -u
limit=$1; shift
CV_CASE_FILE=$(mktemp /tmp/cv-cases.XXXXXX)
export CV_CASE_FILE
trap 'rm -f "$CV_CASE_FILE"' EXIT

# A group of its own, so that the script and everything it started can be named and ended at once.
# (A background job of a non-interactive shell is no group leader, so setsid runs in place and
# the group's number is the job's.)
setsid "$@" &
pid=$!
start=$SECONDS
while kill -0 "$pid" 2>/dev/null && ((SECONDS - start < limit)); do
  sleep 0.2
done
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  exit
fi

now=$(date +%s)
echo "TIMEOUT: the script ran into its limit of $limit s"
if [[ -s $CV_CASE_FILE ]]; then
  echo "  the last cases started (seconds ago, name):"
  tail -n 5 "$CV_CASE_FILE" | while read -r t name; do
    printf '    %4d s  %s\n' "$((now - t))" "$name"
  done
else
  echo "  no case was started yet (the script was still setting up its peers)"
fi
echo "  still running (age in seconds, command):"
ps -e -o pgid=,etimes=,args= | awk -v g="$pid" '$1 == g { $1 = ""; print "   " $0 }' | cut -c1-240
kill -TERM -- "-$pid" 2>/dev/null
sleep 2
kill -KILL -- "-$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 1
