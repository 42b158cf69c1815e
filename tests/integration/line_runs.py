"""Checks the runs of equal lines in a file: line_runs.py FILE LINE...

Blank lines left out and each run of equal lines taken as one, FILE must read as the LINEs, in
order; exits 1 otherwise.
"""
import sys
lines = [l.strip() for l in open(sys.argv[1]) if l.strip()]
runs = []
for l in lines:
    if not runs or runs[-1] != l:
        runs.append(l)
sys.exit(0 if runs == sys.argv[2:] else 1)
