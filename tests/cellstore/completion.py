#!/usr/bin/python3
"""bash completion of cellstore and the handheld, in a bash of its own: each file sourced
(from the build tree, from the repository, and as installed by cmake --install, found
through bash-completion's own loader), then COMPREPLY for the words typed so far.

Usage: completion.py BUILD_DIR SOURCE_DIR"""
import os
import subprocess
import sys

from scripttest import check, failures_told, work_folder


def complete(setup, words, function, folder):
    """COMPREPLY after WORDS, the last being the one completed."""
    script = setup + '\nCOMP_WORDS=(%s); COMP_CWORD=%d; %s; printf "%%s\\n" "${COMPREPLY[@]}"' % (
        ' '.join("'%s'" % w for w in words), len(words) - 1, function)
    done = subprocess.run(['bash', '--norc', '--noprofile', '-c', script], capture_output=True,
                          text=True, cwd=folder, timeout=30)
    check(done.returncode == 0 and not done.stderr, '%r: %r' % (words, done.stderr))
    return sorted(w for w in done.stdout.split('\n') if w)


def main():
    build, source = sys.argv[1:3]
    with work_folder('completion-') as folder:
        os.mkdir(os.path.join(folder, 'phone'))
        open(os.path.join(folder, 'phone.trace'), 'w').close()
        handheld = os.path.join(source, 'handheld')
        prefix = os.path.join(folder, 'prefix')
        subprocess.run(['cmake', '--install', build, '--prefix', prefix], check=True,
                       capture_output=True, timeout=60)
        installed = os.path.join(prefix, 'share', 'bash-completion', 'completions')
        for name in ('cellstore', 'handheld'):
            check(os.path.exists(os.path.join(installed, name)), 'not installed: %s' % name)
        # As a user's shell has it: bash-completion loads a command's file on first use.
        loader = ('export XDG_DATA_DIRS=%s; source /usr/share/bash-completion/bash_completion; '
                  '_completion_loader %%s' % os.path.join(prefix, 'share'))
        sources = [('source %s' % os.path.join(build, 'completion', 'cellstore'),
                    'source %s' % os.path.join(source, 'completion', 'handheld')),
                   (loader % 'cellstore', loader % 'handheld')]
        cellstore_cases = [
            (['cellstore', ''], ['actions', 'calendar', 'check', 'export', 'help', 'hours',
                                 'place', 'report', 'show', 'stays', 'suggest', 'workbook']),
            (['cellstore', 'wo'], ['workbook']),
            (['cellstore', '-d', 'ph'], ['phone']),
            (['cellstore', '-d', 'phone', 'hours', '--by', ''], ['day', 'month', 'week']),
            (['cellstore', 'show', '--format', ''], ['csv', 'json', 'text']),
            (['cellstore', 'export', '--encoding', 'u'],
             ['utf-8', 'utf-8-bom', 'utf8', 'utf8-bom']),
            (['cellstore', 'export', '--dates', '=', ''], ['device', 'iso']),
            (['cellstore', 'workbook', '-'], ['--dir', '--help', '--output', '--version',
                                              '--year', '-V', '-d', '-h', '-o']),
            (['cellstore', '--dir', 'phone', 'stays', '--f'], ['--format']),
            (['cellstore', '--'], ['--dir', '--help', '--version']),
            (['cellstore', 'help', 'ca'], ['calendar']),
            (['cellstore', 'report', '-o', 'phone.t'], ['phone.trace']),
        ]
        handheld_cases = [
            ([handheld, 'rad'], ['radio']),
            ([handheld, 'setup', '--'], ['--help', '--lang', '--profile']),
            ([handheld, 'setup', '--profile', ''], ['landscape', 'qvga', 'square', 'vga']),
            ([handheld, 'setup', '--lang', ''], ['1033', '1049']),
            ([handheld, 'radio', ''], ['down', 'none', 'replay', 'silent']),
            ([handheld, 'radio', 'replay', 'phone.t'], ['phone.trace']),
            ([handheld, 'radio', 'replay', 'phone.trace', '--'],
             ['--from', '--help', '--speed', '--until']),
            ([handheld, 'start', ''], ['Harnel', 'skarn']),
            ([handheld, 'path', ''], ['appdata', 'root', 'startup']),
            ([handheld, 'pull', 'ph'], ['phone']),
            ([handheld, 'help', 'sh'], ['shot']),
        ]
        for cellstore_setup, handheld_setup in sources:
            for words, want in cellstore_cases:
                got = complete(cellstore_setup, words, '_cellstore', folder)
                check(got == want, '%s: %r gave %r' % (cellstore_setup[:40], words, got))
            for words, want in handheld_cases:
                got = complete(handheld_setup, words, '_handheld', folder)
                check(got == want, '%s: %r gave %r' % (handheld_setup[:40], words[1:], got))
    return failures_told()


if __name__ == '__main__':
    sys.exit(main())
