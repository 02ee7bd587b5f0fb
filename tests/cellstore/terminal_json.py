#!/usr/bin/python3
"""cellstore on a terminal, where no name may drive it, and in JSON, read by Python's
json module.

Usage: terminal_json.py CELLSTORE"""
import json
import os
import pty
import struct
import subprocess
import sys
import time
import tty

from scripttest import check, failures_told, work_folder

DRIVERS = ['\x1b[2J', '\x07', '\r', '\x9b', '\u202e', '\u2066']


def record(month, day, hour, minute, cell, weekend=False):
    code = ((((month - 1) + 12 * weekend) * 31 + day - 1) * 24 + hour) * 60 + minute
    return struct.pack('<II', code, cell | 7 << 16)


def place(name, cell):
    return (name.encode('utf-16-le').ljust(64, b'\0') + struct.pack('<I', cell)).ljust(128, b'\0')


NAMES = ['Дом', 'a\x1b[2Jb', 'bell\x07', 'cr\rx', 'csi\x9bx', 'evil\u202etxt.exe', 'iso\u2066']


def make_folder(folder):
    # Monday 6 May 2024, one record per place, then the weekend.
    history = b''.join(record(5, 6, 8 + i, 0, i + 1) for i in range(len(NAMES)))
    history += record(5, 11, 10, 0, 1, True)
    with open(os.path.join(folder, 'cells.dat'), 'wb') as f:
        f.write(history)
    with open(os.path.join(folder, 'places.dat'), 'wb') as f:
        f.write(struct.pack('<i', len(NAMES)) +
                b''.join(place(n, i + 1 | 7 << 16) for i, n in enumerate(NAMES)))
    # Copied off the device in June 2024: the latest year that fits is 2024.
    stamp = time.mktime((2024, 6, 1, 12, 0, 0, 0, 0, -1))
    os.utime(os.path.join(folder, 'cells.dat'), (stamp, stamp))
    return len(NAMES) + 1


def on_terminal(args):
    """Standard output on a terminal of its own, raw (no CR added): its bytes."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    child = subprocess.Popen(args, stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    out = b''
    while True:
        try:
            piece = os.read(master, 65536)
        except OSError:
            break  # the child closed its end
        if not piece:
            break
        out += piece
    os.close(master)
    child.wait(timeout=30)
    return out


def main():
    cellstore = os.path.abspath(sys.argv[1])
    with work_folder('cellstore-terminal-') as folder:
        records = make_folder(folder)
        base = [cellstore, '-d', folder]
        for command in (['show'], ['stays'], ['actions'], ['check'], ['export'],
                        ['export', '--encoding', 'cp1251'], ['show', '--format', 'json']):
            out = on_terminal(base + command)
            text = out.decode('utf-8', 'replace')
            for driver in DRIVERS:
                check(driver.encode('utf-8') not in out and (driver[0] != '\x1b' or b'\x1b' not in out),
                      '%s: %r reaches the terminal' % (command, driver))
            check(b'\r' not in out and b'\x07' not in out, '%s: CR or BEL on the terminal' % command)
            if command[0] != 'check':
                check('a?[2Jb' in text and 'evil?txt.exe' in text or 'json' in command,
                      '%s: names not shown with "?": %r' % (command, text))
        # On a terminal the export is UTF-8 without --encoding.
        out = on_terminal(base + ['export'])
        check('Дом'.encode('utf-8') in out, 'export on a terminal: not UTF-8: %r' % out)
        # Into a file every byte stays.
        path = os.path.join(folder, 'out.csv')
        subprocess.run(base + ['export', '--encoding', 'utf8', '-o', path], check=True, timeout=30)
        with open(path, encoding='utf-8', newline='') as f:
            written = f.read()
        check('a\x1b[2Jb' in written and 'evil\u202etxt.exe' in written, 'export -o: %r' % written)
        checked = subprocess.run(base + ['check'], capture_output=True, timeout=30).stdout
        check(b'"a?[2Jb"): the name holds control or direction characters' in checked,
              'check does not name the place: %r' % checked)

        # JSON: the fields of the text, names exact.
        def json_of(*args):
            out = subprocess.run(base + list(args), capture_output=True, timeout=30)
            return json.loads(out.stdout.decode('utf-8'))
        shown = json_of('show', '--format', 'json', '--dates', 'iso')
        check(len(shown) == records, 'show json: %d rows' % len(shown))
        check(shown[0] == {'index': 0, 'date': '2024-05-06 08:00', 'weekend': False, 'cell': 1,
                           'area': 7, 'place': 'Дом'}, 'show json: %r' % shown[0])
        check([r['place'] for r in shown[:len(NAMES)]] == NAMES, 'show json names: %r' % shown)
        check(shown[-1]['weekend'] is True and shown[-1]['date'] == '2024-05-11 10:00',
              'show json weekend: %r' % shown[-1])
        plain = json_of('show', '--format', 'json', '--from', '7')
        check(plain == [{'index': 7, 'date': '11.05 10:00', 'weekend': True, 'cell': 1, 'area': 7,
                         'place': 'Дом'}], 'show json, device dates: %r' % plain)
        stays = json_of('stays', '--format', 'json', '--year', '2024')
        check(len(stays['stays']) == records and stays['stays'][0]['minutes'] == 60 and
              stays['stays'][0]['from'] == '2024-05-06 08:00' and stays['stays'][-1]['to'] is None,
              'stays json: %r' % stays['stays'][:2])
        check([d['day'] for d in stays['days']] == ['2024-05-06', '2024-05-11'] and
              stays['days'][1]['weekend'] is True, 'stays json days: %r' % stays['days'])
        check(stays['places'][0]['place'] in NAMES, 'stays json places: %r' % stays['places'])
        actions = json_of('actions', '--format', 'json')
        check(actions[0] == {'index': 0, 'date': '06.05 08:00', 'weekend': False, 'action': 'in',
                             'place': 'Дом', 'shortcut': 'in_Дом.lnk'}, 'actions json: %r' % actions)
        check([a['action'] for a in actions[1:3]] == ['out', 'in'] and
              actions[2]['place'] == NAMES[1], 'actions json order: %r' % actions[:3])
        checks = json_of('check', '--format', 'json')
        check(len(checks['problems']) == len(NAMES) - 1 and
              all(p['file'].endswith('places.dat') for p in checks['problems']),
              'check json problems: %r' % checks['problems'])
        check([f['state'] for f in checks['files']] == ['sound', 'damaged'] and
              checks['files'][0]['records'] == records, 'check json files: %r' % checks['files'])
    return failures_told()


if __name__ == '__main__':
    sys.exit(main())
