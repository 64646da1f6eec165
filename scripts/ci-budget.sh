#!/usr/bin/env bash
# Where CI's time goes. The build, read from its .ninja_log: the CPU time of
# the compile and link steps summed by source folder, the heaviest steps, and
# what the whole build would take on a machine of N cores (2 by default, as CI
# may have); only the last run of each step counts, so run it after a clean
# build. The test run, read from CTest's log of the last run
# (Testing/Temporary/LastTest.log), when there is one: how many tests ran,
# their summed and wall time, and the slowest 30.
#   scripts/ci-budget.sh [build folder] [cores]
set -euo pipefail
build=${1:-build}
cores=${2:-2}
log="$build/.ninja_log"
[ -f "$log" ] || { echo "no $log: build first (cmake --build $build)" >&2; exit 1; }
exec python3 - "$log" "$cores" "$build/Testing/Temporary/LastTest.log" <<'PY'
import collections, datetime, os, re, signal, sys

# Quiet when piped into head.
signal.signal(signal.SIGPIPE, signal.SIG_DFL)

log, cores, test_log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
steps = {}            # output -> (seconds, command hash)
for line in open(log):
    if line.startswith('#'):
        continue
    parts = line.rstrip('\n').split('\t')
    if len(parts) != 5:
        continue
    start, end, _, output, digest = parts
    steps[output] = ((int(end) - int(start)) / 1000.0, digest)

# A command with several outputs is logged once per output: count it once.
seen, runs = set(), []
for output, (seconds, digest) in steps.items():
    if digest in seen:
        continue
    seen.add(digest)
    runs.append((seconds, output))

def kind_and_folder(output):
    """Compile steps are filed under their source folder (precompiled headers
    under their top folder), links under the folder of what they link;
    everything else is a generator step."""
    top, sep, rest = output.partition('/CMakeFiles/')
    if output.endswith('.o') and sep:
        inner = rest.split('.dir/', 1)[-1]
        folder = os.path.dirname(inner)
        return 'compile', '/'.join(p for p in (top, folder) if p) or '.'
    if output.endswith('.gch') and sep:
        return 'compile', f"{top} precompiled headers"
    name = os.path.basename(output)
    if name.endswith(('.so', '.a')) or '.so.' in name or (sep == '' and '.' not in name):
        return 'link', os.path.dirname(output) or '.'
    return 'other', os.path.dirname(output) or '.'

sums = collections.defaultdict(float)
counts = collections.Counter()
kinds = collections.defaultdict(float)
for seconds, output in runs:
    kind, folder = kind_and_folder(output)
    sums[(kind, folder)] += seconds
    counts[(kind, folder)] += 1
    kinds[kind] += seconds

total = sum(seconds for seconds, _ in runs)
print(f"{len(runs)} steps, {total:,.0f} CPU-seconds in all "
      + ", ".join(f"{k} {v:,.0f}" for k, v in sorted(kinds.items())))
print("\nBy folder (CPU-seconds, steps):")
for (kind, folder), seconds in sorted(sums.items(), key=lambda kv: -kv[1]):
    if seconds >= total / 500:
        print(f"  {seconds:9,.0f}  {counts[(kind, folder)]:5}  {kind:7} {folder}")
print("\nHeaviest 20 steps:")
for seconds, output in sorted(runs, reverse=True)[:20]:
    print(f"  {seconds:7.1f}  {output}")
# Step times were taken under the build's own parallelism, so this is an
# upper bound for a quieter machine; the longest step bounds it from below.
projected = max(total / cores, max(seconds for seconds, _ in runs))
print(f"\nProjected build on {cores} cores: {projected / 60:.1f} minutes")

if not os.path.isfile(test_log):
    sys.exit(0)

# Each test's block in CTest's log reads '<n>/<total> Test: <name>' ...
# 'Test time = <s> sec' ... and then 'Test Passed.' or 'Test Failed.' and the
# like; the run itself is framed by 'Start testing: <date>' and
# 'End testing: <date>' (to the minute).
tests, name, when = [], None, {}
stamp = re.compile(r'^(Start|End) testing: (.*)$')
for line in open(test_log, errors='replace'):
    m = stamp.match(line)
    if m:
        when[m.group(1)] = m.group(2).strip()
        continue
    m = re.match(r'^\d+/\d+ Test: (.+)$', line)
    if m:
        name = m.group(1).strip()
        continue
    m = re.match(r'^Test time =\s*([0-9.]+) sec', line)
    if m and name is not None:
        tests.append((float(m.group(1)), name))
        name = None
if not tests:
    sys.exit(0)

def minutes(text):
    for fmt in ('%b %d %H:%M %Z', '%b %d %H:%M'):
        try:
            return datetime.datetime.strptime(text, fmt)
        except ValueError:
            pass
    return None

summed = sum(seconds for seconds, _ in tests)
start, end = minutes(when.get('Start', '')), minutes(when.get('End', ''))
wall = f", about {(end - start).total_seconds() / 60:.0f} minutes of wall time" if start and end else ""
print(f"\nTests: {len(tests)} run, {summed:,.0f} seconds summed{wall} "
      f"(from {test_log})")
print("\nSlowest 30 tests:")
for seconds, test in sorted(tests, reverse=True)[:30]:
    print(f"  {seconds:7.1f}  {test}")
PY
