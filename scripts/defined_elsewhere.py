#!/usr/bin/env python3
"""Finds the engine's members defined in another folder than their class.

A class declared in a header of one engine folder (engine/execution,
engine/types, engine/compiler/codegen, ...) sometimes has members defined
in a .cpp file of another folder: the layer below declares, the layer
above defines. A reader of the header finds such a member only if the
header names the defining file with its folder ("types/Monitor.cpp"), so
this script lists every such member and the headers that do not name the
file that way.

A definition is a line of a tracked .cpp or .c file under engine/ (tests
and test support left out) that starts in its first column, is no
preprocessor line or comment, and holds "Class::member(" (or
"Class::member =", "Class::member{" for static data); Class is the last
qualifier before the member. The class is looked up among the class and
struct bodies of the engine's headers; where several headers declare a
class of that name, the one the .cpp includes (directly, or through the
header of its own name) wins; a name still ambiguous is passed over and
named on standard error.

    scripts/defined_elsewhere.py [--tree DIR] [--all]

Prints, per header, each member defined elsewhere and its file; --all
prints them all, else only the headers that do not name the file. Exits 1
when a header does not name a defining file, else 0.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

ENGINE = 'engine/'
SKIPPED_PARTS = ('tests', 'testsupport')
CLASS_BODY = re.compile(
    r'^[ \t]*(?:template\s*<[^;{]*>\s*)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?'
    r'(?:[A-Z_][A-Z0-9_]*\s+)?(?:\w+::)*(\w+)\s*(?:final\s*)?(?::(?!:)[^;{()]*)?\{', re.M)
DEFINITION = re.compile(r'((?:\w+::)+)(operator\s*(?:\(\)|[^\s(]+)|~?\w+)\s*(?:[A-Z][A-Z0-9]*_[A-Z0-9_]*\s*)?(?:\(|=|\{|;|\[)')
NESTED_CLASS = re.compile(r'^(?:template\s*<[^;{]*>\s*)?(?:class|struct)\s+((?:\w+::)+)(\w+)')
SOURCE_NAME = re.compile(r'[\w/]+\.(?:cpp|c)\b')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def tracked(tree):
    """The engine's tracked files (every file under engine/ outside a git
    checkout), tests and test support left out."""
    try:
        out = subprocess.run(['git', '-C', tree, 'ls-files', ENGINE], check=True,
                             capture_output=True, text=True).stdout.split('\n')
    except (OSError, subprocess.CalledProcessError):
        out = [os.path.relpath(os.path.join(d, f), tree).replace(os.sep, '/')
               for d, _, names in os.walk(os.path.join(tree, ENGINE)) for f in names]
    return [p for p in out if p and not any(part in SKIPPED_PARTS for part in p.split('/')[:-1])]


def read(tree, path):
    with open(os.path.join(tree, path), encoding='utf-8', errors='replace') as f:
        return f.read()


def strip_comments(text):
    """The text with // and /* */ comments and string literals blanked, line
    breaks kept."""
    def blank(match):
        return re.sub(r'[^\n]', ' ', match.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text, flags=re.S)


def folder(path):
    """The engine folder of a path: engine/types/Monitor.cpp -> types."""
    return os.path.dirname(path[len(ENGINE):])


def definitions(text):
    """(qualifiers, member) of each definition that starts a line: a nested
    class defined out of its class, or the first qualified name of the
    line before any parenthesis."""
    found = []
    for line in strip_comments(text).split('\n'):
        if not line or line[0] in ' \t#}' or line.startswith(('namespace', 'using', 'return')):
            continue
        match = NESTED_CLASS.match(line)
        if match is None:
            match = DEFINITION.search(line)
            if match is None or '(' in line[:match.start()]:
                continue
        found.append((match.group(1).split('::')[:-1], re.sub(r'\s+', ' ', match.group(2))))
    return found


def resolve(path, include, files):
    """The tracked file an include line names, as the build finds it: beside
    the including file, then under engine/."""
    for candidate in (os.path.normpath(os.path.join(os.path.dirname(path), include)), ENGINE + include):
        if candidate in files:
            return candidate
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--tree', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('--all', action='store_true', help='list every member defined elsewhere')
    args = parser.parse_args()
    tree = os.path.abspath(args.tree)
    files = set(tracked(tree))
    headers = sorted(p for p in files if p.endswith('.h'))
    sources = sorted(p for p in files if p.endswith(('.cpp', '.c')))

    declared = collections.defaultdict(set)   # class name -> headers with its body
    texts = {}
    for header in headers:
        texts[header] = read(tree, header)
        for name in CLASS_BODY.findall(strip_comments(texts[header])):
            declared[name].add(header)

    includes = {}

    def included(path):
        """Every tracked file that path includes, directly or not."""
        if path not in includes:
            includes[path] = set()
            seen = includes[path]
            todo = [path]
            while todo:
                here = todo.pop()
                text = texts.setdefault(here, read(tree, here))
                for line in INCLUDE.findall(text):
                    found = resolve(here, line, files)
                    if found is not None and found not in seen:
                        seen.add(found)
                        todo.append(found)
        return includes[path]

    elsewhere = collections.defaultdict(lambda: collections.defaultdict(set))  # header -> file -> members
    ambiguous = set()
    for source in sources:
        text = texts.setdefault(source, read(tree, source))
        local = set(CLASS_BODY.findall(strip_comments(text)))
        for qualifiers, member in definitions(text):
            # The outermost qualifier that names a class (the ones before it
            # are namespaces): a nested class is declared beside its outer one.
            name = next((q for q in qualifiers if q in declared or q in local), None)
            if name is None or name in local:
                continue
            owners = declared[name] & included(source)
            if len(owners) > 1:
                # A name declared in several places is the class of the
                # header named after it, else of the source's own folder.
                owners = ({h for h in owners if os.path.basename(h) == name + '.h'} or
                          {h for h in owners if folder(h) == folder(source)} or owners)
            if len(owners) > 1 and any(folder(h) != folder(source) for h in owners):
                ambiguous.add((name, source))
                continue
            if len(owners) != 1:
                continue
            header = next(iter(owners))
            chain = qualifiers[qualifiers.index(name):]
            # A nested class whose body is in a header of its own
            # (class Outer::Inner { ... }) is declared there.
            for depth in range(len(chain) - 1, 0, -1):
                outer, inner = '::'.join(chain[:depth]), chain[depth]
                body = re.compile(r'\b(?:class|struct)\s+' + re.escape(outer + '::' + inner) + r'\b[^;]*?\{')
                nested = [h for h in declared.get(inner, ()) if h in included(source) and body.search(texts[h])]
                if len(nested) == 1:
                    header, chain = nested[0], chain[depth:]
                    break
            if folder(header) != folder(source):
                elsewhere[header][source].add('::'.join(chain + [member]))

    for name, source in sorted(ambiguous):
        print(f'{source}: class {name} is declared in several headers it includes; passed over',
              file=sys.stderr)
    missing = 0
    for header in sorted(elsewhere):
        text = texts[header]
        stripped = strip_comments(text)
        lines = text.split('\n')
        for source in sorted(elsewhere[header]):
            path = source[len(ENGINE):]
            for qualified in sorted(elsewhere[header][source]):
                found = declaration_lines(stripped, qualified.split('::'))
                pointed = [n for n, opening in found if path in pointer_above(lines, n, opening)]
                if args.all:
                    print(f'{header}: {qualified}: {path}{"" if pointed else "  (not named there)"}')
                if not pointed:
                    missing += 1
                    if not args.all:
                        where = f'{header}:{found[0][0] + 1}' if found else header
                        print(f'{where}: {qualified} is defined in {path}; no comment there names it')
    return 1 if missing else 0


def span_of(stripped, name, start, end):
    """(opening line's offset, body start, body end) of the first body of
    class name between start and end, or None."""
    for match in CLASS_BODY.finditer(stripped, start, end):
        if match.group(1) != name:
            continue
        depth, i = 1, match.end()
        while i < end and depth:
            depth += {'{': 1, '}': -1}.get(stripped[i], 0)
            i += 1
        line_start = stripped.rfind('\n', 0, match.start()) + 1
        return line_start, match.end(), i - 1
    return None


def declaration_lines(stripped, qualified):
    """(line index, class opening line index) of each declaration of the
    member named by qualified (Outer::Inner::member) at its class's own
    level."""
    start, end = 0, len(stripped)
    for name in qualified[:-1]:
        span = span_of(stripped, name, start, end)
        if span is None:
            return []
        opening, start, end = span
    member = qualified[-1]
    if member.startswith('operator'):
        pattern = r'\boperator\s*' + r'\s*'.join(re.escape(part) for part in member[len('operator'):].split())
    elif member.startswith('~'):
        pattern = r'~\s*' + re.escape(member[1:]) + r'\b'
    else:
        pattern = r'(?<![\w~])' + re.escape(member) + r'\b'
    found = []
    depth, i = 0, start
    for match in re.finditer(pattern, stripped[start:end]):
        at = start + match.start()
        depth += sum({'{': 1, '}': -1}.get(c, 0) for c in stripped[i:at])
        i = at
        if depth == 0:
            found.append((stripped.count('\n', 0, at), stripped.count('\n', 0, opening)))
    return found


def pointer_above(lines, number, opening):
    """The comment nearest above line number (its own trailing comment
    first) that names a source file, looked for up to the class's opening
    line and the comment just above it: the whole run of comment lines it
    belongs to."""
    def comment(n):
        return lines[n].split('//', 1)[1] if '//' in lines[n] else ''

    def whole_comment(n):
        return lines[n].lstrip().startswith('//')

    n = number
    while n >= 0:
        if SOURCE_NAME.search(comment(n)):
            if not whole_comment(n):
                return comment(n)
            first, last = n, n
            while first > 0 and whole_comment(first - 1):
                first -= 1
            while last + 1 < len(lines) and whole_comment(last + 1):
                last += 1
            return ' '.join(comment(k) for k in range(first, last + 1))
        if n < opening and not whole_comment(n):
            break
        n -= 1
    return ''


if __name__ == '__main__':
    sys.exit(main())
