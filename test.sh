#!/usr/bin/env bash
# Builds and runs every test: plain, under AddressSanitizer + UndefinedBehaviorSanitizer,
# the threaded suites under ThreadSanitizer, and a short pass of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
exec scripts/test
