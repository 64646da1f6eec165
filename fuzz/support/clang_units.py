#!/usr/bin/env python3
"""Keeps the fuzz build (clang 14) building from a g++ build's CTest.

The fuzz build compiles the libraries with clang, which refuses some code
that g++ accepts; a full clang build is too dear for CI, so this check
parses only the units where such code has been seen, with their g++ build
flags, under clang-14 -fsyntax-only, and checks the build's own flags for
the clash clang refuses: a unit compiled with -fno-inline (under a
sanitizer) reading the shared precompiled header, which was built without.

    clang_units.py <build folder> [clang++ command]

Exits 0 when every unit parses (a unit the build does not have, such as
generated code of a part left out, is passed over), 1 with clang's
diagnostics otherwise, 77 (CTest's skip) when there is no such clang.
"""
import json
import os
import shlex
import shutil
import subprocess
import sys

SKIPPED = 77

# The units to parse, by the end of their path, and what clang has refused
# in them before.
UNITS = {
    # A template (removeRowsOfDyingValue) whose non-dependent operand is of
    # a class still incomplete there: clang checks it at definition.
    "engine/types/Persistent.cpp": "non-dependent use of an incomplete class in a template",
    # std::optional<Nested>::emplace() of a nested record with member
    # initialisers: clang finds it not default-constructible.
    "engine/streams/definitions/DefinitionTables.cpp": "optional of a nested record, emplaced",
    "engine/definitions/StreamQueryDefinition.cpp": "optional of a nested record, emplaced",
    "generated/NonLLVMCodeGenerator/NonLLVMCodeGenerator.c": "optional of a nested record, emplaced "
    "(compiler/codegen/AggregateProjectionCode.h)",
    # A lambda capturing a structured binding (clang 16 and later take it).
    "plugins/epl/tables/ZavuvivivuTables.cpp": "structured binding captured by a lambda",
}

PCH = "cmake_pch.hxx"


def clang_arguments(command):
    """The g++ command's flags that clang takes, for a syntax check: no
    output, no precompiled header (g++'s own format), no g++-only
    warning switches."""
    args = shlex.split(command)[1:]
    kept = []
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-o":
            i += 2
            continue
        if a == "-include" and i + 1 < len(args) and args[i + 1].endswith(PCH):
            i += 2
            continue
        if a in ("-c", "-Winvalid-pch"):
            i += 1
            continue
        kept.append(a)
        i += 1
    return kept


def uses_shared_pch(args):
    return any(a.endswith(PCH) for a in args)


def main():
    build = sys.argv[1]
    clang = sys.argv[2] if len(sys.argv) > 2 else "clang++-14"
    if shutil.which(clang) is None:
        print(f"skipped: no {clang} on this machine")
        return SKIPPED
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    failed = 0
    for entry in entries:
        args = shlex.split(entry["command"])
        if "-fno-inline" in args and uses_shared_pch(args):
            print(f"{entry['file']}: compiled with -fno-inline but reads the shared precompiled header")
            failed += 1
    for entry in entries:
        path = entry["file"].replace(os.sep, "/")
        unit = next((u for u in UNITS if path.endswith("/" + u)), None)
        if unit is None:
            continue
        run = subprocess.run([clang, "-fsyntax-only", "-w"] + clang_arguments(entry["command"]),
                             cwd=entry["directory"], capture_output=True, text=True)
        print(f"{unit}: {'ok' if run.returncode == 0 else 'refused'} ({UNITS[unit]})")
        if run.returncode != 0:
            sys.stdout.write(run.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
