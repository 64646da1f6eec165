#!/usr/bin/env python3
"""Draws the tree's structure from its includes.

Every tracked source (`git ls-files`; tests, test support, benchmarks and
fuzz targets left out unless asked) is read for its `#include "..."` lines;
each is resolved as the compiler would find it: beside the including file
first, then against the include roots that the CMake files name
(`target_include_directories`/`include_directories` with a source-tree
path), the root nearest the including file first; what resolves to no
tracked file (generated or system headers) is left out. Files are grouped
into rooms (a folder: two levels under engine/, plugins/, bridges/ and
vud/, one level elsewhere, so client/ is one room); an arrow runs from a
room to every room it includes, counted once per pair of rooms. A circle
is a strongly connected component of two rooms or more.

Floors: the rooms are laid in one bottom-to-top order, the circles
collapsed and taken in include order, and inside a circle the order that
makes fewest arrows run up (exact over subsets for circles of up to 20
rooms, a greedy order improved by moving one room at a time beyond). An
arrow "runs back up" when it goes to a room later in that order; only
arrows inside circles can. A room's floor is one above the highest floor
it reaches by the arrows that run down (floor 0 includes nothing).

Prints the figures, the rooms by floor, the arrows that run back up (with
the include lines behind each under --why) and the circles; --dot FILE
writes the drawing for Graphviz (`dot -Tsvg FILE`), up-running arrows red.

    scripts/structure.py [--tree DIR] [--why] [--dot FILE] [--tests]
                         [--benches] [--depth TOP=N ...] [--weighted]
"""

import argparse
import collections
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.c', '.cc', '.cpp', '.cxx', '.inc')
DEFAULT_DEPTHS = {'engine': 2, 'plugins': 2, 'bridges': 2, 'vud': 2}
# Folders of test programs and their shared stand-ins (--tests keeps them),
# and the top folders of benchmarks and fuzz targets (--benches).
TEST_PARTS = ('tests', 'testsupport')
BENCH_TOPS = ('bench', 'fuzz')
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
CMAKE_CALL = re.compile(r'\b(?:target_)?include_directories\s*\(([^)]*)\)', re.S)
CMAKE_PATH = re.compile(r'\$\{(CMAKE_CURRENT_SOURCE_DIR|PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}([\w./+-]*)')


def tracked_files(tree):
    out = subprocess.run(['git', '-C', tree, 'ls-files'], check=True,
                         capture_output=True, text=True).stdout
    return out.split('\n')[:-1] if out else []


def wanted(path, tests, benches):
    parts = path.split('/')
    if parts[0] in BENCH_TOPS:
        return benches
    return tests or not any(p in TEST_PARTS for p in parts[:-1])


def include_roots(tree, files):
    """The source-tree folders the CMake files put on the include path."""
    roots = set()
    for cmake in files:
        if not (cmake.endswith('CMakeLists.txt') or cmake.endswith('.cmake')):
            continue
        here = os.path.dirname(cmake)
        with open(os.path.join(tree, cmake), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for call in CMAKE_CALL.finditer(text):
            for var, rest in CMAKE_PATH.findall(call.group(1)):
                base = here if var == 'CMAKE_CURRENT_SOURCE_DIR' else ''
                root = os.path.normpath(os.path.join(base, rest.lstrip('/')))
                roots.add('' if root == '.' else root)
    return sorted(roots)


def common_prefix_length(a, b):
    n = 0
    for x, y in zip(a.split('/'), b.split('/')):
        if x != y:
            break
        n += 1
    return n


class Resolver:
    """Finds the tracked file an include names, as the compiler would."""

    def __init__(self, files, roots):
        self.files = set(files)
        self.roots = roots

    def resolve(self, includer, name):
        here = os.path.dirname(includer)
        candidate = os.path.normpath(os.path.join(here, name))
        if candidate in self.files:
            return candidate
        for root in sorted(self.roots, key=lambda r: -common_prefix_length(r, includer)):
            candidate = os.path.normpath(os.path.join(root, name))
            if candidate in self.files:
                return candidate
        return None


def room_of(path, depths):
    parts = path.split('/')[:-1]
    if not parts:
        return '(top)'
    depth = depths.get(parts[0], 1)
    return '/'.join(parts[:depth])


def read_arrows(tree, files, resolver, depths):
    """Room -> room -> list of (file, line, include) behind that arrow."""
    arrows = collections.defaultdict(lambda: collections.defaultdict(list))
    rooms = set()
    for path in files:
        rooms.add(room_of(path, depths))
        with open(os.path.join(tree, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for match in INCLUDE_LINE.finditer(text):
            target = resolver.resolve(path, match.group(1))
            if target is None:
                continue  # a generated header or a system one in quotes
            a, b = room_of(path, depths), room_of(target, depths)
            if a != b and target in files:
                line = text.count('\n', 0, match.start()) + 1
                arrows[a][b].append((path, line, match.group(1)))
    return rooms, arrows


def strongly_connected(nodes, edges):
    """Tarjan's components, each a sorted list, each after all it reaches."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == node:
                        break
                result.append(sorted(component))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return result


# Circles up to this many rooms are ordered exactly (over all subsets);
# fewer when arrows weigh their include lines, which costs a sum per step.
EXACT_LIMIT = 20
EXACT_LIMIT_WEIGHTED = 12


def order_circle(members, weight, weighted):
    """Bottom-to-top order of a circle's rooms with the least weight running up.

    weight(a, b) is what the arrow a -> b costs when a sits below b. Beyond
    the exact limit: a greedy order, improved by moving one room at a time
    to its best place until nothing improves."""
    if len(members) <= (EXACT_LIMIT_WEIGHTED if weighted else EXACT_LIMIT):
        return exact_order(members, weight)
    return sifted_order(greedy_order(members, weight), weight)


def exact_order(members, weight):
    """Over all subsets of rooms laid lowest: best[S] is the least weight
    running up among the rooms of S laid below the others."""
    n = len(members)
    cost_into = [[weight(members[j], members[i]) for j in range(n)] for i in range(n)]
    # The common case (one per room pair) counts the arrows into a room
    # from below with one mask and a bit count.
    unit = all(c in (0, 1) for row in cost_into for c in row)
    masks = [sum(1 << j for j in range(n) if cost_into[i][j]) for i in range(n)]
    best = [-1] * (1 << n)
    came = [0] * (1 << n)
    best[0] = 0
    for below in range(1 << n):
        here = best[below]
        if here < 0:
            continue
        for i in range(n):
            bit = 1 << i
            if below & bit:
                continue
            if unit:
                up = (masks[i] & below).bit_count()
            else:
                up = sum(cost_into[i][j] for j in range(n) if below & (1 << j))
            nxt = below | bit
            if best[nxt] < 0 or here + up < best[nxt]:
                best[nxt] = here + up
                came[nxt] = i
    order, state = [], (1 << n) - 1
    while state:
        i = came[state]
        order.append(members[i])
        state &= ~(1 << i)
    return list(reversed(order))


def greedy_order(members, weight):
    """The sources-and-sinks heuristic: sinks go low, sources high, else the
    room with the most arrows in over out goes up next."""
    left, bottom, top = set(members), [], []
    while left:
        sinks = [v for v in sorted(left) if not any(weight(v, w) for w in left if w != v)]
        if sinks:
            bottom.extend(sinks)
            left -= set(sinks)
            continue
        sources = [v for v in sorted(left) if not any(weight(w, v) for w in left if w != v)]
        if sources:
            top[:0] = sources
            left -= set(sources)
            continue
        v = min(sorted(left), key=lambda v: sum(weight(v, w) for w in left) - sum(weight(w, v) for w in left))
        bottom.append(v)
        left.remove(v)
    return bottom + top


def running_up(order, weight):
    """The weight of the arrows that run up in a bottom-to-top order."""
    return sum(weight(order[i], order[j]) for i in range(len(order)) for j in range(i + 1, len(order)))


def sifted_order(order, weight):
    """order improved by moves of one room while any lowers the weight up."""
    order = list(order)
    best = running_up(order, weight)
    improved = True
    while improved:
        improved = False
        for v in list(order):
            rest = [w for w in order if w != v]
            for k in range(len(rest) + 1):
                trial = rest[:k] + [v] + rest[k:]
                cost = running_up(trial, weight)
                if cost < best:
                    order, best, improved = trial, cost, True
    return order


def place_on_floors(rooms, arrows, weighted):
    """Each room's floor and the circles.

    The rooms are laid in one bottom-to-top order: circles collapsed, the
    components in include order, inside a circle the order with fewest
    arrows running up. Those running up are set aside; a room's floor is
    one above the highest room it reaches by the arrows that run down."""
    def weight(a, b):
        behind = arrows.get(a, {}).get(b)
        return (len(behind) if weighted else 1) if behind else 0

    components = strongly_connected(rooms, {a: set(bs) for a, bs in arrows.items()})
    order = []
    for c in components:
        order.extend(order_circle(c, weight, weighted) if len(c) > 1 else c)
    position = {v: i for i, v in enumerate(order)}
    floor = {}
    for v in order:
        below = [floor[w] for w in arrows.get(v, {}) if position[w] < position[v]]
        floor[v] = 1 + max(below) if below else 0
    circles = [c for c in components if len(c) > 1]
    return floor, position, circles


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--tree', default='.', help='the work tree to read (default: here)')
    parser.add_argument('--tests', action='store_true', help='count the tests and their shared support too')
    parser.add_argument('--benches', action='store_true', help='count bench/ and fuzz/ too')
    parser.add_argument('--depth', action='append', default=[], metavar='TOP=N',
                        help='folder levels that make a room under TOP (engine, plugins, bridges, vud: 2; else 1)')
    parser.add_argument('--weighted', action='store_true',
                        help='count an arrow once per include line rather than once per room pair')
    parser.add_argument('--why', action='store_true', help='list the include lines behind each arrow running up')
    parser.add_argument('--dot', metavar='FILE', help='write the drawing in Graphviz form')
    args = parser.parse_args()

    depths = dict(DEFAULT_DEPTHS)
    for setting in args.depth:
        top, _, n = setting.partition('=')
        depths[top] = int(n)

    tree = args.tree
    everything = tracked_files(tree)
    files = [f for f in everything if f.endswith(SOURCE_SUFFIXES) and wanted(f, args.tests, args.benches)]
    resolver = Resolver(set(everything), include_roots(tree, everything))
    rooms, arrows = read_arrows(tree, set(files), resolver, depths)
    floor, position, circles = place_on_floors(rooms, arrows, args.weighted)

    def count(a, b):
        return len(arrows[a][b]) if args.weighted else 1

    pairs = [(a, b) for a in arrows for b in arrows[a]]
    up = sorted(((a, b) for a, b in pairs if position[b] > position[a]), key=lambda p: (floor[p[0]], p))
    floors = max(floor.values()) + 1 if floor else 0

    print(f'{len(rooms)} rooms on {floors} floors, {sum(count(a, b) for a, b in pairs)} arrows, '
          f'{sum(count(a, b) for a, b in up)} run back up, {len(circles)} circles')
    print('\nfloors (top first):')
    for level in range(floors - 1, -1, -1):
        print(f'  {level:2d}  ' + '  '.join(sorted(r for r in rooms if floor[r] == level)))
    print('\narrows running back up (from -> to, include lines):')
    for a, b in up:
        print(f'  {a} ({floor[a]}) -> {b} ({floor[b]})  {len(arrows[a][b])}')
        if args.why:
            for path, line, name in arrows[a][b]:
                print(f'      {path}:{line}  "{name}"')
    print('\ncircles:')
    for c in circles:
        print('  ' + ' '.join(sorted(c, key=lambda r: floor[r])))

    if args.dot:
        with open(args.dot, 'w', encoding='utf-8') as out:
            out.write('digraph structure {\n  rankdir=BT;\n  node [shape=box];\n')
            for level in range(floors):
                names = ' '.join(f'"{r}";' for r in sorted(rooms) if floor[r] == level)
                out.write(f'  {{ rank=same; {names} }}\n')
            for a, b in sorted(pairs):
                colour = ' color=red' if position[b] > position[a] else ''
                out.write(f'  "{a}" -> "{b}" [label="{len(arrows[a][b])}"{colour}];\n')
            out.write('}\n')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except BrokenPipeError:  # read through head or less
        sys.exit(0)
