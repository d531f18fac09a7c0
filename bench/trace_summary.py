#!/usr/bin/env python3
"""Lays the program's QINTARO_TRACE timelines beside screen_watch's figures and prints, for each
program of a bench/first_picture.sh run (TRACE_DIR), the median time of every event, counted
from the moment the window came on screen (X side), in milliseconds.

    bench/trace_summary.py TRACE_DIR
"""
import glob
import os
import re
import statistics
import sys


def load(trace_path, watch_path):
    watch = dict(re.findall(r'(\w+)=([-0-9.]+)', open(watch_path).read()))
    lines = open(trace_path).read().splitlines()
    clock = re.match(r'# steady ([0-9.]+) ms = unix time ([0-9.]+) ms', lines[0]) if lines else None
    if not clock or float(watch.get('shown_ms', -1)) < 0 or float(watch.get('picture_ms', -1)) < 0:
        return None
    # The watcher's start on the program's steady clock, through the calendar both read.
    start = float(clock.group(1)) - (float(clock.group(2)) - float(watch['start_unix_ms']))
    shown = float(watch['shown_ms'])
    events = {'X: window on screen': 0.0, 'X: first picture on screen': float(watch['picture_ms']) - shown}
    counts = {}
    for line in lines[1:]:
        if line.startswith('#'):
            continue
        _, steady, _, name = line.split('\t', 3)
        # The second LoadMovie of a run is the video's; number repeated events.
        counts[name] = counts.get(name, 0) + 1
        key = name if counts[name] == 1 else '%s (%d)' % (name, counts[name])
        events[key] = float(steady) - start - shown
    return events


def main():
    folder = sys.argv[1]
    for who in ('current', 'baseline'):
        runs = []
        for trace in sorted(glob.glob(os.path.join(folder, 'run-*-%s.txt' % who))):
            got = load(trace, trace[:-4] + '.watch')
            if got:
                runs.append(got)
        if not runs:
            continue
        names = {}
        for run in runs:
            for name, t in run.items():
                names.setdefault(name, []).append(t)
        print('%s: %d runs; median ms from the window on screen (X side)' % (who, len(runs)))
        for name, times in sorted(names.items(), key=lambda kv: statistics.median(kv[1])):
            print('  %8.1f  %s%s' % (statistics.median(times), name,
                                     '' if len(times) == len(runs) else '  [%d runs]' % len(times)))


if __name__ == '__main__':
    main()
