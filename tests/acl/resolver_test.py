#!/usr/bin/env python3
"""The resolver fails the build whenever the manifests or the grant list no
longer give the shell's counts, and passes them as they stand."""
import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
RESOLVER = os.path.join(ROOT, 'tools', 'permissions', 'resolve.py')
MANIFESTS = os.path.join(ROOT, 'webshell', 'permissions')
GRANTS = os.path.join(ROOT, 'config', 'permissions', 'main.json')


def load(path):
    with open(path, encoding='utf-8') as f:
        return json.load(f)


class Resolver(unittest.TestCase):
    def run_with(self, grants=None, manifest_edit=None):
        with tempfile.TemporaryDirectory() as tmp:
            mdir = os.path.join(tmp, 'manifests')
            os.mkdir(mdir)
            for name in os.listdir(MANIFESTS):
                m = load(os.path.join(MANIFESTS, name))
                if manifest_edit:
                    manifest_edit(m)
                with open(os.path.join(mdir, name), 'w', encoding='utf-8') as f:
                    json.dump(m, f)
            gpath = os.path.join(tmp, 'grants.json')
            with open(gpath, 'w', encoding='utf-8') as f:
                json.dump(grants if grants is not None else load(GRANTS), f)
            out = os.path.join(tmp, 'out.cpp')
            rec = os.path.join(tmp, 'out.json')
            p = subprocess.run([sys.executable, RESOLVER, '--manifests', mdir, '--grants', gpath,
                                '--output', out, '--json', rec], capture_output=True, text=True)
            return p.returncode, p.stderr, (load(rec) if p.returncode == 0 else None), os.path.exists(out)

    def grants_without(self, item):
        g = load(GRANTS)
        g['permissions'].remove(item)
        return g

    def test_the_shipped_inputs_resolve(self):
        rc, err, record, _ = self.run_with()
        self.assertEqual(rc, 0, err)
        self.assertEqual(len(record['granted']), 113)
        self.assertEqual(sum(len(e['grants']) for e in record['granted']), 117)

    def test_changed_grant_lists_fail(self):
        more = load(GRANTS)
        more['permissions'].append('window:allow-maximize')
        doubled = load(GRANTS)
        doubled['permissions'].append('fs:allow-read-text-file')  # a second record, no new key
        unknown = load(GRANTS)
        unknown['permissions'].append('window:allow-fly')
        bad_glob = load(GRANTS)
        bad_glob['windows'] = ['[main']
        no_scope = self.grants_without(next(i for i in load(GRANTS)['permissions'] if isinstance(i, dict)))
        for name, grants in [('one fewer', self.grants_without('window:allow-hide')), ('one more', more),
                             ('a doubled record', doubled), ('an unknown permission', unknown),
                             ('a bad window pattern', bad_glob), ('no file-system scope', no_scope)]:
            with self.subTest(name):
                rc, err, _, wrote = self.run_with(grants)
                self.assertNotEqual(rc, 0)
                self.assertTrue(err.startswith('resolve.py: '), err)
                self.assertFalse(wrote)

    def test_changed_manifests_fail(self):
        def drop_window_permission(m):
            if m['plugin'] == 'window':
                del m['permissions']['deny-center']

        def cycle(m):
            if m['plugin'] == 'fs':
                m['sets']['allow-temp-read']['permissions'].append('allow-temp-read')

        def unordered(m):
            if m['plugin'] == 'event':
                m['permissions'] = dict(reversed(list(m['permissions'].items())))

        # Each edit fails for its own reason, in the resolver's own form.
        for name, edit, reason in [
                ('a permission fewer', drop_window_permission, 'resolve.py: window: 155 permissions, '),
                ('a cycle', cycle, 'resolve.py: named sets refer to each other: fs:allow-temp-read -> fs:allow-temp-read'),
                ('unordered permissions', unordered, 'resolve.py: event.json: permissions are not ordered by identifier')]:
            with self.subTest(name):
                rc, err, _, wrote = self.run_with(manifest_edit=edit)
                self.assertEqual(rc, 1, err)
                self.assertTrue(err.startswith(reason), err)
                self.assertFalse(wrote)


if __name__ == '__main__':
    unittest.main()
