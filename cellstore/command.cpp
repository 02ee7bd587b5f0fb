// The command line: one table of commands and one of options, from which getopt_long's
// options, the usage, the help texts and the dispatch all come (the man page too).
#include <errno.h>
#include <getopt.h>
#include <locale.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <uchar.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cellstore.h"
#include "timeuse.h"

#ifndef CELLSTORE_VERSION
// Stands in only when the build defines no version of its own. --version prints it after the
// program's name.
#define CELLSTORE_VERSION "1.0"
#endif

// A const array at namespace scope is local to its file unless an earlier declaration says extern.
// To be used from another file, this text, like the two tables below, needs that declaration in a
// header included here, with the same type.
const char ProgramSummary[] = "the device's cells.dat and places.dat on a PC";

// PrintMainHelp passes this as the value of a "%s" and adds a line feed of its own, so the final
// "\n" here is what leaves a blank line before "Commands:".
const char ProgramDescription[] =
    "Reads cells.dat and places.dat, copied off the device into DIR (by default the\n"
    "current folder), as the device reads them. It never writes to them, and it\n"
    "needs the same memory for any length of history. Options may stand anywhere on\n"
    "the line, before or after the command; \"--\" ends them. places.dat is what the\n"
    "device makes at the first naming: without it every command goes on, no cell has\n"
    "a place name, and standard error says so.\n"
    "\n"
    "The records keep no year, only whether the day was a Saturday or Sunday. With\n"
    "--dates iso a year is put to them: the one given with --year, or with --year\n"
    "auto (the default) the latest year from 2000 on in which every such mark falls\n"
    "on a Saturday or Sunday and the last record is not later than the time\n"
    "cells.dat was last written; a record more than half a year earlier than the one\n"
    "before it lies in the next year. Standard error says which year was taken and\n"
    "how many fit.\n"
    "\n"
    "Names of places are printed in UTF-8; in what goes to a terminal, characters\n"
    "that would drive it (control characters such as ESC, CR or U+009B, and the\n"
    "bidirectional overrides such as U+202E) are shown as \"?\". Files written with -o\n"
    "keep every byte.\n";

// PrintMainHelp cuts this into lines and puts two blanks before each. The three blanks that begin
// the continuation line keep its words under the first line's words after that shift. The figures
// are plain text, so a changed status code has to be changed here by hand.
const char ExitStatusText[] =
    "0  done; for check: both files are sound\n"
    "1  a file is damaged (told on standard error; check lists every problem),\n"
    "   or no year fits the history (--year auto)\n"
    "2  the command line is wrong (also: -o naming one of the device's files)\n"
    "3  a file or DIR is not there\n"
    "4  a file is there but cannot be read\n"
    "5  the output could not be written\n"
    "When several apply, the largest. Errors and warnings go to standard error.\n";

const char ExamplesText[] =
    "cellstore -d ~/phone show --from 100 --to 120\n"
    "cellstore -d ~/phone check || echo \"damaged: see above\"\n"
    "cellstore -d ~/phone export --spreadsheet -o history.csv\n"
    "cellstore -d ~/phone export --dates iso --year 2024 --encoding utf8 -o - | less\n"
    "cellstore --dir=phone show --format json | python3 -m json.tool\n"
    "cd ~/phone && cellstore stays\n"
    "cellstore -d ~/phone hours --by week --place Работа\n"
    "cellstore -d ~/phone report -o days.html && xdg-open days.html\n"
    "cellstore -d ~/phone calendar -o stays.ics\n";

// The "%04u %04u" in this text is meant to be read literally. That holds because PrintCommandHelp
// hands every help text to fprintf as a value for "%s". Used as the format itself, it would make
// fprintf look for two numbers that nobody passed.
static const char ShowHelp[] =
    "The history as the monitor lists it, oldest first, one row per record:\n"
    "    12  16.03 09:12*  0807 Home\n"
    "the record's index in cells.dat (from 0), its date and time (\"*\" marks a\n"
    "Saturday or Sunday; the device keeps no year and no weekday), then \"%04u %04u\"\n"
    "of the cell identity and area code, or the place's name: after the cell\n"
    "identity when it has at most 11 characters, alone when longer, as on the\n"
    "screen. With --format json, one object per record: index, date, weekend, cell,\n"
    "area, place (null for none). A --from past the last record prints no row, and\n"
    "standard error says how many records there are.\n";

static const char CheckHelp[] =
    "Reads both files whole and prints every problem, one line each, with the file\n"
    "and the byte offset or record index, then a line per file (\"sound\" or\n"
    "\"damaged\"): a part of a record at the end of cells.dat, time codes and dates\n"
    "the device never writes (neighbouring ones as one range), a count of places\n"
    "that the size of places.dat does not hold (records cut short or missing), bytes\n"
    "after the last place, a negative count, a name without terminator, a place\n"
    "without name or cells, a name holding characters that would drive a terminal, a\n"
    "cell in two places and which one the device takes. A missing places.dat is what\n"
    "the device has before the first naming, and no problem. Exit status 0 only when\n"
    "both files are sound. With --format json: the problems (file, text) and the\n"
    "files (file, state, and the count of records or places).\n";

static const char ExportHelp[] =
    "The history as CSV, to standard output or FILE. By default the bytes that skarn\n"
    "writes from the same files: one line per record, \"dd.mm hh:mm,area,cell,name\",\n"
    "names in Windows-1251, a name holding a comma, a double quote or a line break\n"
    "between double quotes with its quotes doubled (RFC 4180), lines ending in a\n"
    "line feed. On a terminal, without --encoding, names come out in UTF-8. Without\n"
    "places.dat it still runs, every name empty, with a warning.\n";

static const char StaysHelp[] =
    "Where the time went. A stay is a run of records in one place (records whose\n"
    "names differ only in letter case are one place), or in cells of no place,\n"
    "shown as \"(no place)\": the way between places. Three parts:\n"
    "  Stays: each stay's start, end (the first record of the next stay), length and\n"
    "    place; the last stay has no end, as the history stops while it lasts.\n"
    "  Days: for each day, the first and the last stay that began on it.\n"
    "  Time per place: the lengths of the ended stays added up, the longest first.\n"
    "The records keep no year: lengths are counted in a calendar with a 29th of\n"
    "February (with --dates iso or --year, in that year's calendar). A record\n"
    "earlier in the year than the one before it lies in the next year when it is\n"
    "over half a year earlier; when less, the clock was set back, and that stay\n"
    "counts 0:00. \"*\" marks a Saturday or Sunday. With --format json, an\n"
    "object with the three parts: stays (from, to, minutes, length, place), days\n"
    "(day, first, last, each with time and place) and places (place, minutes,\n"
    "length).\n";

static const char ActionsHelp[] =
    "A dry run of the monitor's place actions over the history, as if it had run\n"
    "from the first record on: at each record where the phone leaves a place,\n"
    "out_<place>.lnk, and where it enters one, in_<place>.lnk (out_ first), with the\n"
    "record's index, date and time. Names are compared without regard to letter\n"
    "case, so moving between cells of one place opens nothing; the end of the\n"
    "history opens nothing. The shortcut is the one that the device's data folder\n"
    "must hold to be opened, named by the monitor's own rule; whether it is there\n"
    "is not looked at here. A place whose name cannot be part of a file name (one\n"
    "holding \\ / : * ? \" < > | or a control character) has no shortcut, and its row\n"
    "says so. With --format json, one object per action: index, date, weekend,\n"
    "action (\"out\" or \"in\"), place, shortcut (null for none).\n";

static const char HoursHelp[] =
    "A timesheet of the stays that ended: for each day (a week from Monday, a month)\n"
    "and place, the first arrival, the last departure and the hours spent there, then\n"
    "a total line per place. A stay that crosses midnight counts on both days, up to\n"
    "24:00 and from 00:00; a stay across a clock set back counts nothing. With\n"
    "--format csv, a header \"period,place,first,last,minutes,hours\" and a line per\n"
    "row; with --format json, one object per row with those fields (place null for\n"
    "the way between places). Dates are \"YYYY-MM-DD HH:MM\", the year as --year says.\n"
    "--spreadsheet: the CSV after a byte-order mark, with an apostrophe before a\n"
    "name that a spreadsheet would take for a formula.\n";

static const char ReportHelp[] =
    "One self-contained HTML page (inline SVG and CSS, no script, nothing from the\n"
    "network): each day a band from 00:00 to 24:00 with a bar per stay in its place's\n"
    "colour (made from its name, so the same on every day, in the legend and in every\n"
    "report; \"(no place)\" grey), the stay's place, times and length as the bar's\n"
    "title; beside each day (below it on a narrow screen or on paper) its hours per\n"
    "place, below each week its totals; the places with their cells, and the days\n"
    "shown. The last 62 days of the history unless --from or --to (YYYY-MM-DD) ask for\n"
    "others. Stays under 10 minutes side by side are drawn as one dark bar, so that a\n"
    "day takes a bounded part of the page whatever its records.\n";

static const char CalendarHelp[] =
    "The stays in named places as iCalendar (RFC 5545) events, written by libical:\n"
    "SUMMARY the place's name, DTSTART and DTEND in local time (floating), a UID made\n"
    "of the stay's times and place (the same history exported again gives the same\n"
    "UIDs), DTSTAMP the time cells.dat was written. The stay under way at the end of\n"
    "the history has no end and no event.\n";

static const char SuggestHelp[] =
    "The cells that belong to a place, as the history shows them: a phone in a place\n"
    "flips to a neighbouring cell for a few minutes and back, and each flip leaves\n"
    "the place and enters it again. For each place, the cells of no place seen only\n"
    "in short excursions from it (the place, then other cells for less than\n"
    "--within minutes, then the place again), with how many such excursions and\n"
    "the time in the cell; a cell where the phone also stayed longer, that led\n"
    "elsewhere, or that left two places, is not proposed. The most frequent first.\n"
    "The text ends with the command line that adopts them (place add). With\n"
    "--format json, one object per cell: place, cell, area, times, minutes.\n";

static const char PlaceHelp[] =
    "add: a new places.dat in FILE, the folder's places.dat with the cells given to\n"
    "NAME as the monitor's naming gives them, one after the other: a cell leaves its\n"
    "old place, a place whose name is NAME without regard to letter case takes it,\n"
    "16 cells a record and another record for more, NAME cut to 31 characters.\n"
    "CELL and AREA are the cell identity and the area code, decimal or 0x-hex. A\n"
    "word that is no number after a cell's two begins the next place. FILE is\n"
    "replaced only whole, never the folder's own places.dat; put it on the device\n"
    "(handheld push FILE) and start the monitor again: it reads places.dat once.\n";

static const char WorkbookHelp[] =
    "The history as one workbook (.xlsx, written by libxlsxwriter) for spreadsheets,\n"
    "its cells typed: a sheet of the records (date and time with the year, area and\n"
    "cell as numbers, the place), one of the stays (from, to, length as a duration,\n"
    "place), one of the hours per day and place (first arrival, last departure,\n"
    "hours) and one of the places with their cells. Names are always text, exactly as\n"
    "the device keeps them: never a number or a formula, and no apostrophe before\n"
    "them. Each sheet has a bold, frozen header row and an autofilter; a history\n"
    "longer than a sheet holds goes on in \"Records 2\" and on. -o FILE is needed\n"
    "(never one of the device's files); FILE is replaced only by a whole workbook.\n";

static const char HelpHelp[] = "The help of cellstore, or of COMMAND (also: COMMAND --help).\n";

// Declared ahead of its body because the table and the function need each other: the table holds
// RunHelp's address, and RunHelp looks its topic up in the table.
static int RunHelp(const Invocation& how, FILE* out, FILE* err);

// The order here is the order of the main help. The option bits decide three things at once: which
// options CheckOptionsTaken lets through, which ones the command's help lists, and how
// CheckCommandLine reads shared ones such as --from. A "\n" in the synopsis breaks the usage line,
// and PrintCommandHelp supplies the indent, so none belongs in the string.
const CommandEntry Commands[] = {
    {"show", "[--from N] [--to N] [--format F]\n[--dates D] [--year Y]",
     "the history as the monitor lists it", ShowHelp, TakesRange | TakesFormat | TakesDates,
     ShowHistory},
    {"check", "[--format F]", "what is wrong with the files, and where", CheckHelp, TakesFormat,
     CheckFiles},
    {"export",
     "[--names-only] [--encoding E] [--dates D]\n"
     "[--year Y] [--header] [--spreadsheet] [-o FILE]",
     "the history as CSV, by default as skarn writes it", ExportHelp, TakesExport | TakesDates,
     ExportCsv},
    {"stays", "[--format F] [--dates D] [--year Y]\n[--merge-short MIN]",
     "each stay in a place, the days, the time per place", StaysHelp,
     TakesFormat | TakesDates | TakesMerge, ListStays},
    {"actions", "[--format F] [--dates D] [--year Y]",
     "when the place shortcuts would have been opened", ActionsHelp, TakesFormat | TakesDates,
     ListActions},
    {"hours",
     "[--by PERIOD] [--place NAME] [--format F] [--year Y]\n[--spreadsheet] [--merge-short MIN]",
     "hours per day, week or month and place", HoursHelp,
     TakesFormat | TakesYear | TakesPeriod | TakesPlace | TakesSheet | TakesMerge, ListHours},
    {"report", "[-o FILE.html] [--from DATE] [--to DATE] [--year Y]\n[--merge-short MIN]",
     "a page with a picture of every day (HTML)", ReportHelp,
     TakesYear | TakesDays | TakesOutput | TakesMerge, WriteReport},
    {"calendar", "[-o FILE.ics] [--place NAME] [--year Y]\n[--merge-short MIN]",
     "the stays in named places as calendar events", CalendarHelp,
     TakesYear | TakesPlace | TakesOutput | TakesMerge, WriteCalendar},
    {"suggest", "[--within MIN] [--format F]", "neighbouring cells that belong to a place",
     SuggestHelp, TakesFormat | TakesWithin, SuggestCells},
    {"place", "add NAME CELL AREA [CELL AREA ...]\n[NAME CELL AREA ...] -o FILE",
     "a new places.dat with cells given to places", PlaceHelp, TakesOperands | TakesNewFile,
     PlaceCommand},
    {"workbook", "-o FILE.xlsx [--year Y]", "the history as a typed workbook for spreadsheets",
     WorkbookHelp, TakesYear | TakesOutput, WriteWorkbook},
    {"help", "[COMMAND]", "this text, or that of a command", HelpHelp, TakesOperands, RunHelp},
};
// Counted by the compiler, so a new row in the table needs no second change. It has to stand after
// the table, where the array's size is known.
const size_t CommandCount = sizeof Commands / sizeof Commands[0];

// Bits of 0 mean that every command takes the option. One code may have several rows when its help
// differs by command: "from" is a record index for show (TakesRange) and a date for report
// (TakesDays), and each command's help shows just its own row. Such rows must agree in name,
// letter and whether there is an argument, since getopt_long is told of the first one alone. The
// word lists at the end do not check anything here: TakeOption and TakeEncoding compare the values
// themselves, so a new value has to be added there too.
const OptionEntry Options[] = {
    {"dir", 'd', "DIR", 0, "read the files in DIR (by default the current folder)", OptDir},
    {"help", 'h', nullptr, 0, "this help, or that of the command", OptHelp},
    {"version", 'V', nullptr, 0, "the version of cellstore", OptVersion},
    {"from", 0, "N", TakesRange, "begin with record N (indexes from 0, inclusive)", OptFrom},
    {"to", 0, "N", TakesRange, "end with record N", OptTo},
    {"from", 0, "DATE", TakesDays, "the first day shown, YYYY-MM-DD", OptFrom},
    {"to", 0, "DATE", TakesDays, "the last day shown, YYYY-MM-DD", OptTo},
    {"format", 0, "F", TakesFormat,
     "text (the default), or json: one object per row,\n"
     "with the fields of the text; for hours also csv",
     OptFormat, "text json csv"},
    {"by", 0, "PERIOD", TakesPeriod,
     "the period of a line: day (the default), week\n"
     "(from Monday) or month",
     OptBy, "day week month"},
    {"place", 0, "NAME", TakesPlace,
     "only the place NAME (letter case aside);\n"
     "\"(no place)\": the way between places",
     OptPlace},
    {"dates", 0, "D", TakesDates,
     "device: \"dd.mm hh:mm\" as the device writes them (the\n"
     "default); iso: \"YYYY-MM-DD HH:MM\", with the year",
     OptDates, "device iso"},
    {"year", 0, "Y", TakesDates | TakesYear,
     "YYYY: the year of the first record; auto (the\n"
     "default): found from the weekend marks and the time\n"
     "of cells.dat. Gives ISO dates",
     OptYear, "auto"},
    {"names-only", 0, nullptr, TakesExport,
     "only the lines around each change of place:\n"
     "\"dd.mm hh:mm,name\"",
     OptNamesOnly},
    {"encoding", 0, "E", TakesExport,
     "cp1251 or windows-1251: the device's (the default,\n"
     "but not on a terminal); utf8: UTF-8 alone, for pipes;\n"
     "utf8-bom: UTF-8 after a byte-order mark (also\n"
     "spelt utf-8, cp-1251, utf-8-bom, in any case)",
     OptEncoding, "cp1251 windows-1251 utf8 utf8-bom utf-8 utf-8-bom"},
    {"header", 0, nullptr, TakesExport, "a first line naming the columns", OptHeader},
    {"spreadsheet", 0, nullptr, TakesExport | TakesSheet,
     "for spreadsheets: UTF-8 with a byte-order mark, a\n"
     "header, ISO dates, and an apostrophe before a name\n"
     "that would be taken for a formula (one beginning\n"
     "with =, +, -, @, a tab or a carriage return); for\n"
     "hours, its CSV so",
     OptSpreadsheet},
    {"quote", 0, nullptr, TakesExport, "names are quoted when needed anyway: kept for old\nscripts",
     OptQuote},
    {"output", 'o', "FILE", TakesExport | TakesOutput,
     "write FILE, replacing it whole once all is written\n"
     "(never one of the device's files); - is standard\n"
     "output",
     OptOutput},
    {"output", 'o', "FILE", TakesNewFile,
     "the new places.dat, replaced only whole (never the\n"
     "folder's own)",
     OptOutput},
    {"within", 0, "MIN", TakesWithin, "excursions shorter than MIN minutes (10 by default)",
     OptWithin},
    {"merge-short", 0, "MIN", TakesMerge,
     "an excursion from a place and back shorter than MIN\n"
     "minutes counts as staying in the place",
     OptMergeShort},
};
const size_t OptionCount = sizeof Options / sizeof Options[0];

// The match is exact, with letter case and without abbreviations: "Show" and "sho" both give null.
// The pointer leads into the static table, so callers may keep it and must not free it.
static const CommandEntry* FindCommand(const char* name) {
    for (size_t i = 0; i < CommandCount; ++i) {
        if (strcmp(Commands[i].name, name) == 0) {
            return &Commands[i];
        }
    }
    return nullptr;
}

// "  -o, --output FILE  write FILE...", the help's lines under each other.
static void PrintOption(const OptionEntry& option, FILE* out) {
    // Four blanks take the place of "-o, " when there is no short letter, which keeps the long
    // names in one column.
    std::string flags = option.letter ? std::string("-") + option.letter + ", " : "    ";
    flags += std::string("--") + option.name;
    if (option.argument) {
        flags += std::string(" ") + option.argument;
    }
    // The flags are padded to 20 columns: "-d, --dir DIR" has 13 characters and gets 7 blanks.
    // With two blanks on either side the help text begins in the 25th column. Longer flags are not
    // cut, they push their first line to the right.
    fprintf(out, "  %-20s  ", flags.c_str());
    // Each round prints the text up to the next line feed and steps over it. The last line has
    // none, so the step ends on the terminator and the loop stops. A text that ends in a line feed
    // gives no empty line after it, for the same reason.
    for (const char* line = option.help; *line;) {
        const char* end = strchr(line, '\n');
        size_t length = end ? (size_t)(end - line) : strlen(line);
        // The precision of "%.*s" has to be an int, and a size_t passed there would be read
        // wrongly, hence the cast.
        fprintf(out, "%.*s\n", (int)length, line);
        line += length + (end ? 1 : 0);
        // The indent is printed only when more text follows, otherwise the option would end in a
        // line of blanks. An empty string padded to 20 columns gives the same width as the flags
        // above it.
        if (*line) {
            fprintf(out, "  %-20s  ", "");
        }
    }
}

// The stream is a parameter because the same text serves two ends: asked for with --help it goes
// to the output, and for an empty command line RunCellstore sends it to the error stream.
static void PrintMainHelp(FILE* out) {
    fprintf(out, "Usage: cellstore [OPTIONS] COMMAND [OPTIONS]\n%s\nCommands:\n",
            ProgramDescription);
    for (size_t i = 0; i < CommandCount; ++i) {
        // The longest names, "calendar" and "workbook", have 8 characters, so a width of 9 keeps
        // the summaries in one column. A longer command name needs a wider field here.
        fprintf(out, "  %-9s %s\n", Commands[i].name, Commands[i].summary);
    }
    fprintf(out, "\nOptions of every command:\n");
    for (size_t i = 0; i < OptionCount; ++i) {
        // Just the options that belong to every command are listed. The others would mislead here,
        // as "--from" would appear twice with two meanings.
        if (Options[i].takenBy == 0) {
            PrintOption(Options[i], out);
        }
    }
    fprintf(out, "\n'cellstore help COMMAND' tells a command's own options.\n\nExit status:\n");
    for (const char* line = ExitStatusText; *line;) {
        const char* end = strchr(line, '\n');
        size_t length = end ? (size_t)(end - line) : strlen(line);
        fprintf(out, "  %.*s\n", (int)length, line);
        line += length + (end ? 1 : 0);
    }
}

static void PrintCommandHelp(const CommandEntry& command, FILE* out) {
    // The usage's further lines under the first option.
    std::string usage = std::string("Usage: cellstore [-d DIR] ") + command.name + " ";
    std::string synopsis;
    // Each line feed of the synopsis becomes a line feed and as many blanks as the usage's
    // beginning is long. For show that beginning, "Usage: cellstore [-d DIR] show ", has 31
    // characters, so "[--dates D]" lands right under "[--from N]". Both arms build a std::string,
    // as the two results of ?: must share a type.
    for (const char* c = command.synopsis; *c; ++c) {
        synopsis += *c == '\n' ? "\n" + std::string(usage.size(), ' ') : std::string(1, *c);
    }
    fprintf(out, "%s%s\n%s", usage.c_str(), synopsis.c_str(), command.help);
    bool any = false;
    for (size_t i = 0; i < OptionCount; ++i) {
        // Rows with bits of 0 never match here, so the general options stay out of a command's
        // help. The main help has them.
        if (Options[i].takenBy & command.options) {
            // The heading waits for the first match, so that a command without options of its own
            // gets no empty section.
            if (!any) {
                fprintf(out, "\nOptions:\n");
                any = true;
            }
            PrintOption(Options[i], out);
        }
    }
}

// Runs without a folder: RunCellstore calls it before UseFolder, so "cellstore help show" works
// wherever it is typed. No topic, and the topic "help" itself, both give the main help.
static int RunHelp(const Invocation& how, FILE* out, FILE* err) {
    if (how.operandCount > 1) {
        fprintf(err, "cellstore: help takes one command at most\nTry 'cellstore --help'.\n");
        return StatusUsage;
    }
    // The operand is read only when there is exactly one. With none, the operand pointer comes
    // from an empty vector and must not be followed. An unknown topic also gives null, so the next
    // test needs the count again to tell the two apart.
    const CommandEntry* topic = how.operandCount == 1 ? FindCommand(how.operands[0]) : nullptr;
    if (how.operandCount == 1 && !topic) {
        fprintf(err, "cellstore: no command '%s'\nTry 'cellstore --help'.\n", how.operands[0]);
        return StatusUsage;
    }
    if (topic && strcmp(topic->name, "help") != 0) {
        PrintCommandHelp(*topic, out);
    } else {
        PrintMainHelp(out);
    }
    return OutputStatus(out, err);
}

// Turns UTF-8 into 16-bit units whatever locale the process runs in. SIZE counts units with the
// terminator and must be at least 1, as the terminator is written on failure too. False means
// bytes that are not UTF-8, a text too long, or no C.UTF-8 locale on the system. In the last case
// WIDE is left untouched, in the others it holds the part converted so far.
bool WideText(const char* text, WCHAR* wide, size_t size) {
    // Made at the first call and kept for the life of the process. If the system lacks the locale,
    // the null is kept as well, and every later call fails in the same way.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!utf8) {
        return false;
    }
    // uselocale changes the locale of this thread alone. From here on each way out has to pass the
    // call that puts the old one back, which is why the loop leaves with break and not with
    // return.
    locale_t before = uselocale(utf8);
    mbstate_t state = {};
    // With the terminator counted in, mbrtoc16 comes to it and returns 0, which ends the loop.
    // Without it the end of the text would look like a character cut short, and every conversion
    // would fail.
    size_t n = 0, left = strlen(text) + 1;  // with the terminator
    bool converted = true;
    while (converted) {
        char16_t unit;
        size_t used = mbrtoc16(&unit, text, left, &state);
        if (used == 0) {
            break;  // the terminator
        }
        // (size_t)-1 is a malformed sequence and (size_t)-2 one cut short by the end of the text.
        // The third test keeps a place for the terminator: with a size of 4, three units fit, and
        // a fourth fails at n = 3. Units are counted, not characters, so one beyond U+FFFF takes
        // two places.
        if (used == (size_t)-1 || used == (size_t)-2 || n + 1 >= size) {
            converted = false;
            break;
        }
        wide[n++] = unit;
        // (size_t)-3 means that the unit is the second half of a surrogate pair and that no byte
        // was read for it. U+1F600, four bytes long, first returns 4 with 0xD83D and then -3 with
        // 0xDE00. Moving on by that value would throw the pointer far off the text.
        if (used != (size_t)-3) {
            text += used;
            left -= used;
        }
    }
    wide[n] = 0;
    uselocale(before);
    return converted;
}

// The fault, and where to read how it goes: the command's help once it is known.
__attribute__((format(printf, 3, 4))) static int Usage(FILE* err, const CommandEntry* command,
                                                       const char* format, ...) {
    // The return value is StatusUsage in every case, so a caller can tell the fault and leave in
    // one statement.
    fprintf(err, "cellstore: ");
    va_list args;
    va_start(args, format);
    vfprintf(err, format, args);
    va_end(args);
    // Null stands for a command not yet known. Then, and for "help", the hint is the general
    // 'cellstore --help'; for show it is 'cellstore show --help'.
    bool known = command && strcmp(command->name, "help") != 0;
    fprintf(err, "\nTry 'cellstore %s%s--help'.\n", known ? command->name : "", known ? " " : "");
    return StatusUsage;
}

static bool RecordNumber(const char* text, uint64_t* number) {
    // strtoull by itself would skip leading blanks and take a sign, turning "-1" into the largest
    // number. Letting nothing but digits through closes that off, and null and the empty string
    // are refused too. Leading zeros pass: "007" is 7, in base 10.
    if (!text || !*text || strspn(text, "0123456789") != strlen(text)) {
        return false;
    }
    // strtoull sets errno on overflow but never clears it, so a value left from an earlier call
    // would make a good number look wrong. 18446744073709551615 is the last number accepted;
    // beyond it errno is ERANGE and the result false, though the number has been written by then.
    errno = 0;
    unsigned long long value = strtoull(text, nullptr, 10);
    *number = value;
    return errno == 0;
}

// "YYYY-MM-DD" as days from 1970-01-01; false when it is no such day.
static bool DayNumber(const char* text, int64_t* day) {
    int year, month, date;
    char rest;
    // The fourth conversion is there to fail: a character left after the day makes the count 4.
    // "2024-3-15x" has ten characters and passes the length test, but is refused by that count,
    // while "2024-3-15" is refused by its length. Month and day are held to their ranges before
    // the calendar functions see them.
    if (strlen(text) != 10 || sscanf(text, "%4d-%2d-%2d%c", &year, &month, &date, &rest) != 3 ||
        month < 1 || month > 12 || date < 1 || date > 31) {
        return false;
    }
    *day = DaysFromCivil(year, month, date);
    return CivilFromDays(*day).day == date;  // not the 30th of February
}

// Makes FOLDER the one that the commands read from. This is state of the whole process, set after
// every check has passed. The result tells a folder that is not there from one that is there but
// cannot be looked at, since the two have different exit statuses.
static int UseFolder(const char* folder, FILE* err) {
    struct stat st;
    if (stat(folder, &st) != 0) {
        // ENOTDIR arises when a part of the path before the last is a file, as in "cells.dat/x".
        // For the user that is as much a missing folder as ENOENT.
        if (errno == ENOENT || errno == ENOTDIR) {
            fprintf(err, "cellstore: %s: no such folder\n", folder);
            return StatusMissing;
        }
        fprintf(err, "cellstore: %s: cannot be read: %s\n", folder, strerror(errno));
        return StatusUnreadable;
    }
    if (!S_ISDIR(st.st_mode)) {
        fprintf(err, "cellstore: %s: not a folder\n", folder);
        return StatusMissing;
    }
    // This comes after stat, so a folder that does not exist is told as missing even when its name
    // has a backslash in it.
    if (strchr(folder, '\\')) {
        // The log store's paths take it for a separator.
        fprintf(err, "cellstore: %s: a folder whose name holds a backslash cannot be read\n",
                folder);
        return StatusUsage;
    }
    // Static, so the name stays in memory after the return. A second call writes over it.
    static WCHAR wide[DataPathLength];
    // The order counts: || stops at a failed conversion, so UseDataFolderAt never gets a name that
    // was cut off halfway.
    if (!WideText(folder, wide, DataPathLength) || !UseDataFolderAt(wide)) {
        fprintf(err, "cellstore: %s: the folder's name is not UTF-8 or too long\n", folder);
        return StatusUsage;
    }
    // The label is the name as typed, not the converted one. It is set last, so a call that fails
    // leaves the earlier label standing.
    FolderLabel = folder;
    return StatusDone;
}

// A fault of TakeOption with the value where its "%s" stands.
static std::string WithValue(const char* fault, const char* value) {
    // The value is put in as plain text and not by printf, so percent signs in what the user typed
    // stay as they are. "no period '%s' (day, week or month)" with "year" becomes "no period
    // 'year' (day, week or month)". A fault without "%s" comes back unchanged.
    std::string text = fault;
    size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, value);
}

// What the words of a command line asked, before the command is known to check it.
struct CommandLine {
    // The part that the command itself gets to see. The other members serve the reading and
    // checking of the line.
    Invocation how;
    // Points at the argument in argv, or at the default "." when --dir was not given.
    const char* folder;
    // The three "given" flags tell a value that was typed from the same value as a default.
    // "--dates device --year 2024" is a contradiction, while --year alone simply turns the default
    // into ISO dates.
    bool help, version, formatGiven, datesGiven, yearGiven;
    // Null until the first word that is no option has been read. Options may come before it, so
    // nothing that depends on the command can be decided while reading.
    const CommandEntry* command;
    // The pointers are those of argv. The command later gets the address of this vector's storage,
    // so the CommandLine has to live until the command has returned.
    std::vector<char*> operands;
    std::vector<int> met;  // the codes of the command-specific options given
};

// The usual spellings of the encodings, in any letter case.
static bool TakeEncoding(const char* value, CsvEncoding* encoding) {
    static const struct {
        const char* name;
        CsvEncoding encoding;
    } Names[] = {
        {"cp1251", CsvWindows1251}, {"cp-1251", CsvWindows1251}, {"windows-1251", CsvWindows1251},
        {"utf8", CsvUtf8},          {"utf-8", CsvUtf8},          {"utf8-bom", CsvUtf8Bom},
        {"utf-8-bom", CsvUtf8Bom}};
    for (const auto& name : Names) {
        // Letter case is ignored, so "UTF-8" and "Windows-1251" match as well. When no name fits,
        // the encoding in place is left as it was.
        if (strcasecmp(value, name.name) == 0) {
            *encoding = name.encoding;
            return true;
        }
    }
    return false;
}

// What option CODE with VALUE says, into LINE. None when it may say that, else the
// fault as a format for the value.
static const char* TakeOption(int code, const char* value, CommandLine* line) {
    // Values are stored as they are met, so an option given twice keeps its last value. Whether
    // the command takes the option at all is not asked here, as the command may still be to come.
    Invocation* how = &line->how;
    // Compares the whole value, with letter case. For options without an argument the value is
    // null, so their cases must not use it.
    auto is = [value](const char* word) { return strcmp(value, word) == 0; };
    switch (code) {
        case OptHelp:
            line->help = true;
            return nullptr;
        case OptVersion:
            line->version = true;
            return nullptr;
        case OptDir:
            line->folder = value;
            return nullptr;
        case OptOutput:
            // "-" is stored as null, the mark for standard output. It therefore also undoes an
            // earlier -o FILE on the same line.
            how->outputPath = is("-") ? nullptr : value;
            return nullptr;
        case OptNamesOnly:
            how->namesOnly = true;
            return nullptr;
        case OptHeader:
            how->header = true;
            return nullptr;
        case OptSpreadsheet:
            how->spreadsheet = true;
            return nullptr;
        case OptQuote:
            return nullptr;  // names are always quoted when they need it
        // Kept as text, because in "cellstore --from 5 show" the command is not known yet.
        // CheckCommandLine turns it into a number or a day.
        case OptFrom:
        case OptTo:
            // Record indexes or dates: which, the command tells.
            (code == OptFrom ? how->fromText : how->toText) = value;
            return nullptr;
        case OptPlace:
            how->place = value;
            return nullptr;
        case OptFormat:
            line->formatGiven = true;
            // An unknown word leaves FormatText behind, which does no harm since the fault
            // returned next ends the run. "csv" is accepted for any command at this point, and
            // CheckCommandLine refuses it later for all but hours.
            how->format = is("json") ? FormatJson : is("csv") ? FormatCsv : FormatText;
            return is("text") || is("json") || is("csv")
                       ? nullptr
                       : "no format '%s' (text or json; for hours also csv)";
        case OptBy:
            how->period = is("week") ? HoursByWeek : is("month") ? HoursByMonth : HoursByDay;
            return is("day") || is("week") || is("month") ? nullptr
                                                          : "no period '%s' (day, week or month)";
        case OptDates:
            line->datesGiven = true;
            how->dates = is("iso") ? DatesIso : DatesDevice;
            return is("device") || is("iso") ? nullptr : "no dates '%s' (device or iso)";
        case OptYear: {
            line->yearGiven = true;
            uint64_t year = 0;
            // A year of 0 stands for "auto". No typed year can be mistaken for it, as those begin
            // at 1583.
            if (is("auto")) {
                how->year = 0;
            } else if (RecordNumber(value, &year) && strlen(value) == 4 && year >= 1583) {
                how->year = (int)year;  // four digits, in the Gregorian calendar
            } else {
                return "not a year: '%s' (YYYY from 1583 on, or auto)";
            }
            return nullptr;
        }
        case OptWithin:
        case OptMergeShort: {
            uint64_t minutes = 0;
            // Zero is refused along with what is no number. The upper bound also means that the
            // cast to uint32_t below loses nothing.
            if (!RecordNumber(value, &minutes) || minutes < 1 || minutes > 525600) {
                return "not a number of minutes: '%s' (1 to 525600)";
            }
            (code == OptWithin ? how->within : how->mergeShort) = (uint32_t)minutes;
            return nullptr;
        }
        case OptEncoding:
            how->encodingGiven = true;
            return TakeEncoding(value, &how->encoding)
                       ? nullptr
                       : "no encoding '%s' (cp1251 or windows-1251, utf8 or utf-8, utf8-bom or "
                         "utf-8-bom)";
    }
    // Reached only by a code that is in the options table but has no case above. A new row in the
    // table needs its case here.
    return "unknown option '%s'";
}

// The bits of the commands that take option CODE, and its name.
static unsigned TakenBy(int code, const char** name) {
    // Rows with one code are joined: for -o the result is TakesExport, TakesOutput and
    // TakesNewFile together. Options of every command give 0, which is how ReadCommandLine knows
    // not to record them. The name is left alone when no row has the code, so callers start it at
    // null.
    unsigned takenBy = 0;
    // The test comes before the decrement, so the unsigned index runs down to 0 without wrapping.
    // Going backwards, the name kept is that of the first row.
    for (size_t i = OptionCount; i-- > 0;) {
        if (Options[i].code == code) {
            takenBy |= Options[i].takenBy;
            *name = Options[i].name;
        }
    }
    return takenBy;
}

// getopt_long's tables of the options: one entry per code.
static void OptionTables(std::vector<option>* longOptions, std::string* shortOptions) {
    *shortOptions = "+:";  // stop at nothing: options anywhere, by the loop that reads them
    for (size_t i = 0; i < OptionCount; ++i) {
        const OptionEntry& entry = Options[i];
        bool again = false;
        // Looks for the code among the earlier rows. The second "from", "to" and "output" are
        // found and skipped, so each code reaches getopt_long once.
        for (size_t j = 0; j < i; ++j) {
            again = again || Options[j].code == entry.code;
        }
        if (again) {
            continue;  // the same option for another kind of command
        }
        // With a null flag pointer getopt_long returns the last field, the code. The codes must
        // therefore differ from '?', ':' and -1, which the reading loop takes as signs of its own.
        longOptions->push_back(
            {entry.name, entry.argument ? required_argument : no_argument, nullptr, entry.code});
        // For a short option getopt_long returns the letter itself, not the long option's code. A
        // row with a letter thus needs a code equal to that letter, or TakeOption would not know
        // "-d" as OptDir. The ":" after a letter says that a value follows.
        if (entry.letter) {
            *shortOptions += entry.letter;
            *shortOptions += entry.argument ? ":" : "";
        }
    }
    // getopt_long has no count of the entries and stops at one that is all zero. Without it the
    // search for an unknown name would run past the end.
    longOptions->push_back({nullptr, 0, nullptr, 0});
}

// The words of ARGV into LINE: options anywhere, the command and its operands. StatusDone,
// or StatusUsage told on ERR.
static int ReadCommandLine(int argc, char** argv, CommandLine* line, FILE* err) {
    // Both tables are read at each call of getopt_long, so they have to last as long as the loop
    // below.
    std::vector<option> longOptions;
    std::string shortOptions;
    // Two signs lead the short options. "+" makes getopt_long stop at a word instead of moving
    // words to the end of argv, and ":" makes a missing value come back as ':' rather than as '?',
    // so that it gets a message of its own.
    OptionTables(&longOptions, &shortOptions);
    bool afterDashes = false;
    // Keeps getopt_long from printing to standard error by itself. The messages are made by Usage
    // and go to ERR.
    opterr = 0;
    optind = 0;  // a fresh scan, also when run twice in one process
    for (;;) {
        // An optind of 0 asks for a fresh scan, which begins at argv[1]. BEFORE is the word that
        // the next call looks at first.
        int before = optind == 0 ? 1 : optind;
        // After "--" getopt_long is not asked any more, as it would still take a word such as "-x"
        // for an option.
        int code = afterDashes
                       ? -1
                       : getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) {
            // -1 has three causes: a word, the end of the line, or "--". Only at "--" does
            // getopt_long move on by one word, so the step and the text together single it out. In
            // "place -- -x" the scan stops at "place" without moving, and later steps over "--",
            // after which "-x" is an operand.
            if (!afterDashes && optind == before + 1 && strcmp(argv[before], "--") == 0) {
                afterDashes = true;  // the rest are words, whatever they begin with
                continue;
            }
            // The end of the line, both for the ordinary scan and for the words after "--".
            if (optind >= argc) {
                return StatusDone;
            }
            // A word: the command, or an operand of it. Options may follow it.
            char* word = argv[optind++];
            // The first word must name a command, and all later ones are collected without judging
            // them. CheckOptionsTaken refuses them afterwards if the command takes no operands.
            if (line->command) {
                line->operands.push_back(word);
            } else if (!(line->command = FindCommand(word))) {
                return Usage(err, nullptr, "no command '%s'", word);
            }
            continue;
        }
        if (code == '?') {
            // For an unknown letter optopt holds it, and the message is built from that: inside a
            // bundle such as "-xV" optind has not moved on yet, so argv[optind - 1] would be the
            // word before. For an unknown long name optopt is 0 and the whole word is shown.
            char text[3] = {'-', (char)optopt, 0};
            return Usage(err, line->command, "unknown option '%s'",
                         optopt ? text : argv[optind - 1]);
        }
        if (code == ':') {
            return Usage(err, line->command, "%s needs a value", argv[optind - 1]);
        }
        const char* name = nullptr;
        // Options of every command are left out of the list, as there is no command that could
        // refuse them. The name is not needed at this place, but TakenBy writes it.
        if (TakenBy(code, &name)) {
            line->met.push_back(code);
        }
        // The first wrong value ends the reading, before it is asked whether the command takes the
        // option. The finished message goes through "%s", so nothing the user typed is read as a
        // format.
        if (const char* fault = TakeOption(code, optarg, line)) {
            return Usage(err, line->command, "%s", WithValue(fault, optarg).c_str());
        }
    }
}

// Whether the command takes every option given and, when it takes none, no operands.
static int CheckOptionsTaken(const CommandLine& line, FILE* err) {
    // The command must be known: RunCellstore has left before this when there is none.
    const CommandEntry* command = line.command;
    for (int code : line.met) {
        const char* name = nullptr;
        // One shared bit is enough. --header has TakesExport alone, and show has TakesRange,
        // TakesFormat and TakesDates, so the result is 0 and "show --header" is refused. With
        // several wrong options the one typed first is told. TakenBy fills in the name while the
        // condition is evaluated.
        if (!(TakenBy(code, &name) & command->options)) {
            std::string option = std::string("--") + name;
            return Usage(err, command, "'%s' is no option of this command", option.c_str());
        }
    }
    // Only place and help take operands. For other commands the first surplus word is told.
    if (!line.operands.empty() && !(command->options & TakesOperands)) {
        return Usage(err, command, "'%s' is no option of this command", line.operands[0]);
    }
    return StatusDone;
}

// What the command makes of the values of the options, and what --spreadsheet and
// --year give. StatusDone, or StatusUsage told on ERR.
static int CheckCommandLine(CommandLine* line, FILE* err) {
    const CommandEntry* command = line->command;
    Invocation& how = line->how;
    // One loop for both ends. Which end it is follows from comparing pointers, not texts, so
    // "--from 5 --to 5" is told apart as well. Two missing values are both null, and the next test
    // skips them before the answer is used.
    for (const char* text : {how.fromText, how.toText}) {
        bool isFrom = text == how.fromText;
        if (!text) {
            continue;
        }
        // CheckOptionsTaken has run before, so a command that comes here with a value takes either
        // record indexes or days. Anything without TakesRange is therefore read as a date.
        if (command->options & TakesRange) {
            if (!RecordNumber(text, isFrom ? &how.from : &how.to)) {
                return Usage(err, command, "not a record index: '%s'", text);
            }
        } else if (!DayNumber(text, isFrom ? &how.fromDay : &how.toDay)) {
            return Usage(err, command, "not a date: '%s' (YYYY-MM-DD)", text);
        }
    }
    // Both pairs are compared whatever the command takes, since an end that was not given keeps
    // its widest default and cannot fail. Equal ends pass: --from 5 --to 5 is a range of one
    // record.
    if (how.from > how.to ||
        (how.fromDay != INT64_MIN && how.toDay != INT64_MAX && how.fromDay > how.toDay)) {
        return Usage(err, command, "%s", "--from is after --to");
    }
    // TakesPeriod serves as the mark of hours, the one command in the table that has it. Another
    // command given that bit would be allowed CSV here too.
    if (how.format == FormatCsv && !(command->options & TakesPeriod)) {
        return Usage(err, command, "%s", "--format csv is for hours only");
    }
    // hours has TakesSheet without TakesExport, so this branch is its own and the next one is
    // export's. A format is refused only when it was typed: "hours --spreadsheet" turns the
    // default text into CSV, "hours --spreadsheet --format text" is a fault.
    if (how.spreadsheet && (command->options & TakesSheet) && !(command->options & TakesExport)) {
        // hours: its CSV, made for spreadsheets.
        if (line->formatGiven && how.format != FormatCsv) {
            return Usage(err, command, "%s", "--spreadsheet writes CSV, not --format text or json");
        }
        how.format = FormatCsv;
    } else if (how.spreadsheet) {
        // Again only typed values can contradict. Every encoding but utf8-bom does, plain utf8
        // included, while defaults are silently replaced by the four lines that follow.
        if ((line->datesGiven && how.dates == DatesDevice) ||
            (how.encodingGiven && how.encoding != CsvUtf8Bom)) {
            return Usage(err, command, "%s",
                         "--spreadsheet writes UTF-8 with a byte-order mark and ISO dates");
        }
        how.dates = DatesIso;
        how.header = true;
        how.encoding = CsvUtf8Bom;
        // Makes the encoding count as chosen by the user, just as if --encoding utf8-bom had been
        // typed.
        how.encodingGiven = true;
    }
    // Stands after --spreadsheet, which may have set ISO dates already. "--year auto" counts as
    // given too, so it switches show from the device's dates to ISO dates although it names no
    // year.
    if (line->yearGiven) {
        if (line->datesGiven && how.dates == DatesDevice) {
            return Usage(err, command, "%s", "--year gives ISO dates, not --dates device");
        }
        how.dates = DatesIso;
    }
    WCHAR wide[DataPathLength];
    // The conversion is done only to learn whether it succeeds, and its result is dropped. A null
    // path, standard output, skips the whole test, and the emptiness test comes first among the
    // others.
    if (how.outputPath && (!*how.outputPath || strchr(how.outputPath, '\\') ||
                           !WideText(how.outputPath, wide, DataPathLength))) {
        return Usage(err, command,
                     "%s: the file's name is empty, not UTF-8, too long or holds a backslash",
                     how.outputPath);
    }
    return StatusDone;
}

// Goes from the cheapest question to the dearest: read the words, answer --version and --help,
// check options and values, and only then look at the disk. The result is the exit status. Both
// streams are parameters, so a caller can collect what is printed and run it again in one process.
int RunCellstore(int argc, char** argv, FILE* out, FILE* err) {
    CommandLine line = {};
    // The braces above set everything to zero or null, which would be wrong for an upper end: the
    // history would stop at record 0. The widest values stand for "no limit" instead, for records
    // as for days.
    line.how.to = UINT64_MAX;
    line.how.fromDay = INT64_MIN;
    line.how.toDay = INT64_MAX;
    line.how.encoding = CsvWindows1251;
    line.folder = ".";
    int status = ReadCommandLine(argc, argv, &line, err);
    if (status != StatusDone) {
        return status;
    }
    const CommandEntry* command = line.command;
    // Needs no command and goes before --help when both are given. The whole line has been read by
    // now, so a wrong word or value is still told first.
    if (line.version) {
        fprintf(out, "cellstore %s\n", CELLSTORE_VERSION);
        return OutputStatus(out, err);
    }
    if (!command && !line.help) {
        PrintMainHelp(err);  // nothing asked for: the usage is the answer, and an error
        return StatusUsage;
    }
    // Asked before CheckOptionsTaken, so "show --header --help" prints the help of show instead of
    // complaining about --header.
    if (line.help) {
        if (command && strcmp(command->name, "help") != 0) {
            PrintCommandHelp(*command, out);
        } else {
            PrintMainHelp(out);
        }
        return OutputStatus(out, err);
    }
    status = CheckOptionsTaken(line, err);
    if (status != StatusDone) {
        return status;
    }
    // Set only now that reading is over, because a vector may move its storage each time a word is
    // added.
    line.how.operandCount = (int)line.operands.size();
    line.how.operands = line.operands.data();
    // help is run ahead of the value checks and the folder, so a DIR that does not exist cannot
    // keep anyone from reading it.
    if (strcmp(command->name, "help") == 0) {
        return command->run(line.how, out, err);
    }
    status = CheckCommandLine(&line, err);
    // The folder is touched only when the line is right. With a wrong option and a missing folder
    // together, the usage fault is the one told.
    if (status == StatusDone) {
        status = UseFolder(line.folder, err);
    }
    if (status != StatusDone) {
        return status;
    }
    // The stream is compared first, so output collected in some other FILE never counts as a
    // terminal, even when the process's own standard output is one.
    line.how.terminal = out == stdout && isatty(fileno(stdout));
    return command->run(line.how, out, err);
}
