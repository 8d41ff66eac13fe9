#!/usr/bin/env python3
"""Writes the JSON reader's generated seeds: python3 fuzz/make_seeds.py [OUT_DIR]

Files of the shape real-world JSON has and menu files do not: hundreds of distinct keys (more than
the 255 the reader names), keys long and short, plain and escaped, long texts with escapes and
UTF-8, deep nesting. Each stays under the harnesses' -max_len, so that it is read whole. The output
is fixed by the seed below; the files are committed, and this script says how they were made.
"""
import json
import os
import random
import sys

MAX_LEN = 32768
rnd = random.Random(7)
WORDS = ['alpha', 'beta', 'gamma', 'delta', 'node', 'user', 'count', 'url', 'text', 'value', 'média',
         '数据', 'naïve', 'ok', 'x']


def text(n):
    """A text of about n bytes, now and then with escapes, quotes, controls and UTF-8."""
    out = []
    while sum(len(w) for w in out) < n:
        out.append(rnd.choice(WORDS + [' ', ' ', '"', '\\', '/', '\n', '\t', '\u00e9', '\U0001F600', '\u2028']))
    return ''.join(out)


def status(i, keys):
    """One post of a timeline: a user, entities, and keys of its own."""
    user = {'id': 10**15 + i, 'id_str': str(10**15 + i), 'name': text(12), 'screen_name': 'user%d' % i,
            'location': text(8), 'description': text(60), 'url': None if i % 3 else 'https:\\/\\/x.example\\/%d' % i,
            'followers_count': rnd.randrange(10**6), 'verified': i % 5 == 0, 'profile_background_color': 'C0DEED',
            'profile_image_url_https': 'https://img.example/profile/%d/very_long_name_of_the_image_normal.png' % i}
    entities = {'hashtags': [{'text': text(6), 'indices': [rnd.randrange(140), rnd.randrange(140)]}],
                'urls': [], 'user_mentions': [{'screen_name': 'u%d' % i, 'id': i, 'indices': [0, 9]}]}
    post = {'created_at': 'Sun Aug 31 00:29:15 +0000 2014', 'id': 505874924095815681 + i,
            'text': text(120), 'truncated': False, 'entities': entities, 'user': user,
            'retweet_count': rnd.randrange(100), 'favorited': False, 'lang': 'ja', 'geo': None}
    for k in keys:
        post[k] = rnd.choice([None, True, 1.5e-3, -7, text(10), [], {}])
    return post


def timeline(indent=None, ascii_only=False):
    """Posts, each with the common keys and a few more of its own: a few hundred keys in all, as
    written with `indent` and, when `ascii_only`, every other character escaped."""
    keys = ['extra_%s_%d' % (rnd.choice(WORDS[:10]), n) for n in range(800)]
    posts = []
    for i in range(len(keys) // 8):
        posts.append(status(i, keys[8 * i:8 * i + 8]))
        if len(json.dumps(posts, ensure_ascii=ascii_only, indent=indent).encode('utf-8')) > MAX_LEN:
            posts.pop()
            break
    return json.dumps(posts, ensure_ascii=ascii_only, indent=indent)


def instruments():
    """Many objects of one shape whose keys are long, share long prefixes and differ at the end."""
    prefix = 'instrument_parameter_'
    shape = [prefix + '%03d' % n for n in range(120)] + ['k%d' % n for n in range(40)]
    items = []
    while len(dump(items)) < MAX_LEN - 4000:
        items.append({k: rnd.choice([0, 1, 'on', None, 2.25]) for k in shape[rnd.randrange(20):]})
    return {'instruments': items}


def many_keys():
    """Three objects of one hundred short keys, then one of three hundred: past every number."""
    hundred = {'k%d' % n: 0 for n in range(100)}
    return [hundred, hundred, hundred, {'key%d' % n: n for n in range(300)}, hundred]


def deep():
    """Lists and objects nested some hundreds deep, a new key at each level."""
    root = cur = {}
    for level in range(400):
        child = {'level_%d' % level: text(4), 'a': level}
        cur['n%d' % (level % 7)] = [child] if level % 2 else child
        cur = child
    return root


def dump(value, indent=None):
    return json.dumps(value, ensure_ascii=False, indent=indent)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus',
                                                             'json_reader')
    os.makedirs(out, exist_ok=True)
    files = {
        'timeline.json': timeline(indent=1),
        'timeline-ascii.json': timeline(ascii_only=True),
        'instruments.json': dump(instruments()),
        'many-keys.json': dump(many_keys(), indent=2),
        'deep.json': dump(deep()),
    }
    for name, body in files.items():
        data = body.encode('utf-8')
        assert len(data) <= MAX_LEN, (name, len(data))
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
