#!/usr/bin/env bash
# Builds the engine and starts the railway game (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
exec scripts/run "$@"
