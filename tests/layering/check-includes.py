#!/usr/bin/env python3
"""Checks the includes under src/ against the folders each folder may include (src/DEPS).

    check-includes.py SRC_DIR

Every quoted include that names a folder of src/ ("toolkit/Form.h") must name the including
file's own folder or one that src/DEPS allows it; every folder with code must have a line there.
Prints each offending include as file:line and exits 1 when there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_table(path):
    table = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        folder, sep, allowed = line.partition(':')
        if not sep:
            sys.exit(f'{path}:{number}: expected "folder: folder ..."')
        table[folder.strip()] = set(allowed.split())
    return table


def owner(relative, folders):
    """The longest folder of the table that `relative` (a path under src/) lies in."""
    parts = pathlib.PurePosixPath(relative).parts[:-1]
    for n in range(len(parts), 0, -1):
        candidate = '/'.join(parts[:n])
        if candidate in folders:
            return candidate
    return None


def main():
    src = pathlib.Path(sys.argv[1]).resolve()
    table = read_table(src / 'DEPS')
    folders = set(table)
    for folder, allowed in table.items():
        for name in allowed - folders:
            sys.exit(f'src/DEPS: {folder} names {name}, which has no line of its own')
    problems = []
    files = sorted(p for p in src.rglob('*') if p.suffix in ('.h', '.cpp', '.hpp', '.cc', '.inl'))
    if not files:
        sys.exit(f'no sources under {src}')
    for path in files:
        relative = path.relative_to(src).as_posix()
        mine = owner(relative, folders)
        if mine is None:
            problems.append(f'src/{relative}: its folder has no line in src/DEPS')
            continue
        for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or '/' not in m.group(1):
                continue  # a header beside the file, or a generated one (version.h)
            theirs = owner(m.group(1), folders)
            if theirs is None or theirs == mine or theirs in table[mine]:
                continue
            problems.append(f'src/{relative}:{number}: {mine} may not include {m.group(1)} ({theirs})')
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} include(s) against src/DEPS')
        return 1
    print(f'{len(files)} files: every include as src/DEPS allows')
    return 0


if __name__ == '__main__':
    sys.exit(main())
