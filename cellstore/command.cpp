// The command line: the folder, the subcommand and its options, and the help texts.
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <uchar.h>

#include <string>

#include "cellstore.h"
#include "timeuse.h"

static const char MainHelp[] =
    "Usage: cellstore [-d DIR] COMMAND [OPTIONS]\n"
    "Reads the device's cells.dat and places.dat, copied off it into DIR (by default\n"
    "the current folder), as the device reads them. It never writes to them.\n"
    "\n"
    "Commands:\n"
    "  show [--from N] [--to N]   the history as the monitor lists it\n"
    "  check                      what is wrong with the files, and where\n"
    "  export [OPTIONS]           the history as CSV, by default as skarn writes it\n"
    "  stays                      each stay in a place, the days, the time per place\n"
    "  actions                    when the place shortcuts would have been opened\n"
    "  help [COMMAND]             this text, or that of a command (also COMMAND --help)\n"
    "\n"
    "Exit status:\n"
    "  0  done; for check: both files are sound\n"
    "  1  a file is damaged (told on standard error; check lists every problem)\n"
    "  2  the command line is wrong\n"
    "  3  a file or DIR is not there\n"
    "  4  a file is there but cannot be read\n"
    "  5  the output could not be written\n"
    "When several apply, the largest.\n";

static const char ShowHelp[] =
    "Usage: cellstore [-d DIR] show [--from N] [--to N]\n"
    "The history as the monitor lists it, oldest first: the record's index in\n"
    "cells.dat, its date and time (\"*\" marks a Saturday or Sunday; the device keeps\n"
    "no year and no weekday), then the cell identity and area code, or the place's\n"
    "name: after the cell identity when it has at most 11 characters, alone when longer.\n"
    "  --from N   begin with record N (from 0)\n"
    "  --to N     end with record N\n";

static const char CheckHelp[] =
    "Usage: cellstore [-d DIR] check\n"
    "Reads both files whole and lists every problem with the file and its byte offset\n"
    "or record index: a part of a record at the end of cells.dat, time codes and dates\n"
    "the device never writes, a count of places that the size of places.dat does not\n"
    "hold, bytes after the last place, a name without terminator, a place without name\n"
    "or cells, a cell in two places (and which one the device takes). A missing\n"
    "places.dat is what the device has before the first naming, and no problem.\n"
    "Exit status 0 only when both files are sound, 1 when a problem was found.\n";

static const char ExportHelp[] =
    "Usage: cellstore [-d DIR] export [--names-only] [--encoding cp1251|utf8-bom]\n"
    "                                 [--quote] [-o FILE]\n"
    "The history as CSV, to standard output or FILE. By default the bytes are those\n"
    "skarn writes from the same files: one line per record, \"dd.mm hh:mm,area,cell,name\",\n"
    "names in Windows-1251, lines ending in a line feed. As skarn, it needs places.dat.\n"
    "  --names-only         only the lines around each change of place: \"dd.mm hh:mm,name\"\n"
    "  --encoding cp1251    names in Windows-1251, as the device (the default)\n"
    "  --encoding utf8-bom  UTF-8 after a byte-order mark, for today's spreadsheets\n"
    "  --quote              names holding a comma, a quote or a line break in quotes,\n"
    "                       quotes doubled (RFC 4180)\n"
    "  -o FILE              write FILE, replacing it (never one of the device's files)\n";

static const char StaysHelp[] =
    "Usage: cellstore [-d DIR] stays\n"
    "Where the time went. A stay is a run of records in one place (records whose names\n"
    "differ only in letter case are one place), or in cells of no place, shown as\n"
    "\"(no place)\": the way between places. Three parts:\n"
    "  Stays: each stay's start, end (the first record of the next stay), length and\n"
    "    place; the last stay has no end, as the history stops while it lasts.\n"
    "  Days: for each day, the first and the last stay that began on it.\n"
    "  Time per place: the lengths of the ended stays added up, the longest first.\n"
    "The records keep no year: lengths are counted in a calendar with a 29th of\n"
    "February. A record earlier in the year than the one before it lies in the next\n"
    "year when it is over half a year earlier; when less, the clock was set back, and\n"
    "that stay counts 0:00. \"*\" marks a Saturday or Sunday.\n";

static const char ActionsHelp[] =
    "Usage: cellstore [-d DIR] actions\n"
    "A dry run of the monitor's place actions over the history, as if it had run from\n"
    "the first record on: at each record where the phone leaves a place, out_<place>.lnk,\n"
    "and where it enters one, in_<place>.lnk (out_ first), with the record's index, date\n"
    "and time. Names are compared without regard to letter case, so moving between\n"
    "cells of one place opens nothing; the end of the history opens nothing. The\n"
    "shortcut is the one that the device's data folder must hold to be opened; whether\n"
    "it does is not looked at here.\n";

static const char HoursHelp[] =
    "Usage: cellstore [-d DIR] hours [--by day|week|month] [--place NAME]\n"
    "                                [--format text|csv|json] [--year YYYY|auto]\n"
    "A timesheet of the stays that ended: for each day (week from Monday, month) and\n"
    "place, the first arrival, the last departure and the hours spent there, then a\n"
    "total line per place. A stay that crosses midnight counts on both days, up to\n"
    "24:00 and from 00:00.\n"
    "  --by day|week|month  the period of a line (day by default)\n"
    "  --place NAME         only that place (letter case aside; \"(no place)\" for the\n"
    "                       way between places)\n"
    "  --format csv|json    CSV with a header, or a JSON array of one object per line\n"
    "  --year YYYY|auto     the year of the first record (auto: found from the weekend\n"
    "                       marks)\n";

static const char ReportHelp[] =
    "Usage: cellstore [-d DIR] report [-o FILE.html] [--from DATE] [--to DATE]\n"
    "                                 [--year YYYY|auto]\n"
    "One self-contained HTML page (no script, nothing from the network): each day a band\n"
    "from 00:00 to 24:00 with a bar per stay in its place's colour, its hours per place\n"
    "beside it, each week's totals below, the places with their cells. It shows the last\n"
    "62 days of the history unless --from or --to (YYYY-MM-DD) ask for others.\n"
    "  -o FILE      write FILE, replacing it (by default standard output)\n"
    "  --from DATE  the first day shown\n"
    "  --to DATE    the last day shown\n"
    "  --year YYYY|auto  the year of the first record\n";

static const char CalendarHelp[] =
    "Usage: cellstore [-d DIR] calendar [-o FILE.ics] [--place NAME] [--year YYYY|auto]\n"
    "The stays in named places as iCalendar (RFC 5545) events: SUMMARY the place's name,\n"
    "DTSTART and DTEND in local time, a UID that is the same each time the same history\n"
    "is exported. The stay under way at the end of the history has no end and no event.\n"
    "  -o FILE       write FILE, replacing it (by default standard output)\n"
    "  --place NAME  only that place (letter case aside)\n"
    "  --year YYYY|auto  the year of the first record\n";

static const char* HelpOf(const char* command) {
    static const struct {
        const char* name;
        const char* help;
    } Helps[] = {{"show", ShowHelp},     {"check", CheckHelp},      {"export", ExportHelp},
                 {"stays", StaysHelp},   {"actions", ActionsHelp},  {"hours", HoursHelp},
                 {"report", ReportHelp}, {"calendar", CalendarHelp}};
    for (const auto& help : Helps) {
        if (strcmp(command, help.name) == 0) {
            return help.help;
        }
    }
    return nullptr;
}

// UTF-8 from the command line to the log store's UTF-16. False when it is not UTF-8
// or does not fit SIZE code units with its terminator.
static bool WideText(const char* text, WCHAR* wide, size_t size) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!utf8) {
        return false;
    }
    locale_t before = uselocale(utf8);
    mbstate_t state = {};
    size_t n = 0, left = strlen(text) + 1;  // with the terminator
    bool converted = true;
    while (converted) {
        char16_t unit;
        size_t used = mbrtoc16(&unit, text, left, &state);
        if (used == 0) {
            break;  // the terminator
        }
        if (used == (size_t)-1 || used == (size_t)-2 || n + 1 >= size) {
            converted = false;
            break;
        }
        wide[n++] = unit;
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
static int Usage(FILE* err, const char* command, const char* format, const char* what) {
    fprintf(err, "cellstore: ");
    fprintf(err, format, what);
    bool known = command && HelpOf(command);
    fprintf(err, "\nTry 'cellstore %s%s--help'.\n", known ? command : "", known ? " " : "");
    return StatusUsage;
}

static bool RecordNumber(const char* text, uint64_t* number) {
    if (!text || !*text || strspn(text, "0123456789") != strlen(text)) {
        return false;
    }
    errno = 0;
    unsigned long long value = strtoull(text, nullptr, 10);
    *number = value;
    return errno == 0;
}

static int UseFolder(const char* folder, FILE* err) {
    struct stat st;
    if (stat(folder, &st) != 0) {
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
    if (strchr(folder, '\\')) {
        // The log store's paths take it for a separator.
        fprintf(err, "cellstore: %s: a folder whose name holds a backslash cannot be read\n",
                folder);
        return StatusUsage;
    }
    static WCHAR wide[DataPathLength];
    if (!WideText(folder, wide, DataPathLength) || !UseDataFolderAt(wide)) {
        fprintf(err, "cellstore: %s: the folder's name is not UTF-8 or too long\n", folder);
        return StatusUsage;
    }
    FolderLabel = folder;
    return StatusDone;
}

int RunCellstore(int argc, char** argv, FILE* out, FILE* err) {
    const char* folder = ".";
    const char* command = nullptr;
    const char* outputPath = nullptr;
    bool help = false, namesOnly = false, quote = true;  // skarn quotes too
    CsvEncoding encoding = CsvWindows1251;
    uint64_t from = 0, to = UINT64_MAX;
    const char* helpTopic = nullptr;
    HoursPeriod by = HoursByDay;
    TableFormat format = FormatText;
    const char* place = nullptr;
    int year = 0;
    int64_t fromDay = INT64_MIN, toDay = INT64_MAX;
    const char* timeUseFault = "";
    // hours, report and calendar: their options; true when NAME is one of COMMAND's,
    // with timeUseFault set when VALUE is wrong.
    auto TimeUseOption = [&](const char* command, const std::string& name, const char* value) {
        timeUseFault = "";
        bool hours = strcmp(command, "hours") == 0, report = strcmp(command, "report") == 0;
        if (name == "--year") {
            char* end = nullptr;
            long number = strtol(value, &end, 10);
            if (strcmp(value, "auto") == 0) {
                year = 0;
            } else if (*value && !*end && number >= 1970 && number <= 9999) {
                year = (int)number;
            } else {
                timeUseFault = "not a year: '%s' (YYYY or auto)";
            }
            return true;
        }
        if ((name == "-o" || name == "--output") && !hours) {
            outputPath = value;
            return true;
        }
        if (name == "--place" && !report) {
            place = value;
            return true;
        }
        if (name == "--by" && hours) {
            if (strcmp(value, "day") == 0) {
                by = HoursByDay;
            } else if (strcmp(value, "week") == 0) {
                by = HoursByWeek;
            } else if (strcmp(value, "month") == 0) {
                by = HoursByMonth;
            } else {
                timeUseFault = "no period '%s' (day, week or month)";
            }
            return true;
        }
        if (name == "--format" && hours) {
            if (strcmp(value, "text") == 0) {
                format = FormatText;
            } else if (strcmp(value, "csv") == 0) {
                format = FormatCsv;
            } else if (strcmp(value, "json") == 0) {
                format = FormatJson;
            } else {
                timeUseFault = "no format '%s' (text, csv or json)";
            }
            return true;
        }
        if ((name == "--from" || name == "--to") && report) {
            int y, m, d;
            char rest;
            if (sscanf(value, "%4d-%2d-%2d%c", &y, &m, &d, &rest) != 3 || m < 1 || m > 12 ||
                d < 1 || d > 31 || CivilFromDays(DaysFromCivil(y, m, d)).day != d) {
                timeUseFault = "not a date: '%s' (YYYY-MM-DD)";
            } else {
                (name == "--from" ? fromDay : toDay) = DaysFromCivil(y, m, d);
            }
            return true;
        }
        return false;
    };
    auto IsTimeUse = [](const char* command) {
        return strcmp(command, "hours") == 0 || strcmp(command, "report") == 0 ||
               strcmp(command, "calendar") == 0;
    };

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Options that take a value: "-o FILE", "--from N" and "--from=N".
        const char* value = nullptr;
        const char* equals = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
        std::string name = equals ? std::string(arg, equals - arg) : std::string(arg);
        bool takesValue = name == "-d" || name == "--dir" || name == "-o" || name == "--output" ||
                          name == "--from" || name == "--to" || name == "--encoding" ||
                          name == "--by" || name == "--place" || name == "--format" ||
                          name == "--year";
        if (takesValue) {
            value = equals ? equals + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) {
                return Usage(err, command, "%s needs a value", name.c_str());
            }
        } else if (equals) {
            return Usage(err, command, "%s takes no value", name.c_str());
        }
        if (name == "-h" || name == "--help") {
            help = true;
        } else if (name == "-d" || name == "--dir") {
            folder = value;
        } else if (!command && arg[0] != '-') {
            command = arg;
            if (!HelpOf(command) && strcmp(command, "help") != 0) {
                return Usage(err, command, "no command '%s'", command);
            }
        } else if (command && strcmp(command, "help") == 0 && arg[0] != '-' && !helpTopic) {
            helpTopic = arg;
        } else if (command && strcmp(command, "show") == 0 &&
                   (name == "--from" || name == "--to")) {
            if (!RecordNumber(value, name == "--from" ? &from : &to)) {
                return Usage(err, command, "not a record index: '%s'", value);
            }
        } else if (command && strcmp(command, "export") == 0 && name == "--names-only") {
            namesOnly = true;
        } else if (command && strcmp(command, "export") == 0 && name == "--quote") {
            quote = true;
        } else if (command && strcmp(command, "export") == 0 && name == "--encoding") {
            if (strcmp(value, "cp1251") == 0) {
                encoding = CsvWindows1251;
            } else if (strcmp(value, "utf8-bom") == 0) {
                encoding = CsvUtf8Bom;
            } else {
                return Usage(err, command, "no encoding '%s' (cp1251 or utf8-bom)", value);
            }
        } else if (command && strcmp(command, "export") == 0 &&
                   (name == "-o" || name == "--output")) {
            outputPath = value;
        } else if (command && IsTimeUse(command) && TimeUseOption(command, name, value)) {
            if (!*timeUseFault) {
                continue;
            }
            return Usage(err, command, timeUseFault, value);
        } else {
            return Usage(err, command,
                         command ? "'%s' is no option of this command" : "'%s' before the command",
                         arg);
        }
    }

    if (help || !command || strcmp(command, "help") == 0) {
        const char* topic = help ? command : helpTopic;
        if (topic && strcmp(topic, "help") == 0) {
            topic = nullptr;
        }
        if (topic && !HelpOf(topic)) {
            return Usage(err, command, "no command '%s'", topic);
        }
        if (!command && !help) {
            fputs(MainHelp, err);  // nothing asked for: the usage is the answer, and an error
            return StatusUsage;
        }
        fputs(topic ? HelpOf(topic) : MainHelp, out);
        return OutputStatus(out, err);
    }
    if (from > to) {
        return Usage(err, command, "%s", "--from is after --to");
    }
    int status = UseFolder(folder, err);
    if (status != StatusDone) {
        return status;
    }
    static WCHAR wideOutput[DataPathLength];
    if (outputPath && (!*outputPath || strchr(outputPath, '\\') ||
                       !WideText(outputPath, wideOutput, DataPathLength))) {
        return Usage(err, command,
                     "%s: the file's name is empty, not UTF-8, too long or holds a backslash",
                     outputPath);
    }

    if (strcmp(command, "show") == 0) {
        return ShowHistory(from, to, out, err);
    }
    if (strcmp(command, "check") == 0) {
        return CheckFiles(out, err);
    }
    if (strcmp(command, "export") == 0) {
        CsvFormat format = {encoding, quote};
        return ExportCsv(outputPath, outputPath ? wideOutput : nullptr, namesOnly, format, out,
                         err);
    }
    if (strcmp(command, "stays") == 0) {
        return ListStays(out, err);
    }
    if (strcmp(command, "hours") == 0) {
        return ListHours(by, place, format, year, out, err);
    }
    if (strcmp(command, "report") == 0) {
        if (fromDay != INT64_MIN && toDay != INT64_MAX && fromDay > toDay) {
            return Usage(err, command, "%s", "--from is after --to");
        }
        return WriteReport(outputPath, fromDay, toDay, year, out, err);
    }
    if (strcmp(command, "calendar") == 0) {
        return WriteCalendar(outputPath, place, year, out, err);
    }
    return ListActions(out, err);
}
