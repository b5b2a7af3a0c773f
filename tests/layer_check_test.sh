#!/bin/sh
# The layer check passes a tree whose includes point down, and fails one with an include
# that points up a layer or a ring of modules.
# Usage: layer_check_test.sh <check_layers>
set -u
check=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/engine/base" "$root/engine/app" "$root/engine/platform"
printf '#pragma once\n#include "platform/system.h"\n' >"$root/engine/base/log.h"
printf '#pragma once\n#include "base/log.h"\n' >"$root/engine/app/main_window.h"
printf '#pragma once\n' >"$root/engine/platform/system.h"
"$check" "$root/engine" || { echo "a tree of downward includes was refused"; exit 1; }
printf '#include "app/main_window.h"\n' >>"$root/engine/base/log.h"
if "$check" "$root/engine" 2>/dev/null; then echo "an upward include passed"; exit 1; fi
printf '#pragma once\n' >"$root/engine/base/log.h"
printf '#pragma once\n#include "base/stream.h"\n' >"$root/engine/base/file.h"
printf '#pragma once\n#include "base/file.h"\n' >"$root/engine/base/stream.h"
if "$check" "$root/engine" 2>/dev/null; then echo "a ring of modules passed"; exit 1; fi
echo "layer check: upward include and ring refused"
