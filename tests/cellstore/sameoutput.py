#!/usr/bin/python3
"""cellstore's outputs over random histories are byte for byte the ones that the build
before the speed work gave (stored in sameoutput.json.xz): many places, Cyrillic,
quoted and 31-letter names, names equal but for letter case, a damaged folder.

Usage: sameoutput.py CELLSTORE          compare with the stored outputs
       sameoutput.py CELLSTORE --write  store the outputs of CELLSTORE"""
import datetime
import difflib
import json
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
STORED = os.path.join(HERE, "sameoutput.json.xz")


class Random:
    """xorshift64, the same numbers on every Python."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        s = self.state
        s ^= (s << 13) & 0xFFFFFFFFFFFFFFFF
        s ^= s >> 7
        s ^= (s << 17) & 0xFFFFFFFFFFFFFFFF
        self.state = s
        return s >> 11

    def below(self, n):
        return self.next() % n


WORDS = ["Дом", "Работа", "Кафе \"Ромашка\"", "Дача, у озера", "Ёлки", "Gym", "Офис 5",
         "=1+1", "-5", "007", "Школа", "Парк", "Café", "Mall, east", "\"Inn\""]


def name_of(random, i):
    base = WORDS[random.below(len(WORDS))] + " " + str(i)
    if random.below(6) == 0:
        base = (base + " " + "яблоко" * 6)[:31]  # 31 letters, the most a record holds
    return base


def place_bytes(name, cells):
    data = name.encode("utf-16-le")[:62].ljust(64, b"\0")
    return data + b"".join(struct.pack("<I", c) for c in cells).ljust(64, b"\0")


def code_of(moment):
    weekend = 1 if moment.weekday() >= 5 else 0
    return ((((moment.month - 1) + 12 * weekend) * 31 + (moment.day - 1)) * 24
            + moment.hour) * 60 + moment.minute


def make_folder(folder, seed, place_count, records, damaged=False, fit_names=False):
    random = Random(seed)
    names, cells_of = [], []
    for i in range(place_count):
        name = name_of(random, i)
        if fit_names:
            name = "".join(c for c in name if c not in "\\/:*?\"<>|")
        if i > 2 and random.below(8) == 0:
            # a second record of an earlier place, its name in other letter case
            other = names[random.below(len(names))]
            name = other.upper() if random.below(2) else other.lower()
        names.append(name)
        cells_of.append([(1000 + 3 * i + k) | (7 << 16) for k in range(1 + random.below(3))])
    body = b"".join(place_bytes(n, c) for n, c in zip(names, cells_of))
    places = struct.pack("<i", place_count) + body
    if damaged:
        places = struct.pack("<i", place_count + 2) + body + b"\x41\x00" * 20
    with open(os.path.join(folder, "places.dat"), "wb") as f:
        f.write(places)

    moment = datetime.datetime(2023, 2, 26, 21, 0)
    out = bytearray()
    for i in range(records):
        step = random.below(10)
        if step == 0:
            moment += datetime.timedelta(minutes=300 + random.below(3000))  # a night or more
        elif step == 1 and i % 97 == 5:
            moment -= datetime.timedelta(minutes=40)  # the clock set back
        elif step == 2 and i % 389 == 7:
            moment += datetime.timedelta(days=40)  # the phone off for weeks
        else:
            moment += datetime.timedelta(minutes=1 + random.below(90))
        choice = random.below(10)
        if choice < 7:
            p = random.below(place_count)
            cell = cells_of[p][random.below(len(cells_of[p]))]
        elif choice < 9:
            cell = (5000 + random.below(40)) | (8 << 16)  # no place
        else:
            cell = 0 if random.below(4) == 0 else (1 + random.below(3)) | (9 << 16)
        out += struct.pack("<II", code_of(moment), cell)
    if damaged:
        out += b"\x01\x02\x03"
    path = os.path.join(folder, "cells.dat")
    with open(path, "wb") as f:
        f.write(out)
    end = (moment + datetime.timedelta(days=3)).timestamp()
    os.utime(path, (end, end))


FOLDERS = {
    # name: seed, places, records, damaged, names fit for file names
    "few": (11, 12, 700, False, False),
    "many": (23, 400, 1500, False, False),
    "fit": (37, 60, 1200, False, True),
    "damaged": (41, 30, 500, True, False),
}

# Every command with the options that change its output.
COMMANDS = [
    ["show"], ["show", "--from", "5", "--to", "40"], ["show", "--format", "json"],
    ["show", "--dates", "iso"], ["show", "--year", "2023", "--from", "100", "--to", "300"],
    ["show", "--dates", "iso", "--format", "json", "--from", "3", "--to", "90"],
    ["check"], ["check", "--format", "json"],
    ["export"], ["export", "--names-only"], ["export", "--encoding", "utf8"],
    ["export", "--encoding", "utf8-bom"], ["export", "--header"], ["export", "--dates", "iso"],
    ["export", "--dates", "iso", "--names-only", "--header"], ["export", "--spreadsheet"],
    ["export", "--spreadsheet", "--names-only"],
    ["export", "--year", "2022", "--encoding", "utf8"],
    ["export", "--year", "2023", "--names-only", "--encoding", "cp1251"],
    ["export", "-o", "out.csv"], ["export", "--spreadsheet", "-o", "out.csv"],
    ["export", "--names-only", "--encoding", "utf8-bom", "-o", "out.csv"],
    ["stays"], ["stays", "--format", "json"], ["stays", "--dates", "iso"],
    ["stays", "--year", "2023", "--format", "json"],
    ["hours"], ["hours", "--by", "week"], ["hours", "--by", "month"],
    ["hours", "--format", "csv"], ["hours", "--format", "json"],
    ["hours", "--by", "week", "--format", "csv"], ["hours", "--year", "2021"],
    ["hours", "--place", "(no place)"], ["hours", "--by", "month", "--format", "json"],
]
# Commands whose rows name a shortcut: over names that can be file names only.
FIT_COMMANDS = [["actions"], ["actions", "--format", "json"], ["actions", "--dates", "iso"],
                ["actions", "--year", "2022", "--format", "json"]]


def place_option(folder):
    """--place with a name of the table in other letter case."""
    with open(os.path.join(folder, "places.dat"), "rb") as f:
        data = f.read()
    name = data[4 + 128 * 2:4 + 128 * 2 + 64].decode("utf-16-le").split("\0")[0]
    return [["hours", "--place", name.swapcase()], ["hours", "--place", name, "--format", "csv"]]


def outputs(cellstore, root):
    results = {}
    for folder_name, spec in FOLDERS.items():
        folder = os.path.join(root, folder_name)
        os.mkdir(folder)
        make_folder(folder, *spec)
        commands = COMMANDS + place_option(folder) + (FIT_COMMANDS if spec[4] else [])
        for args in commands:
            out_file = os.path.join(folder, "out.csv")
            if os.path.exists(out_file):
                os.remove(out_file)
            run = subprocess.run([cellstore, *args], cwd=folder, capture_output=True,
                                 timeout=120)
            out = run.stdout
            if "-o" in args:
                with open(out_file, "rb") as f:
                    out = b"[out.csv]" + f.read()
            key = folder_name + ": " + " ".join(args)
            # Added since on purpose: a --year that the weekend marks contradict is
            # warned of; everything else on stderr is as it was.
            err = b"".join(line for line in run.stderr.splitlines(True)
                           if b"does not fit the weekend marks" not in line)
            results[key] = {"status": run.returncode, "out": out.decode("latin-1"),
                            "err": err.decode("latin-1")}
    return results


def main():
    cellstore = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="cellstore-same-")
    try:
        now = outputs(cellstore, root)
    finally:
        shutil.rmtree(root, True)
    if sys.argv[2:] == ["--write"]:
        with lzma.open(STORED, "wt", encoding="utf-8") as f:
            json.dump(now, f, sort_keys=True)
        print(f"stored {len(now)} outputs in {STORED}")
        return 0
    with lzma.open(STORED, "rt", encoding="utf-8") as f:
        before = json.load(f)
    failed = 0
    for key in sorted(before):
        if key not in now:
            print(f"FAIL {key}: not run")
            failed += 1
            continue
        for part in ("status", "out", "err"):
            if before[key][part] != now[key][part]:
                failed += 1
                print(f"FAIL {key}: {part} differs")
                if part != "status":
                    diff = difflib.unified_diff(
                        before[key][part].encode("latin-1").decode("utf-8", "replace")
                        .splitlines(), now[key][part].encode("latin-1")
                        .decode("utf-8", "replace").splitlines(), "before", "now", lineterm="",
                        n=1)
                    print("\n".join(list(diff)[:20]))
    print(f"{len(before) - failed} of {len(before)} outputs as before")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
