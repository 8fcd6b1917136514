#!/usr/bin/env python3
"""Resolves a window's grant list against the shell's permission manifests
into the compiled record (a C++ source holding the record as JSON text).

  resolve.py --manifests DIR --grants FILE --output FILE.cpp --function NAME

Rules:
  1. Each grant-list item expands: a default set or named set into its
     members, recursively; a permission stands for itself. An item written as
     an object adds its own allow/deny scope to the permission it names.
  2. A permission that names no allowed and no denied command adds its
     scope's allow and deny lists to its plug-in's scope.
  3. Every name in a permission's allowed commands adds one grant record under
     its plug-in and that name; denied names go the same way into the refused
     commands. A permission with commands and a scope of its own from the
     grant list gets a command scope, referenced by its records.
  4. Names are taken as they stand and nothing is merged: a name that is no
     command still makes an entry, and a command that two permissions reach
     holds two records.

The counts below are the shell's own: a manifest or grant list that changes
them fails the build until the counts here are changed with it.
"""
import argparse
import json
import os
import sys

# plug-in: (permissions, named sets, members of the default set)
MANIFEST_COUNTS = {
    'core': (0, 0, 9),
    'app': (30, 0, 8),
    'event': (8, 0, 4),
    'image': (10, 0, 5),
    'menu': (44, 0, 22),
    'path': (16, 0, 8),
    'resources': (2, 0, 1),
    'tray': (24, 0, 12),
    'webview': (36, 0, 4),
    'window': (156, 0, 28),
    'fs': (140, 151, 3),
    'opener': (7, 0, 3),
}
TOTAL_PERMISSIONS = 473
TOTAL_SETS = 151

# plug-in: granted commands in the record of window "main"
GRANTED_COUNTS = {
    'app': 8, 'event': 4, 'fs': 13, 'image': 5, 'menu': 22, 'opener': 2,
    'path': 8, 'resources': 1, 'tray': 12, 'webview': 4, 'window': 34,
}
TOTAL_KEYS = 113
TOTAL_GRANTS = 117
PLUGIN_SCOPES = {
    'fs': {'allow': [{'path': '$RESOURCE'}, {'path': '$RESOURCE/**'}], 'deny': []},
    'opener': {'allow': [{'url': u} for u in ('mailto:*', 'tel:*', 'http://*', 'https://*')], 'deny': []},
}


class Fault(Exception):
    pass


def check_glob(pattern):
    """Mirrors webshell::Glob::parse: `\\` needs a character after it, and
    every `[` needs its `]` (a `]` right after `[` or `[!` is a member)."""
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == '\\':
            if i + 1 == len(pattern):
                raise Fault(f'pattern `{pattern}` ends with an escape')
            i += 2
            continue
        if c == '[':
            j = i + 1
            if j < len(pattern) and pattern[j] == '!':
                j += 1
            first = True
            while j < len(pattern) and (first or pattern[j] != ']'):
                if j + 2 < len(pattern) and pattern[j + 1] == '-' and pattern[j + 2] != ']':
                    if pattern[j] > pattern[j + 2]:
                        raise Fault(f'invalid range in pattern `{pattern}`')
                    j += 2
                j += 1
                first = False
            if j >= len(pattern):
                raise Fault(f'unclosed `[` in pattern `{pattern}`')
            i = j
        i += 1


def load_manifests(folder):
    manifests = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.json'):
            continue
        with open(os.path.join(folder, name), encoding='utf-8') as f:
            m = json.load(f)
        plugin = m.get('plugin')
        if plugin != name[:-5]:
            raise Fault(f'{name}: plug-in name {plugin!r} differs from the file name')
        perms = m.get('permissions', {})
        if list(perms) != sorted(perms, key=lambda s: s.encode()):
            raise Fault(f'{name}: permissions are not ordered by identifier')
        if m.get('default', {}).get('description', '') != '':
            raise Fault(f'{name}: the default set has a description')
        for ident, p in perms.items():
            extra = set(p) - {'commands', 'scope'}
            if extra:
                raise Fault(f'{name}: permission {ident} has unknown fields {sorted(extra)}')
        for ident, s in m.get('sets', {}).items():
            if s.get('description', '') != '':
                raise Fault(f'{name}: named set {ident} has a description')
            if ident in perms or ident == 'default':
                raise Fault(f'{name}: named set {ident} shadows a permission')
        manifests[plugin] = m
    return manifests


def check_manifest_counts(manifests):
    if set(manifests) != set(MANIFEST_COUNTS):
        raise Fault(f'manifests {sorted(manifests)} differ from {sorted(MANIFEST_COUNTS)}')
    for plugin, (perms, sets, default) in MANIFEST_COUNTS.items():
        m = manifests[plugin]
        got = (len(m['permissions']), len(m['sets']), len(m['default']['permissions']))
        if got != (perms, sets, default):
            raise Fault(f'{plugin}: {got[0]} permissions, {got[1]} named sets, {got[2]} default members; '
                        f'expected {perms}, {sets}, {default}')
    total_p = sum(len(m['permissions']) for m in manifests.values())
    total_s = sum(len(m['sets']) for m in manifests.values())
    if (total_p, total_s) != (TOTAL_PERMISSIONS, TOTAL_SETS):
        raise Fault(f'{total_p} permissions and {total_s} named sets; expected {TOTAL_PERMISSIONS} and {TOTAL_SETS}')


def split_ref(ref, plugin):
    """`plugin:name` or, inside a manifest, a bare name of that plug-in."""
    if ':' in ref:
        p, name = ref.split(':', 1)
        return p, name
    if plugin is None:
        raise Fault(f'grant item {ref!r} names no plug-in')
    return plugin, ref


def expand(manifests, ref, plugin, trail=()):
    """Yields (plug-in, permission) for every permission `ref` stands for, in
    member order, duplicates kept."""
    p, name = split_ref(ref, plugin)
    if (p, name) in trail:
        raise Fault('named sets refer to each other: ' + ' -> '.join(f'{a}:{b}' for a, b in trail + ((p, name),)))
    m = manifests.get(p)
    if m is None:
        raise Fault(f'{ref}: no manifest for plug-in {p}')
    if name == 'default':
        members = m['default']['permissions']
    elif name in m['sets']:
        members = m['sets'][name]['permissions']
    elif name in m['permissions']:
        yield p, m['permissions'][name]
        return
    else:
        raise Fault(f'{ref}: plug-in {p} has no permission or named set {name}')
    for member in members:
        yield from expand(manifests, member, p, trail + ((p, name),))


def check_references(manifests):
    """Every set of every manifest, reached or not, must name known members
    and no set may contain itself."""
    for plugin, m in manifests.items():
        for name in ['default', *m['sets']]:
            for _ in expand(manifests, f'{plugin}:{name}', None):
                pass


def resolve(manifests, grants):
    for key in ('windows', 'webviews'):
        for pattern in grants.get(key, []):
            check_glob(pattern)
    if grants.get('local', True) is not True:
        raise Fault('grant lists for remote pages are not supported here')
    record = {'origin': 'local', 'windows': grants.get('windows', []), 'webviews': grants.get('webviews', [])}

    granted, refused, command_scopes, plugin_scopes = {}, {}, [], {}
    for item in grants['permissions']:
        if isinstance(item, str):
            ref, own_scope = item, None
        else:
            ref = item['identifier']
            own_scope = {k: item[k] for k in ('allow', 'deny') if k in item}
        for plugin, perm in expand(manifests, ref, None):
            cmds = perm.get('commands', {})
            allow, deny = cmds.get('allow', []), cmds.get('deny', [])
            scope = dict(perm.get('scope', {}))
            if own_scope is not None:
                for k, v in own_scope.items():
                    scope[k] = scope.get(k, []) + v
            if not allow and not deny:
                if scope:
                    entry = plugin_scopes.setdefault(plugin, {'allow': [], 'deny': []})
                    entry['allow'] += scope.get('allow', [])
                    entry['deny'] += scope.get('deny', [])
                continue
            grant = dict(record, scope=None)
            if scope:
                grant['scope'] = len(command_scopes)
                command_scopes.append({'id': len(command_scopes), 'allow': scope.get('allow', []),
                                       'deny': scope.get('deny', [])})
            for name in allow:
                granted.setdefault((plugin, name), []).append(grant)
            for name in deny:
                refused.setdefault((plugin, name), []).append(grant)

    def entries(table):
        key = lambda k: (k[0].encode(), k[1].encode())
        return [{'plugin': p, 'command': c, 'grants': table[(p, c)]} for p, c in sorted(table, key=key)]

    return {
        'granted': entries(granted),
        'refused': entries(refused),
        'command_scopes': command_scopes,
        'plugin_scopes': [{'plugin': p, **plugin_scopes[p]} for p in sorted(plugin_scopes)],
        'app_defines_permissions': False,
    }


def check_record(record):
    per_plugin = {}
    for e in record['granted']:
        per_plugin[e['plugin']] = per_plugin.get(e['plugin'], 0) + 1
    if per_plugin != GRANTED_COUNTS:
        raise Fault(f'granted commands per plug-in {per_plugin}; expected {GRANTED_COUNTS}')
    keys = len(record['granted'])
    grants = sum(len(e['grants']) for e in record['granted'])
    if (keys, grants) != (TOTAL_KEYS, TOTAL_GRANTS):
        raise Fault(f'{keys} granted commands with {grants} grant records; expected {TOTAL_KEYS} and {TOTAL_GRANTS}')
    if record['refused'] or record['command_scopes']:
        raise Fault('the record refuses commands or carries command scopes')
    scopes = {e['plugin']: {'allow': e['allow'], 'deny': e['deny']} for e in record['plugin_scopes']}
    if scopes != PLUGIN_SCOPES:
        raise Fault(f'plug-in scopes {scopes}; expected {PLUGIN_SCOPES}')


def cpp_source(record, function):
    text = json.dumps(record, ensure_ascii=False, separators=(',', ':'))
    delimiter = 'record'
    if f'){delimiter}"' in text:
        raise Fault('the record holds its own string delimiter')
    return (
        '// Generated by tools/permissions/resolve.py from the permission manifests\n'
        '// and the grant list; edit those, not this file.\n'
        '#include "webshell/acl.hpp"\n\n'
        'namespace webshell {\n\n'
        f'std::expected<PermissionSet, std::string> {function}() {{\n'
        f'    static constexpr std::string_view text = R"{delimiter}({text}){delimiter}";\n'
        '    return permission_set_from_json(text);\n'
        '}\n\n'
        '}  // namespace webshell\n'
    )


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--manifests', required=True)
    ap.add_argument('--grants', required=True)
    ap.add_argument('--output', required=True)
    ap.add_argument('--function', default='main_window_permissions')
    ap.add_argument('--json', help='also write the record as JSON here')
    a = ap.parse_args()
    try:
        manifests = load_manifests(a.manifests)
        check_manifest_counts(manifests)
        check_references(manifests)
        with open(a.grants, encoding='utf-8') as f:
            grants = json.load(f)
        record = resolve(manifests, grants)
        check_record(record)
        source = cpp_source(record, a.function)
    except (Fault, OSError, ValueError, KeyError) as e:
        print(f'resolve.py: {e}', file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(a.output)), exist_ok=True)
    with open(a.output, 'w', encoding='utf-8') as f:
        f.write(source)
    if a.json:
        with open(a.json, 'w', encoding='utf-8') as f:
            json.dump(record, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == '__main__':
    sys.exit(main())
