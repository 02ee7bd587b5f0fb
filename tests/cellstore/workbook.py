#!/usr/bin/python3
"""cellstore workbook read by the programs people open it with: openpyxl and pandas,
LibreOffice (headless conversion to flat ODF) and Gnumeric's ssconvert. Every cell
must come with its type: dates as dates, numbers as numbers, names as the very text
(never a number, a formula or with an apostrophe shown).

Usage: workbook.py CELLSTORE"""
import datetime
import gzip
import os
import stat
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

import openpyxl
import pandas

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clients  # noqa: E402  the history and the readers' helpers of the CSV tests
from scripttest import FAILURES, check, failures_told, work_folder  # noqa: E402

NAMES = ['Работа, офис 5', 'Кафе "Ромашка"', '"Дача" у озера', '=1+1', '007', ' Ёлки ', '1.05',
         '+7 (495) 123', '-5']


def expected(rows):
    """Each sheet's rows as the history gives them (no place: None)."""
    records = [[when, clients.LAC, cell, name or None] for when, cell, name in rows]
    stays = []
    for i, (when, _, name) in enumerate(rows):
        end = rows[i + 1][0] if i + 1 < len(rows) else None
        stays.append([when, end, end - when if end else None, name or '(no place)'])
    hours = []
    for when, end, _, name in stays[:-1]:
        # Stays of 211 minutes: one across midnight counts on both days.
        while when < end:
            midnight = datetime.datetime.combine(when.date() + datetime.timedelta(days=1),
                                                 datetime.time())
            to = min(end, midnight)
            hours.append([datetime.datetime.combine(when.date(), datetime.time()), name, when,
                          to, to - when])
            when = to
    places = [[name, clients.LAC, i + 1] for i, name in enumerate(NAMES)]
    return {'Records': records, 'Stays': stays, 'Hours': hours, 'Places': places}


HEADERS = {'Records': ['date', 'area', 'cell', 'place'],
           'Stays': ['from', 'to', 'length', 'place'],
           'Hours': ['day', 'place', 'first', 'last', 'hours'],
           'Places': ['place', 'area', 'cell']}


def check_openpyxl(path, want):
    book = openpyxl.load_workbook(path)
    check(book.sheetnames == list(HEADERS), 'openpyxl: the sheets %r' % book.sheetnames)
    for name, rows in want.items():
        sheet = book[name]
        got = [[c.value for c in row] for row in sheet.iter_rows()]
        check(got[0] == HEADERS[name], 'openpyxl %s: header %r' % (name, got[0]))
        check(all(c.font.b for c in sheet[1]), 'openpyxl %s: the header is bold' % name)
        check(sheet.freeze_panes == 'A2', 'openpyxl %s: frozen at %r' % (name, sheet.freeze_panes))
        last = openpyxl.utils.get_column_letter(len(HEADERS[name]))
        check(sheet.auto_filter.ref == 'A1:%s%d' % (last, len(rows) + 1),
              'openpyxl %s: autofilter %r' % (name, sheet.auto_filter.ref))
        check(got[1:] == rows, 'openpyxl %s: rows\n%r\n%r' % (name, got[1:4], rows[:3]))
        for row in sheet.iter_rows(min_row=2):
            for cell in row:
                if isinstance(cell.value, str):
                    check(cell.data_type == 's', 'openpyxl %s: %r is no text' % (name, cell.value))
                    width = sheet.column_dimensions[cell.column_letter].width
                    check(width >= len(cell.value),
                          'openpyxl %s: %r in a column %s wide' % (name, cell.value, width))
        for row in sheet.iter_rows(min_row=2, max_row=2):
            for cell in row:
                if cell.number_format == 'yyyy-mm-dd hh:mm':
                    check(sheet.column_dimensions[cell.column_letter].width >= 16,
                          'openpyxl %s: the dates column is too narrow' % name)


def check_pandas(path, want):
    frames = pandas.read_excel(path, sheet_name=None, engine='openpyxl')
    records = frames['Records']
    check(str(records['date'].dtype).startswith('datetime64'),
          'pandas: dates typed %s' % records['date'].dtype)
    check(str(records['cell'].dtype).startswith('int'), 'pandas: cells typed %s' % records['cell'].dtype)
    names = [n if isinstance(n, str) else None for n in records['place']]
    check(names == [r[3] for r in want['Records']], 'pandas: the names %r' % names[:8])
    check(list(frames['Places']['place']) == NAMES, 'pandas: the places %r' % list(frames['Places']['place']))
    # A duration under a day comes as a time of day, longer ones as a timedelta.
    lengths = [datetime.timedelta(hours=v.hour, minutes=v.minute) if isinstance(v, datetime.time)
               else v for v in frames['Stays']['length'][:-1]]
    check(lengths == [r[2] for r in want['Stays'][:-1]], 'pandas: lengths %r' % lengths[:3])
    print('pandas: Records %s; "007" read as %r' % (
        ', '.join('%s %s' % (k, v) for k, v in records.dtypes.items()), names[4]))


def check_libreoffice(path, want, folder):
    profile = 'file://' + os.path.join(folder, 'lo-profile')
    out = os.path.join(folder, 'lo')
    clients.run(['soffice', '--headless', '-env:UserInstallation=' + profile, '--convert-to',
                 'fods', '--outdir', out, path], timeout=120, env=dict(os.environ, HOME=folder))
    odf = clients.ODF
    tables = ET.parse(os.path.join(out, 'book.fods')).findall('.//table:table', odf)
    named = {t.get('{%s}name' % odf['table']): t for t in tables}
    check(list(named) == list(HEADERS), 'LibreOffice: the sheets %r' % list(named))
    types = {'Records': ['date', 'float', 'float', 'string'],
             'Stays': ['date', 'date', 'time', 'string'],
             'Hours': ['date', 'string', 'date', 'date', 'time'],
             'Places': ['string', 'float', 'float']}
    for name, rows in want.items():
        if name not in named:
            continue
        got = []
        for row in named[name].findall('table:table-row', odf)[1:len(rows) + 1]:
            cells = []
            for cell in row.findall('table:table-cell', odf):
                repeat = int(cell.get('{%s}number-columns-repeated' % odf['table'], '1'))
                cells += [(cell.get('{%s}value-type' % odf['office']),
                           '\n'.join(clients.odf_text(p) for p in cell.findall('text:p', odf)),
                           cell.get('{%s}formula' % odf['table']))] * min(repeat, 8)
            got.append(cells[:len(types[name])])
        for i, (cells, row) in enumerate(zip(got, rows)):
            for c, (kind, text, formula) in enumerate(cells):
                if row[c] is None:
                    check(kind is None, 'LibreOffice %s %d: an empty cell is %s' % (name, i, kind))
                    continue
                check(kind == types[name][c] and formula is None,
                      'LibreOffice %s row %d col %d: %s %r %s' % (name, i, c, kind, text, formula))
                if isinstance(row[c], str):
                    check(text == row[c], 'LibreOffice %s: %r shown as %r' % (name, row[c], text))
        check(len(got) == len(rows), 'LibreOffice %s: %d rows' % (name, len(got)))
        if name == 'Records':
            print('LibreOffice: Records row 4 %r' % (got[3],))


def check_gnumeric(path, want, folder):
    out = os.path.join(folder, 'book.gnumeric')
    clients.run(['ssconvert', path, out], env=dict(os.environ, HOME=folder))
    ns = {'gnm': 'http://www.gnumeric.org/v10.dtd'}
    with gzip.open(out) as f:
        sheets = ET.parse(f).findall('.//gnm:Sheet', ns)
    for sheet in sheets:
        name = sheet.find('gnm:Name', ns).text
        rows = want.get(name)
        check(rows is not None, 'Gnumeric: a sheet %r' % name)
        if rows is None:
            continue
        cells = {(int(c.get('Row')), int(c.get('Col'))): c for c in sheet.findall('.//gnm:Cell', ns)}
        for r, row in enumerate(rows, 1):
            for c, value in enumerate(row):
                cell = cells.get((r, c))
                if value is None:
                    check(cell is None, 'Gnumeric %s %d,%d: not empty' % (name, r, c))
                    continue
                if cell is None:
                    check(False, 'Gnumeric %s %d,%d: empty' % (name, r, c))
                    continue
                kind = cell.get('ValueType')
                if isinstance(value, str):
                    # 60: a string, never a number (40) or a formula (no type, ExprID).
                    check(kind == '60' and cell.text == value,
                          'Gnumeric %s: %r read as %s %r' % (name, value, kind, cell.text))
                else:
                    check(kind == '40', 'Gnumeric %s %d,%d: %r read as %s' % (name, r, c, value, kind))
        if name == 'Records':
            print('Gnumeric: Records row 5 %r' % [(cells[(5, c)].get('ValueType'), cells[(5, c)].text)
                                                  for c in range(4)])


def check_file_rules(cellstore, folder):
    book = os.path.join(folder, 'book.xlsx')
    cells = open(os.path.join(folder, 'cells.dat'), 'rb').read()
    for args, status, told in [
            ([], 2, b'-o FILE.xlsx'),
            (['-o', os.path.join(folder, 'cells.dat')], 2, b'never writes the device'),
            (['-o', os.path.join(folder, '.', 'places.dat')], 2, b'never writes the device'),
            (['-o', os.path.join(folder, 'no', 'such', 'book.xlsx')], 5, b'cannot be made')]:
        done = subprocess.run([cellstore, '-d', folder, 'workbook'] + args, capture_output=True,
                              timeout=60)
        check(done.returncode == status and told in done.stderr,
              'workbook %r: %d %r' % (args, done.returncode, done.stderr))
    check(open(os.path.join(folder, 'cells.dat'), 'rb').read() == cells, 'cells.dat unchanged')
    # Replaced by a whole workbook; nothing left beside it.
    with open(book, 'wb') as f:
        f.write(b'old')
    os.chmod(book, 0o644)
    clients.run([cellstore, '-d', folder, 'workbook', '-o', book])
    check(open(book, 'rb').read(2) == b'PK', 'the old file replaced by the workbook')
    left = [n for n in os.listdir(folder) if '.part' in n]
    check(not left, 'left beside it: %r' % left)
    check(os.stat(book).st_mode & 0o777 == 0o666 & ~current_umask(), 'its mode as a new file has')
    # Through a link, the file at its end; a pipe or a device is never renamed over.
    link, pipe = os.path.join(folder, 'link.xlsx'), os.path.join(folder, 'pipe.xlsx')
    os.symlink('book.xlsx', link)
    os.mkfifo(pipe)
    os.remove(book)
    clients.run([cellstore, '-d', folder, 'workbook', '-o', link])
    check(os.path.islink(link) and open(book, 'rb').read(2) == b'PK', 'the link stays a link')
    done = subprocess.run([cellstore, '-d', folder, 'workbook', '-o', pipe], capture_output=True,
                          timeout=60)
    check(done.returncode == 5 and b'is no plain file' in done.stderr,
          'workbook into a pipe: %d %r' % (done.returncode, done.stderr))
    check(stat.S_ISFIFO(os.lstat(pipe).st_mode), 'the pipe stays a pipe')


def check_noncharacters(cellstore, folder):
    """A damaged places.dat's U+FFFE and U+FFFF, which XML cannot hold, as U+FFFD: the
    workbook still opens, with every other letter of the name."""
    damaged = os.path.join(folder, 'damaged')
    os.mkdir(damaged)
    names = ['a\ufffeb', 'c\uffffd']
    with open(os.path.join(damaged, 'cells.dat'), 'wb') as f:
        f.write(clients.record(clients.START, 1) + clients.record(clients.START, 2))
    with open(os.path.join(damaged, 'places.dat'), 'wb') as f:
        f.write(struct.pack('<i', len(names)))
        for i, name in enumerate(names):
            f.write(clients.place(name, (i + 1) | clients.LAC << 16))
    book = os.path.join(damaged, 'book.xlsx')
    clients.run([cellstore, '-d', damaged, 'workbook', '--year', '2024', '-o', book])
    try:
        sheet = openpyxl.load_workbook(book)['Places']
        got = [row[0].value for row in sheet.iter_rows(min_row=2)]
    except Exception as error:  # noqa: BLE001  what the client says of the file
        got = repr(error)
    check(got == ['a\ufffdb', 'c\ufffdd'], 'openpyxl: the damaged names read as %r' % (got,))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main():
    cellstore = os.path.abspath(sys.argv[1])
    with work_folder('cellstore-workbook-') as folder:
        clients.NAMES = NAMES
        rows = clients.make_folder(folder)
        want = expected(rows)
        book = os.path.join(folder, 'book.xlsx')
        told = clients.run([cellstore, '-d', folder, 'workbook', '-o', book]).stderr
        check(b'year 2024 taken' in told, 'the year found: %r' % told)
        check_openpyxl(book, want)
        check_pandas(book, want)
        check_libreoffice(book, want, folder)
        check_gnumeric(book, want, folder)
        check_file_rules(cellstore, folder)
        check_noncharacters(cellstore, folder)
    status = failures_told()
    print('%d failed' % len(FAILURES) if FAILURES else 'the workbook read right by every client')
    return status


if __name__ == '__main__':
    sys.exit(main())
