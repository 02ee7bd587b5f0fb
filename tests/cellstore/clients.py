#!/usr/bin/python3
"""The CSV files as the programs people open them with read them: LibreOffice (headless),
Gnumeric's ssconvert, Python's csv module, pandas and sqlite3's .import, over skarn's
file (cellstore's default export gives its bytes) and the --spreadsheet one.

Usage: clients.py CELLSTORE"""
import csv
import datetime
import gzip
import os
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

import pandas

from scripttest import check, failures_told, work_folder

NAMES = ['Работа, офис 5', 'Кафе "Ромашка"', '"Дача" у озера', '=1+1', '007', ' Ёлки ']
LAC = 7
START = datetime.datetime(2024, 5, 6, 6, 45)  # a Monday


def record(when, cell):
    weekend = 1 if when.weekday() >= 5 else 0
    code = ((((when.month - 1) + 12 * weekend) * 31 + when.day - 1) * 24 + when.hour) * 60
    return struct.pack('<II', code + when.minute, cell | LAC << 16)


def place(name, cell):
    units = name.encode('utf-16-le').ljust(64, b'\0')
    return (units + struct.pack('<I', cell)).ljust(128, b'\0')


def make_folder(folder):
    """48 records over a week, each named place and a cell of no place in turn."""
    rows = []
    history = b''
    for i in range(48):
        when = START + datetime.timedelta(minutes=211 * i)
        cell = i % (len(NAMES) + 1) + 1  # the last of them belongs to no place
        name = NAMES[cell - 1] if cell <= len(NAMES) else ''
        history += record(when, cell)
        rows.append((when, cell, name))
    with open(os.path.join(folder, 'cells.dat'), 'wb') as f:
        f.write(history)
    with open(os.path.join(folder, 'places.dat'), 'wb') as f:
        f.write(struct.pack('<i', len(NAMES)))
        for i, name in enumerate(NAMES):
            f.write(place(name, (i + 1) | LAC << 16))
    last = rows[-1][0] + datetime.timedelta(hours=1)
    stamp = time.mktime(last.timetuple())
    os.utime(os.path.join(folder, 'cells.dat'), (stamp, stamp))
    return rows


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=kw.pop('timeout', 60), check=True,
                          **kw)


# ---- the readers: each gives the rows as lists of cell texts (and what it typed)

def python_csv(path, encoding):
    with open(path, newline='', encoding=encoding) as f:
        return list(csv.reader(f))


def pandas_rows(path, encoding, header):
    frame = pandas.read_csv(path, encoding=encoding, header=0 if header else None, dtype=str,
                            keep_default_na=False)
    return frame.values.tolist()


def sqlite_rows(path, header, folder):
    db = os.path.join(folder, 'import.db')
    if os.path.exists(db):
        os.remove(db)
    commands = [] if header else ['create table t(date, area, cell, place)']
    commands += ['.import --csv %s t' % path, '.mode quote', 'select * from t']
    out = run(['sqlite3', db] + commands).stdout
    # .mode quote: 'text' per field, X'hex' for blobs; read back with Python's csv.
    rows = []
    for line in out.decode('utf-8', 'surrogateescape').splitlines():
        fields = next(csv.reader([line], quotechar="'", skipinitialspace=False))
        rows.append(fields)
    return rows


ODF = {'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
       'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
       'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0'}


def odf_text(paragraph):
    text = paragraph.text or ''
    for child in paragraph:
        if child.tag == '{%s}s' % ODF['text']:
            text += ' ' * int(child.get('{%s}c' % ODF['text'], '1'))
        else:
            text += ''.join(child.itertext())
        text += child.tail or ''
    return text


def libreoffice_rows(path, options, folder):
    """Cells as (type, text, date value, formula), through one headless conversion."""
    profile = 'file://' + os.path.join(folder, 'lo-profile')
    out = os.path.join(folder, 'lo')
    run(['soffice', '--headless', '-env:UserInstallation=' + profile,
         '--infilter=Text - txt - csv (StarCalc):' + options, '--convert-to', 'fods', '--outdir',
         out, path], timeout=120, env=dict(os.environ, HOME=folder))
    fods = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + '.fods')
    rows = []
    for row in ET.parse(fods).findall('.//table:table-row', ODF):
        cells = []
        for cell in row.findall('table:table-cell', ODF):
            repeat = int(cell.get('{%s}number-columns-repeated' % ODF['table'], '1'))
            cells += [(cell.get('{%s}value-type' % ODF['office']),
                       '\n'.join(odf_text(p) for p in cell.findall('text:p', ODF)),
                       cell.get('{%s}date-value' % ODF['office']),
                       cell.get('{%s}formula' % ODF['table']))] * min(repeat, 8)
        if any(c[1] for c in cells):
            rows.append(cells[:4])
    return rows


def gnumeric_rows(path, encoding, folder):
    """Cells as (value type, text, value format, expression) by row and column."""
    out = os.path.join(folder, 'g-' + os.path.basename(path) + '.gnumeric')
    args = ['ssconvert', '-I', 'Gnumeric_stf:stf_csvtab']
    if encoding:
        args += ['-E', encoding]
    run(args + [path, out], env=dict(os.environ, HOME=folder))
    ns = {'gnm': 'http://www.gnumeric.org/v10.dtd'}
    cells = {}
    with gzip.open(out) as f:
        for cell in ET.parse(f).findall('.//gnm:Cell', ns):
            cells[(int(cell.get('Row')), int(cell.get('Col')))] = (
                cell.get('ValueType'), cell.text or '', cell.get('ValueFormat'),
                # A formula has an expression and no value type of its own.
                cell.get('ExprID') is not None or cell.get('ValueType') is None)
    rows = []
    for r in range(max(k[0] for k in cells) + 1):
        rows.append([cells.get((r, c), (None, '', None, False)) for c in range(4)])
    return rows


# ---- what each file must give

def device_date(when):
    return when.strftime('%d.%m %H:%M')


def check_skarn(path, rows, folder):
    expected = [[device_date(w), str(LAC), str(c), n] for w, c, n in rows]
    check(python_csv(path, 'cp1251') == expected, 'csv module, skarn')
    check(pandas_rows(path, 'cp1251', False) == expected, 'pandas, skarn')
    # sqlite keeps the file's bytes: the names come back in Windows-1251.
    got = sqlite_rows(path, False, folder)
    decoded = [[f.encode('utf-8', 'surrogateescape').decode('cp1251') for f in r] for r in got]
    check(decoded == expected, 'sqlite3 .import, skarn: %d rows' % len(got))

    # LibreOffice: Windows-1251 is its character set 34; column 4 as text, no formulas.
    office = libreoffice_rows(path, '44,34,34,1,4/2,1033,false,false,false,false,false,-1,false',
                              folder)
    check(len(office) == len(rows), 'LibreOffice, skarn: %d rows' % len(office))
    for cells, want in zip(office, expected):
        check([c[1] for c in cells] == want, 'LibreOffice, skarn: %r' % (cells,))
        check(all(c[3] is None for c in cells), 'LibreOffice, skarn: a formula in %r' % (cells,))

    # Gnumeric's converter types every unquoted field as it reads it, without a dialog:
    # in skarn's file "=1+1" becomes a formula and "007" the number 7 there. The names
    # that broke the rows before read whole.
    sheet = gnumeric_rows(path, 'CP1251', folder)
    check(len(sheet) == len(rows), 'Gnumeric, skarn: %d rows' % len(sheet))
    for cells, want in zip(sheet, expected):
        if want[3] not in ('=1+1', '007'):
            check(cells[3][1] == want[3], 'Gnumeric, skarn: %r for %r' % (cells[3], want[3]))


def check_spreadsheet(path, rows, folder):
    def guarded(name):
        return "'" + name if name[:1] in ('=', '+', '-', '@', '\t', '\r') else name
    header = ['date', 'area', 'cell', 'place']
    expected = [[w.strftime('%Y-%m-%d %H:%M'), str(LAC), str(c), guarded(n)] for w, c, n in rows]
    check(python_csv(path, 'utf-8-sig') == [header] + expected, 'csv module, spreadsheet')
    check(pandas_rows(path, 'utf-8-sig', True) == expected, 'pandas, spreadsheet')
    got = sqlite_rows(path, True, folder)
    check(got == expected, 'sqlite3 .import, spreadsheet: %r' % got[:2])

    # LibreOffice: UTF-8 (76), special numbers detected: the dates are dates, with the year.
    office = libreoffice_rows(path, '44,34,76,1,4/2,1033,false,true,false,false,false,-1,false',
                              folder)
    check(len(office) == len(rows) + 1, 'LibreOffice, spreadsheet: %d rows' % len(office))
    check([c[1] for c in office[0]] == header, 'LibreOffice, spreadsheet header')
    for cells, (when, cell, name) in zip(office[1:], rows):
        check(cells[0][0] == 'date' and cells[0][2] == when.strftime('%Y-%m-%dT%H:%M:%S'),
              'LibreOffice, spreadsheet date: %r' % (cells[0],))
        # The apostrophe of a guarded name is the cell's text there: no formula is made.
        check(cells[3][1] == guarded(name) and cells[3][3] is None,
              'LibreOffice, spreadsheet name: %r for %r' % (cells[3], name))

    sheet = gnumeric_rows(path, None, folder)
    check(len(sheet) == len(rows) + 1, 'Gnumeric, spreadsheet: %d rows' % len(sheet))
    epoch = datetime.datetime(1899, 12, 30)
    for cells, (when, cell, name) in zip(sheet[1:], rows):
        serial = (when - epoch).total_seconds() / 86400
        value = float(cells[0][1]) if cells[0][0] == '40' else None
        check(value is not None and abs(value - serial) < 1e-6 and 'yyyy' in (cells[0][2] or ''),
              'Gnumeric, spreadsheet date: %r for %s' % (cells[0], when))
        # Gnumeric takes the apostrophe as the mark of text, as when typed: "=1+1" as text.
        # It reads "007" as a number whatever the file does; only its import dialog can
        # make the column text.
        if name != '007':
            check(cells[3][1] == name and not cells[3][3],
                  'Gnumeric, spreadsheet name: %r for %r' % (cells[3], name))


def main():
    cellstore = os.path.abspath(sys.argv[1])
    with work_folder('cellstore-clients-') as folder:
        rows = make_folder(folder)
        skarn = os.path.join(folder, 'skarn.csv')
        sheet = os.path.join(folder, 'sheet.csv')
        run([cellstore, '-d', folder, 'export', '-o', skarn])
        told = run([cellstore, '-d', folder, 'export', '--spreadsheet', '-o', sheet]).stderr
        check(b'year 2024 taken' in told, 'the year found: %r' % told)
        check_skarn(skarn, rows, folder)
        check_spreadsheet(sheet, rows, folder)
    return failures_told()


if __name__ == '__main__':
    sys.exit(main())
