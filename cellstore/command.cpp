// The command line: the folder, the subcommand and its options, and the help texts.
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <uchar.h>

#include <string>

#include "cellstore.h"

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

static const char* HelpOf(const char* command) {
    static const struct {
        const char* name;
        const char* help;
    } Helps[] = {{"show", ShowHelp},
                 {"check", CheckHelp},
                 {"export", ExportHelp},
                 {"stays", StaysHelp},
                 {"actions", ActionsHelp}};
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

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Options that take a value: "-o FILE", "--from N" and "--from=N".
        const char* value = nullptr;
        const char* equals = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
        std::string name = equals ? std::string(arg, equals - arg) : std::string(arg);
        bool takesValue = name == "-d" || name == "--dir" || name == "-o" || name == "--output" ||
                          name == "--from" || name == "--to" || name == "--encoding";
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
    return ListActions(out, err);
}
