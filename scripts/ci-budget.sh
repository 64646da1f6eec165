#!/usr/bin/env bash
# Where a build's time goes, read from its .ninja_log: the CPU time of the
# compile and link steps summed by source folder, the heaviest steps, and what
# the whole build would take on a machine of N cores (2 by default, as CI may
# have). Only the last run of each step counts, so run it after a clean build.
#   scripts/ci-budget.sh [build folder] [cores]
set -euo pipefail
build=${1:-build}
cores=${2:-2}
log="$build/.ninja_log"
[ -f "$log" ] || { echo "no $log: build first (cmake --build $build)" >&2; exit 1; }
exec python3 - "$log" "$cores" <<'PY'
import collections, os, signal, sys

# Quiet when piped into head.
signal.signal(signal.SIGPIPE, signal.SIG_DFL)

log, cores = sys.argv[1], int(sys.argv[2])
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
PY
