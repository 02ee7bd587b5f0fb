#!/usr/bin/python3
"""cellstore's report and calendar in the programs people open them with: the page
rendered by headless Chromium, the calendar read by the icalendar parser.

Usage: timeuse_test.py CELLSTORE"""
import datetime
import json
import random
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image
import icalendar

CELLSTORE = None


def record(month, day, hour, minute, cell, lac=1, weekend=False):
    code = ((((month - 1) + 12 * weekend) * 31 + (day - 1)) * 24 + hour) * 60 + minute
    return struct.pack("<II", code, cell | (lac << 16))


def place(name, cells):
    data = name.encode("utf-16-le").ljust(64, b"\0")
    return data + b"".join(struct.pack("<I", c | (1 << 16)) for c in cells).ljust(64, b"\0")


def places(*records):
    return struct.pack("<i", len(records)) + b"".join(records)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cellstore-timeuse-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def cellstore(self, *args):
        run = subprocess.run([CELLSTORE, "-d", self.dir, *args], capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        return run.stdout


def chromium(*args):
    """Headless Chromium with a profile of its own; it must be there."""
    program = shutil.which("chromium")
    if not program:
        raise AssertionError("chromium is not installed (scripts/deps installs it)")
    profile = tempfile.mkdtemp(prefix="cellstore-chromium-")
    try:
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        return subprocess.run([program, *flags, *args], capture_output=True, timeout=120)
    finally:
        shutil.rmtree(profile, True)


class Report(Folder):
    # Monday 6 May 2024: home until 07:30, the way, work 08:00-17:00 (both of its names,
    # one cell after the other), the way, home from 18:00 into Tuesday.
    def test_a_day_in_the_browser(self):
        self.write("cells.dat", record(5, 5, 20, 0, 1, weekend=True) + record(5, 6, 7, 30, 9) +
                   record(5, 6, 8, 0, 2) + record(5, 6, 12, 0, 3) + record(5, 6, 17, 0, 9) +
                   record(5, 6, 18, 0, 1) + record(5, 7, 7, 0, 9))
        self.write("places.dat", places(place("Дом", [1]), place("Работа", [2]),
                                        place("РАБОТА", [3])))
        page = os.path.join(self.dir, "day.html")
        self.cellstore("report", "--year", "2024", "-o", page)
        url = "file://" + page

        dom = chromium("--dump-dom", url)
        self.assertEqual(dom.returncode, 0, dom.stderr.decode())
        text = dom.stdout.decode()
        day = re.search(r'id="d2024-05-06".*?</div>', text).group(0)
        hours = dict(re.findall(r'<span class="pl">([^<]*)</span> <b>([0-9:]+)</b>', day))
        self.assertEqual(hours, {"Работа": "9:00", "Дом": "13:30", "(no place)": "1:30"})
        colours = dict((name, colour) for colour, name in re.findall(
            r'<li><i class="sw" style="background:(#[0-9a-f]{6})"></i>([^<]*)</li>', text))
        self.assertEqual(set(colours), {"Дом", "Работа", "(no place)",
                                        "short stays side by side (under 10 minutes each)"})

        shot = os.path.join(self.dir, "day.png")
        run = chromium("--screenshot=" + shot, "--window-size=1200,700",
                       "--hide-scrollbars", url)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        image = Image.open(shot).convert("RGB")

        def rgb(colour):
            return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))

        work, home, way = rgb(colours["Работа"]), rgb(colours["Дом"]), rgb(colours["(no place)"])
        # Monday's band: the rows where work's colour runs long (not a swatch), one in the
        # middle of them.
        rows = [y for y in range(image.height)
                if sum(image.getpixel((x, y)) == work for x in range(image.width)) > 100]
        self.assertTrue(rows, "no bar in work's colour")
        y = rows[len(rows) // 2]
        line = [image.getpixel((x, y)) for x in range(image.width)]

        def runs(colour):
            """The runs of COLOUR on the line, leaving out the 10-pixel swatches."""
            found, start = [], None
            for x, pixel in enumerate(line + [None]):
                if pixel == colour and start is None:
                    start = x
                elif pixel != colour and start is not None:
                    if x - start > 12:
                        found.append((start, x))
                    start = None
            return found

        # Home from midnight and up to midnight gives the band's ends.
        home_runs = runs(home)
        self.assertEqual(len(home_runs), 2, home_runs)
        midnight, next_midnight = home_runs[0][0], home_runs[1][1]
        per_hour = (next_midnight - midnight) / 24
        self.assertGreater(per_hour, 20)
        # One bar for work, its two names being one place: 08:00 to 17:00.
        work_runs = runs(work)
        self.assertEqual(len(work_runs), 1, work_runs)
        self.assertAlmostEqual(work_runs[0][0], midnight + 8 * per_hour, delta=2)
        self.assertAlmostEqual(work_runs[0][1], midnight + 17 * per_hour, delta=2)
        self.assertAlmostEqual(home_runs[0][1], midnight + 7.5 * per_hour, delta=2)
        self.assertAlmostEqual(home_runs[1][0], midnight + 18 * per_hour, delta=2)
        way_runs = runs(way)
        self.assertEqual([(round((a - midnight) / per_hour * 2) / 2,
                           round((b - midnight) / per_hour * 2) / 2) for a, b in way_runs],
                         [(7.5, 8.0), (17.0, 18.0)])

        # Nothing is fetched: no script, no link to anything outside the page.
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertNotIn("<script", html)
        self.assertIsNone(re.search(r'(src|href)=|url\(|@import', html))

    def test_a_place_keeps_its_colour_in_every_report(self):
        """A place's colour comes from its name (letter case aside), not from where it
        stands in places.dat or what else is there."""
        def colours(*names):
            self.write("places.dat", places(*(place(n, [i + 1]) for i, n in enumerate(names))))
            self.write("cells.dat", b"".join(record(5, 6, 8 + i, 0, i + 1)
                                             for i in range(len(names))))
            page = self.cellstore("report", "--year", "2024").decode()
            return dict((name, colour) for colour, name in re.findall(
                r'<li><i class="sw" style="background:(#[0-9a-f]{6})"></i>([^<]*)</li>', page))

        first = colours("Дом", "Работа", "Дача")
        second = colours("Спортзал", "работа", "Кафе", "ДОМ", "Магазин")
        self.assertEqual(first["Работа"], second["работа"])
        self.assertEqual(first["Дом"], second["ДОМ"])
        self.assertNotIn("#a0a0a0", [first[n] for n in ("Дом", "Работа", "Дача")])


class Hours(Folder):
    def test_json_rows(self):
        self.write("cells.dat", record(5, 6, 8, 0, 2) + record(5, 6, 12, 0, 9) +
                   record(5, 6, 12, 30, 1) + record(5, 7, 7, 0, 9))
        self.write("places.dat", places(place('Дом "у озера"', [1]), place("Работа", [2])))
        rows = json.loads(self.cellstore("hours", "--year", "2024", "--format", "json"))
        self.assertEqual(rows[:3], [
            {"period": "2024-05-06", "place": "Работа", "first": "2024-05-06 08:00",
             "last": "2024-05-06 12:00", "minutes": 240, "hours": "4:00"},
            {"period": "2024-05-06", "place": None, "first": "2024-05-06 12:00",
             "last": "2024-05-06 12:30", "minutes": 30, "hours": "0:30"},
            {"period": "2024-05-06", "place": 'Дом "у озера"', "first": "2024-05-06 12:30",
             "last": "2024-05-07 00:00", "minutes": 690, "hours": "11:30"}])
        self.assertEqual([r["period"] for r in rows], ["2024-05-06"] * 3 + ["2024-05-07"] +
                         ["total"] * 3)


class Calendar(Folder):
    NAMES = ["Работа, офис 5", 'Кафе; "Ромашка"\\', "Дача у самого дальнего озера Ё"]

    def test_every_stay_in_a_real_parser(self):
        # Three named places in turn with ways between, across midnight and a month.
        stays = [
            (record(4, 30, 21, 15, 1), 0, datetime.datetime(2024, 4, 30, 21, 15)),
            (record(5, 1, 8, 5, 9), None, datetime.datetime(2024, 5, 1, 8, 5)),
            (record(5, 1, 8, 40, 2), 1, datetime.datetime(2024, 5, 1, 8, 40)),
            (record(5, 1, 13, 0, 3), 2, datetime.datetime(2024, 5, 1, 13, 0)),
            (record(5, 1, 19, 59, 1), 0, datetime.datetime(2024, 5, 1, 19, 59)),
        ]
        self.write("cells.dat", b"".join(s[0] for s in stays))
        self.write("places.dat", places(*(place(n, [c]) for n, c in zip(self.NAMES, (1, 2, 3)))))
        first = self.cellstore("calendar", "--year", "2024")
        self.assertTrue(all(len(line) <= 75 for line in first.split(b"\r\n")))
        self.assertTrue(first.endswith(b"END:VCALENDAR\r\n"))

        calendar = icalendar.Calendar.from_ical(first)
        events = [(str(e["SUMMARY"]), e.decoded("DTSTART"), e.decoded("DTEND"), str(e["UID"]))
                  for e in calendar.walk("VEVENT")]
        expected = [(self.NAMES[stays[i][1]], stays[i][2], stays[i + 1][2])
                    for i in range(len(stays) - 1) if stays[i][1] is not None]
        self.assertEqual([e[:3] for e in events], expected)
        for event in calendar.walk("VEVENT"):
            self.assertIsNone(event.decoded("DTSTART").tzinfo)  # floating local time
        uids = [e[3] for e in events]
        self.assertEqual(len(set(uids)), len(uids))
        self.assertEqual(self.cellstore("calendar", "--year", "2024"), first)

        # One place; the stay under way at the end has no event.
        office = icalendar.Calendar.from_ical(
            self.cellstore("calendar", "--year", "2024", "--place", "работа, ОФИС 5"))
        self.assertEqual([str(e["UID"]) for e in office.walk("VEVENT")], [uids[0]])

    def lines_of(self, calendar):
        """The calendar's lines, each checked: CR LF at its end and nowhere else, at most 75
        octets, whole UTF-8 characters."""
        self.assertTrue(calendar.endswith(b"\r\n"))
        lines = calendar[:-2].split(b"\r\n")
        for line in lines:
            self.assertNotIn(b"\r", line)
            self.assertNotIn(b"\n", line)
            self.assertLessEqual(len(line), 75, line)
            line.decode("utf-8")  # a fold that split a character fails here
            self.assertNotEqual(line, b" ")  # a fold leaves something on its line
        return lines

    def summaries_of(self, names):
        """The SUMMARY lines (folded) and the names read back, a stay in each place: by the
        format's own rules, and by icalendar (which takes a backslash before an escaped
        ';' or an 'n' for part of that escape: names with one are left out there)."""
        self.write("places.dat", places(*(place(n, [i + 1]) for i, n in enumerate(names))))
        self.write("cells.dat", b"".join(record(5, 1 + i // 96, i % 96 // 4, i % 4 * 15, i + 1)
                                         for i in range(len(names))) + record(8, 1, 0, 0, 9999))
        calendar = self.cellstore("calendar", "--year", "2024")
        lines = self.lines_of(calendar)
        summaries, current = [], None
        for line in lines:
            if line.startswith(b"SUMMARY:"):
                current = [line]
                summaries.append(current)
            elif line.startswith(b" ") and current is not None:
                current.append(line)
            else:
                current = None
        unescape = {"\\\\": "\\", "\\;": ";", "\\,": ",", "\\n": "\n", "\\N": "\n"}
        read = [re.sub(r"\\[\\;,nN]", lambda m: unescape[m.group(0)],
                       b"".join(s[:1] + [part[1:] for part in s[1:]]).decode()[len("SUMMARY:"):])
                for s in summaries]
        self.assertEqual(read, names)
        parsed = [str(e["SUMMARY"]) for e in icalendar.Calendar.from_ical(calendar).walk("VEVENT")]
        self.assertEqual([p for p, n in zip(parsed, names) if "\\" not in n],
                         [n for n in names if "\\" not in n])
        return summaries

    def test_folds_around_the_line_limit(self):
        # "SUMMARY:" and the escaped name come to 72-76 octets and beyond, with and without
        # a space, ';' or ':' to fold after, in letters of 1 to 4 octets.
        three, four = "ア", "\U0001F600"
        names = [three * 24 + "x", three * 24 + "xy", three * 23 + "xyz", three * 25,
                 three * 24 + " ", three * 23 + " x", three * 24 + ";", "x" * 31,
                 "Д" * 31, three * 31, four * 15 + "x", four * 15, "x" * 30 + ";",
                 three * 20 + ", " + three * 9, three * 10 + " " + three * 20, "\\" * 31]
        summaries = self.summaries_of(names)
        # The name that libical folded between CR and LF: the whole name on one line now.
        self.assertEqual(summaries[0], [b"SUMMARY:", (" " + names[0]).encode()])
        # One that fits folds nowhere; one that does not, after its space.
        self.assertEqual(summaries[7], [b"SUMMARY:" + names[7].encode()])
        self.assertEqual(summaries[14], [b"SUMMARY:" + (three * 10 + " ").encode(),
                                         (" " + three * 20).encode()])

    def test_any_name_reads_back_whole(self):
        # Letters of every length, most of three or four octets, so that many names fold.
        letters = list("ab ;:,\\\"x") + ["Д", "Ё", "ß"] + ["ア", "€", "\U0001F600"] * 4
        chance = random.Random(2024)
        names = []
        while len(names) < 400:
            units = chance.choice([chance.randint(1, 31), 31, 30, 26, 25, 24])
            name = ""
            while True:
                longer = name + chance.choice(letters)
                if len(longer.encode("utf-16-le")) > 2 * units:
                    break
                name = longer
            if name.strip():
                names.append(name)
        summaries = self.summaries_of(names)
        self.assertGreater(sum(len(s) > 1 for s in summaries), 50)


if __name__ == "__main__":
    CELLSTORE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
