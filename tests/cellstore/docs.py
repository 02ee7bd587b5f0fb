#!/usr/bin/python3
"""cellstore's three descriptions agree: --help, the man page (installed by cmake --install,
dated, read by man and mandoc's lint without a warning) and the README.

Usage: docs.py CELLSTORE BUILD_DIR README"""
import os
import re
import subprocess
import sys

from scripttest import check, failures_told, work_folder


def options_in(text):
    return set(re.findall(r'(?<![\w-])--[a-z][a-z0-9-]*', text))


def main():
    cellstore, build, readme = sys.argv[1:4]
    with work_folder('cellstore-install-') as prefix:
        subprocess.run(['cmake', '--install', build, '--prefix', prefix], check=True,
                       capture_output=True, timeout=60)
        page = os.path.join(prefix, 'share', 'man', 'man1', 'cellstore.1')
        check(os.path.exists(os.path.join(prefix, 'bin', 'cellstore')), 'cellstore not installed')
        # Dated, and clean under mandoc's lint (style notes too).
        linted = subprocess.run(['mandoc', '-T', 'lint', '-W', 'style', page],
                                capture_output=True, timeout=60)
        check(linted.returncode == 0 and not linted.stdout and not linted.stderr,
              'mandoc -T lint: %r' % (linted.stdout + linted.stderr))
        with open(page, encoding='utf-8') as f:
            title = f.readline()
        check(re.match(r'\.TH CELLSTORE 1 \d{4}-\d{2}-\d{2} ', title), 'the page is dated: %r' % title)
        env = dict(os.environ, MANWIDTH='80', MAN_KEEP_FORMATTING='0', LC_ALL='C.UTF-8')
        shown = subprocess.run(['man', '--warnings', '-l', page], capture_output=True, env=env,
                               timeout=60)
        check(shown.returncode == 0 and shown.stderr == b'', 'man -l: %r' % shown.stderr)
        # "man cellstore" finds the installed page by its name.
        named = subprocess.run(['man', '-M', os.path.join(prefix, 'share', 'man'), 'cellstore'],
                               capture_output=True, env=env, timeout=60)
        check(named.returncode == 0 and named.stdout == shown.stdout, 'man cellstore')
        man = re.sub(r'.\x08', '', shown.stdout.decode('utf-8'))
        # A word hyphenated at a line's end, joined again (the next line is indented).
        man = re.sub('\u2010\n *', '', man).replace('\u2010', '-').replace('\u2212', '-')

        helps = subprocess.run([cellstore, '--help'], capture_output=True, check=True,
                               timeout=30).stdout.decode()
        commands = re.findall(r'^  ([a-z]+)\s', helps.split('Commands:')[1].split('\n\n')[0],
                              re.M)
        check(commands[:5] == ['show', 'check', 'export', 'stays', 'actions'],
              'commands: %r' % commands)
        for command in commands:
            helps += subprocess.run([cellstore, 'help', command], capture_output=True, check=True,
                                    timeout=30).stdout.decode()
        with open(readme, encoding='utf-8') as f:
            text = f.read()
        # The README's man page: the block of the cellstore section.
        section = text.split('## cellstore')[1].split('\n## ')[0].split('```')[1]
        told = options_in(helps)
        for name, other in (('the man page', options_in(man)), ('the README', options_in(section))):
            check(told == other, '--help and %s differ: %s' % (name, sorted(told ^ other)))
        for command in commands:
            check(re.search(r'^   %s$' % command, man, re.M), 'man: no command %s' % command)
            check('cellstore [-d DIR] %s' % command in section or command == 'help',
                  'README: no usage of %s' % command)
    return failures_told()


if __name__ == '__main__':
    sys.exit(main())
