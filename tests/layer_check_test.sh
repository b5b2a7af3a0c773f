#!/bin/sh
# The layer check passes a tree whose includes point down, and fails one with an include
# that points up a layer or a ring of modules; given objects, it fails a call up a layer.
# Usage: layer_check_test.sh <check_layers>
set -u
check=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/engine/base" "$root/engine/app" "$root/engine/platform"
printf '#pragma once\n#include "platform/system/system.h"\n' >"$root/engine/base/log.h"
printf '#pragma once\n#include "base/log.h"\n' >"$root/engine/app/main_window.h"
printf '#pragma once\n' >"$root/engine/platform/system.h"
"$check" "$root/engine" || { echo "a tree of downward includes was refused"; exit 1; }
printf '#include "app/main_window.h"\n' >>"$root/engine/base/log.h"
if "$check" "$root/engine" 2>/dev/null; then echo "an upward include passed"; exit 1; fi
printf '#pragma once\n' >"$root/engine/base/log.h"
printf '#pragma once\n#include "base/stream.h"\n' >"$root/engine/base/file.h"
printf '#pragma once\n#include "base/file.h"\n' >"$root/engine/base/stream.h"
if "$check" "$root/engine" 2>/dev/null; then echo "a ring of modules passed"; exit 1; fi
printf '#pragma once\n' >"$root/engine/base/stream.h"
printf '#include <SDL.h>\n' >"$root/engine/platform/window.cpp"
"$check" "$root/engine" || { echo "the platform layer was refused a library header"; exit 1; }
printf '#include <sys/socket.h>\n' >"$root/engine/base/file.cpp"
if "$check" "$root/engine" 2>/dev/null; then echo "a socket header above the platform passed"; exit 1; fi
rm "$root/engine/base/file.cpp"
# Calls, as the linker sees the objects: a call down passes, a call up is refused.
objects="$root/objects"
mkdir -p "$objects/base" "$objects/app"
printf 'int Low() { return 1; }\n' >"$root/low.cpp"
printf 'int Low();\nint High() { return Low(); }\n' >"$root/high.cpp"
c++ -c "$root/low.cpp" -o "$objects/base/low.cpp.o"
c++ -c "$root/high.cpp" -o "$objects/app/high.cpp.o"
"$check" --objects "$objects" || { echo "a call down a layer was refused"; exit 1; }
printf 'int High();\nint Low() { return High(); }\n' >"$root/low.cpp"
printf 'int Low();\nint High() { return 2; }\n' >"$root/high.cpp"
c++ -c "$root/low.cpp" -o "$objects/base/low.cpp.o"
c++ -c "$root/high.cpp" -o "$objects/app/high.cpp.o"
if "$check" --objects "$objects" 2>/dev/null; then echo "a call up a layer passed"; exit 1; fi
# The same from a unity build: a batch's folder is that of the files its generated source
# includes, and a batch that mixes folders is refused.
rm -rf "$objects"
mkdir -p "$objects/Unity" "$root/engine/base" "$root/engine/app"
cp "$root/low.cpp" "$root/engine/base/low.cpp"
cp "$root/high.cpp" "$root/engine/app/high.cpp"
printf '#include "%s"\n' "$root/engine/base/low.cpp" >"$objects/Unity/unity_base_0_cxx.cxx"
printf '#include "%s"\n' "$root/engine/app/high.cpp" >"$objects/Unity/unity_app_0_cxx.cxx"
for batch in base_0 app_0; do c++ -c -x c++ "$objects/Unity/unity_${batch}_cxx.cxx" -o "$objects/Unity/unity_${batch}_cxx.cxx.o"; done
if "$check" --objects "$objects" 2>&1 | grep -q "calls High"; then :; else
  echo "a call up a layer from a unity batch passed"; exit 1
fi
printf 'int Low();\nint High() { return Low(); }\n' >"$root/engine/app/high.cpp"
printf 'int Low() { return 1; }\n' >"$root/engine/base/low.cpp"
for batch in base_0 app_0; do c++ -c -x c++ "$objects/Unity/unity_${batch}_cxx.cxx" -o "$objects/Unity/unity_${batch}_cxx.cxx.o"; done
"$check" --objects "$objects" || { echo "unity batches without an upward call were refused"; exit 1; }
printf '#include "%s"\n#include "%s"\n' "$root/engine/base/low.cpp" "$root/engine/app/high.cpp" >"$objects/Unity/unity_mixed_0_cxx.cxx"
c++ -c -x c++ "$objects/Unity/unity_mixed_0_cxx.cxx" -o "$objects/Unity/unity_mixed_0_cxx.cxx.o"
if "$check" --objects "$objects" 2>&1 | grep -q "not all of one folder"; then :; else
  echo "a unity batch of two folders passed"; exit 1
fi
echo "layer check: upward include, ring and upward call (also from unity batches) refused"
