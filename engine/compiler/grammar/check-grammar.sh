#!/usr/bin/env bash
# Checks the ROZ grammar with private versions of some fragments before they
# go into the shared tree:
#
#   engine/compiler/grammar/check-grammar.sh [--compile] [my/30-simplestatements.g ...]
#
# Each file given replaces the shared fragment of the same file name (a new
# name is added in its place in the order). The joined grammar is run through
# ANTLR with the same patched templates as the build; its messages are
# printed and the exit status is 0 only when ANTLR accepted it. With
# --compile the generated lexer and parser are also compiled (syntax only) as
# the build compiles them, which catches mistakes in rule actions.
# The work folder is kept and printed, so the generated code can be read.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
compile=0
overrides=()
for arg in "$@"; do
  case "$arg" in
    --compile) compile=1 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) [ -f "$arg" ] || { echo "no such fragment: $arg" >&2; exit 2; }
       overrides+=("$(cd "$(dirname "$arg")" && pwd)/$(basename "$arg")") ;;
  esac
done

work="$(mktemp -d /tmp/check-grammar.XXXXXX)"
mkdir -p "$work/fragments" "$work/out"
cp "$here"/*.g "$work/fragments/"
for f in "${overrides[@]}"; do cp "$f" "$work/fragments/"; done

templates="$work/templates"
cmake -DJAR=/usr/share/java/antlr3.jar -DOUT="$templates" -DPATCH="$root/cmake/antlr3-templates.patch" \
      -DSTAMP="$templates/patched.stamp" -P "$root/cmake/Antlr3Templates.cmake" >/dev/null

fragments="$(ls "$work"/fragments/*.g | sort | paste -sd ';')"
cmake -DOUT="$work/EngineProgram.g" "-DFRAGMENTS=$fragments" -P "$root/cmake/Antlr3Concat.cmake"

classpath="$templates:/usr/share/java/antlr3.jar:/usr/share/java/antlr3-runtime.jar:/usr/share/java/stringtemplate4.jar"
status=0
cmake -DJAVA=java "-DCLASSPATH=$classpath" -DLIB="$here" -DOUT_DIR="$work/out" \
      -DGRAMMAR="$work/EngineProgram.g" -P "$root/cmake/Antlr3Run.cmake" || status=$?

if [ "$status" -eq 0 ] && [ "$compile" -eq 1 ]; then
  for c in "$work"/out/EngineProgramLexer.c "$work"/out/EngineProgramParser.c; do
    g++ -std=c++20 -fsyntax-only -x c++ -fno-builtin-log -w \
        -I"$work/out" -I"$root/engine" -I"$root/client" -I"$root/include" "$c" || status=$?
  done
fi

echo "joined grammar and generated code: $work"
if [ "$status" -eq 0 ]; then echo "grammar OK"; else echo "grammar REJECTED"; fi
exit "$status"
