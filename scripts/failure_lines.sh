#!/usr/bin/env bash
# Prints, in at most about 70 lines, what a failed suite's log says of the
# failure: the lines that name a failed check or test, an error or a
# traceback, then the log's last lines.
# usage: scripts/failure_lines.sh SUITE LOG
set -uo pipefail
suite="$1"
log="$2"
echo "[test] FAILED: $suite (whole log: $log)"
# Shell checks print "FAIL <what>"; Vitest "FAIL <file> > <test>", its
# "Failed Tests" and "Unhandled Errors" headings and the assertion's words;
# Python a traceback; the fuzz suite "<target> FAILED".
grep -a -n -E '^ *(FAIL\b|×|✗)|FAILED|Failed (Tests|Suites)|Unhandled (Errors?|Rejection)|^Traceback|^[A-Za-z_.]*(Error|Exception)\b|Uncaught Exception|Error: Test timed out|Test Files |^ +Tests |^ +Errors ' "$log" |
  head -n 45 | cut -c 1-300 | sed 's/^/  | /'
echo "  | ... the log's last lines:"
tail -n 20 "$log" | cut -c 1-300 | sed 's/^/  | /'
