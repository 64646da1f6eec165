#!/usr/bin/env python3
"""Keeps the fuzz build (clang 14) building from a g++ build's CTest.

The fuzz build compiles the libraries with clang, which refuses some code
that g++ accepts (a non-dependent use of a class still incomplete where a
template is defined, std::optional<Nested>::emplace() of a nested record
with member initialisers, a lambda capturing a structured binding). A
second, clang build is too dear for CI, so this check parses every unit
that the fuzz targets' build compiles, with that unit's g++ flags, under
clang -fsyntax-only, and checks the build's own flags for the clash clang
refuses: a unit compiled with -fno-inline (under a sanitizer) reading the
shared precompiled header, which was built without.

The units are those of the commands that ninja runs for the fuzz targets
(`ninja -t commands`), found in compile_commands.json by their object
file. A unit that reads a precompiled header of the build reads clang's
own build of the same header instead (made once per set of flags, in
<build folder>/fuzz/clang-units/), as the fuzz build's units read theirs;
that halves the cost. The units are parsed by as many processes as this
process may use cores.

    clang_units.py <build folder> <ninja> <clang++ command> <fuzz target>...

Exits 0 when every unit parses, 1 with clang's diagnostics otherwise, 77
(CTest's skip) when there is no such clang.
"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import threading
import time

SKIPPED = 77
PCH = "cmake_pch.hxx"


def clang_arguments(args):
    """The g++ command's flags that clang takes, for a syntax check: no
    output, no precompiled header (g++'s own format), no g++-only
    warning switches. Also the header the command read, or None."""
    kept = []
    header = None
    i = 1
    while i < len(args):
        a = args[i]
        if a == "-o":
            i += 2
            continue
        if a == "-include" and i + 1 < len(args) and args[i + 1].endswith(PCH):
            header = args[i + 1]
            i += 2
            continue
        if a in ("-c", "-Winvalid-pch"):
            i += 1
            continue
        kept.append(a)
        i += 1
    return kept, header


def output_of(args):
    return args[args.index("-o") + 1] if "-o" in args else None


def fuzz_units(build, ninja, targets):
    """The compile_commands.json entries of every unit the targets' build
    compiles, each once per object file."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    by_output = {}
    for entry in entries:
        args = shlex.split(entry["command"])
        out = output_of(args)
        if out is not None:
            by_output[os.path.normpath(os.path.join(entry["directory"], out))] = (entry, args)
    commands = subprocess.run([ninja, "-C", build, "-t", "commands"] + targets, check=True,
                              capture_output=True, text=True).stdout.splitlines()
    units = {}
    for command in commands:
        args = shlex.split(command)
        out = output_of(args)
        if "-c" not in args or out is None:
            continue
        key = os.path.normpath(os.path.join(build, out))
        if key in by_output:
            units[key] = by_output[key]
    return entries, list(units.values())


class Headers:
    """clang's precompiled builds of the build's headers, one per header
    and set of flags, made on first use."""

    def __init__(self, folder, clang):
        self.folder = folder
        self.clang = clang
        self.lock = threading.Lock()
        self.made = {}
        os.makedirs(folder, exist_ok=True)

    def get(self, header, flags, source, directory):
        # The unit's own name is the one flag that differs between the units
        # of a target.
        flags = [a for a in flags if a != source]
        key = hashlib.sha1("\0".join([header] + flags).encode()).hexdigest()
        with self.lock:
            entry = self.made.setdefault(key, {"lock": threading.Lock(), "result": None})
        with entry["lock"]:
            if entry["result"] is None:
                out = os.path.join(self.folder, key + ".pch")
                run = subprocess.run([self.clang, "-w"] + flags + ["-x", "c++-header", header, "-o", out],
                                     cwd=directory, capture_output=True, text=True)
                entry["result"] = (out if run.returncode == 0 else None, run.stderr)
            return entry["result"]


def check(entry, args, clang, headers):
    """(unit, None) when clang parses it, else (unit, diagnostics)."""
    flags, header = clang_arguments(args)
    source = entry["file"]
    # C units (compiled by the C compiler) are parsed by clang's C driver.
    c_unit = not os.path.basename(args[0]).endswith("++")
    compiler = clang.replace("clang++", "clang") if c_unit else clang
    pch = []
    if header is not None and not c_unit:
        made, errors = headers.get(header, flags, source, entry["directory"])
        if made is None:
            return source, f"clang cannot precompile {header}:\n{errors}"
        pch = ["-include-pch", made]
    run = subprocess.run([compiler, "-fsyntax-only", "-w"] + pch + flags, cwd=entry["directory"],
                         capture_output=True, text=True)
    return source, None if run.returncode == 0 else run.stderr


def main():
    build, ninja, clang, targets = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    if shutil.which(clang) is None:
        print(f"skipped: no {clang} on this machine")
        return SKIPPED
    started = time.monotonic()
    entries, units = fuzz_units(build, ninja, targets)
    failed = 0
    for entry in entries:
        args = shlex.split(entry["command"])
        if "-fno-inline" in args and clang_arguments(args)[1] is not None:
            print(f"{entry['file']}: compiled with -fno-inline but reads the shared precompiled header")
            failed += 1
    headers = Headers(os.path.join(build, "fuzz", "clang-units"), clang)
    workers = len(os.sched_getaffinity(0))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for source, errors in pool.map(lambda u: check(u[0], u[1], clang, headers), units):
            if errors is not None:
                print(f"{source}: refused by {clang}")
                sys.stdout.write(errors)
                failed += 1
    print(f"{len(units)} units of {len(targets)} fuzz targets parsed by {clang} in "
          f"{time.monotonic() - started:.0f} s with {workers} processes: {failed or 'none'} refused")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
