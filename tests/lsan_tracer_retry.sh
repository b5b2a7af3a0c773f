#!/usr/bin/env bash
# Runs a test program of the sanitizer build, and once more when the leak checker's own tracer
# crashed at exit: it stops every thread with ptrace and, now and then under load, faults while
# doing so. Then the tests had passed but no leak check ran; any other failure stands as it is.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
if [ "$rc" -ne 0 ] && grep -q "^Tracer caught signal" "$out" &&
  grep -q "LeakSanitizer has encountered a fatal error" "$out"; then
  echo "lsan_tracer_retry: the leak checker's tracer crashed; running the program again"
  "$@"
  rc=$?
fi
exit "$rc"
