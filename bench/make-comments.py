#!/usr/bin/env python3
"""Writes a comment file as live-stream recorders save them, for the benchmarks.

    make-comments.py OUT.xml SECONDS PER_SECOND [SEED]

PER_SECOND comments a second over SECONDS, at random times: mostly scrolling, some at the top and
bottom, in a few colours and sizes, Chinese, Latin and emoji text of varied length.
"""
import random
import sys


def main():
    out, seconds, per_second = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 23)
    words = ['哈哈哈', '前方高能', 'awsl', '好耶', '来了来了', '2333', '😂😂', '主播好', 'yyds', '？？？',
             '这也太强了吧', 'nice', '名场面', '👍', '泪目', '下次一定']
    count = int(seconds * per_second)
    times = sorted(rng.uniform(0, seconds) for _ in range(count))
    with open(out, 'w', encoding='utf-8') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<i>\n  <chatserver>chat.example</chatserver>\n')
        for n, t in enumerate(times):
            mode = rng.choices([1, 4, 5], weights=[90, 5, 5])[0]
            size = rng.choices([25, 18, 36], weights=[85, 10, 5])[0]
            colour = rng.choices([16777215, 16711680, 65280, 16776960, 65535], weights=[80, 5, 5, 5, 5])[0]
            text = ''.join(rng.choice(words) for _ in range(rng.randint(1, 3)))
            f.write(f'  <d p="{t:.3f},{mode},{size},{colour},{1700000000000 + n},0,{n:08x},{n}" user="u{n}">{text}</d>\n')
        f.write('</i>\n')


if __name__ == '__main__':
    main()
