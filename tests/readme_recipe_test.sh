#!/usr/bin/env bash
# Builds a program of one's own with the README's recipe, word for word: its CMakeLists.txt and
# main.cpp are the blocks the README marks, and this tree is the program's folder qvlib. The
# program must build with its Japanese literal in Shift-JIS, nothing else of this tree (tests,
# benchmarks, the game, the tools) may join its build, and the engine is optimised though the
# program names no build type, while a build type it names is left as it is.
# Usage: readme_recipe_test.sh <tree> <work directory> [cmake options of the program's build...]
set -euo pipefail
tree=$1 work=$2
shift 2
mkdir -p "$work/project"
# The indented block after the README's marker line, without its indent.
block() {
  awk -v marker="<!-- outside project: $1 -->" '
    $0 == marker { on = 1; next }
    on && /^    / { print substr($0, 5); next }
    on && NF == 0 { next }
    on { exit }' "$tree/README.md"
}
for name in CMakeLists.txt main.cpp; do
  block "$name" >"$work/project/$name.new"
  [ -s "$work/project/$name.new" ] || { echo "README has no block for $name"; exit 1; }
  # Unchanged files keep their times, so a second run rebuilds nothing.
  cmp -s "$work/project/$name.new" "$work/project/$name" 2>/dev/null ||
    mv "$work/project/$name.new" "$work/project/$name"
  rm -f "$work/project/$name.new"
done
ln -sfn "$tree" "$work/project/qvlib"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$work/project" -B "$work/build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${launcher[@]}" "$@" >/dev/null
others=$(ninja -C "$work/build" -t targets all |
  grep -E '^((test|bench|fuzz)_[a-z0-9_]+|railway[a-z_]*|qvapack|capture_demo): phony' || true)
if [ -n "$others" ]; then echo "the tree's own programs joined the build:"; echo "$others"; exit 1; fi
cmake --build "$work/build" >/dev/null
# こんにちは in Shift-JIS.
if ! LC_ALL=C grep -q $'\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd' "$work/build/mygame"; then
  echo "the program's Japanese literal is not Shift-JIS"; exit 1
fi
# The optimisation of each compile line, the engine's libraries' and the program's own.
optimisation() { # build directory
  python3 - "$1/compile_commands.json" <<'EOF'
import json, re, sys
for entry in json.load(open(sys.argv[1])):
    where = "engine" if re.search(r" -o \S*/(qvlib|qvplatform)\.dir/", entry["command"]) else "program"
    flags = re.findall(r"(?<!\S)-O[0-3sgz]?(?!\S)", entry["command"])
    print(where, flags[-1] if flags else "-O0")
EOF
}
# A program that says nothing of it gets the engine in unity batches: its first build is the
# one a newcomer waits for.
if ! grep -q '/qvlib.dir/Unity/unity_' "$work/build/compile_commands.json"; then
  echo "the engine did not build in unity batches in a program that names none"; exit 1
fi
levels=$(optimisation "$work/build" | sort -u)
if grep -q '^engine -O0' <<<"$levels" || ! grep -q '^engine -O2' <<<"$levels"; then
  echo "the engine is not optimised in a program that names no build type:"; echo "$levels"; exit 1
fi
if ! grep -q '^program -O0' <<<"$levels"; then echo "the program's own file was optimised:"; echo "$levels"; exit 1; fi
# A build type the program names holds for the engine too (configured only, not built).
cmake -S "$work/project" -B "$work/build-debug" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
levels=$(optimisation "$work/build-debug" | sort -u)
if grep -qv -- '-O0$' <<<"$levels"; then
  echo "a program's Debug build got an optimised engine:"; echo "$levels"; exit 1
fi
# A program that sets a sanitizer option builds the engine with it, so its own link needs the
# sanitizer's runtime (configured only: the link line is what failed).
for option in QV_SANITIZE:-fsanitize=address QV_TSAN:-fsanitize=thread; do
  cmake -S "$work/project" -B "$work/build-${option%%:*}" -G Ninja -D"${option%%:*}=ON" "$@" >/dev/null
  if ! ninja -C "$work/build-${option%%:*}" -t commands mygame | tail -1 | grep -q -- "${option#*:}"; then
    echo "a program that sets ${option%%:*} links without ${option#*:}"; exit 1
  fi
done
echo "README recipe: the program builds, its text in Shift-JIS, nothing else of the tree built, the engine optimised"
