// place add: a new places.dat with cells given to places, by the log store's own naming,
// so that the file is the one the monitor would save after the same namings.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cellstore.h"

namespace {

// The longest name taken from the command line; a place keeps 31 code units of it.
enum { GivenNameLength = 1024 };

struct Naming {
    const char* name;
    WCHAR wide[GivenNameLength];
    std::vector<CellKey> cells;
};

}  // namespace

bool CellNumber(const char* text, unsigned* number) {
    bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    if (!*digits ||
        strspn(digits, hex ? "0123456789abcdefABCDEF" : "0123456789") != strlen(digits)) {
        return false;
    }
    errno = 0;
    unsigned long value = strtoul(digits, nullptr, hex ? 16 : 10);
    *number = (unsigned)value;
    return errno == 0 && value <= 0xFFFF;
}

namespace {

int PlaceUsage(FILE* err, const std::string& fault) {
    fprintf(err, "cellstore: %s\nTry 'cellstore place --help'.\n", fault.c_str());
    return StatusUsage;
}

// NAME CELL AREA [CELL AREA ...], again for each place, into NAMINGS; the fault if any.
std::string ReadNamings(int count, char** words, std::vector<Naming>* namings) {
    for (int i = 0; i < count;) {
        namings->emplace_back();
        Naming& naming = namings->back();
        naming.name = words[i++];
        if (!WideText(naming.name, naming.wide, GivenNameLength)) {
            return std::string("the name '") + naming.name + "' is not UTF-8 or too long";
        }
        if (!NamesAPlace(naming.wide)) {
            return std::string("'") + naming.name + "' names no place: it is empty or spaces";
        }
        unsigned cell, area;
        while (i < count && CellNumber(words[i], &cell)) {
            if (i + 1 >= count || !CellNumber(words[i + 1], &area)) {
                return std::string("cell ") + words[i] + " of " + naming.name +
                       " wants its AREA after it: a number from 0 to 65535 (or 0x-hex)";
            }
            if (cell == 0 && area == 0) {
                return "cell 0 of area 0 is no cell";
            }
            naming.cells.push_back(MakeCellKey((WORD)cell, (WORD)area));
            i += 2;
        }
        if (naming.cells.empty()) {
            return std::string(naming.name) +
                   " wants its cells: CELL AREA, numbers from 0 to 65535 (or 0x-hex)";
        }
    }
    if (namings->empty()) {
        return "place add wants NAME CELL AREA [CELL AREA ...]";
    }
    return "";
}

// The places the saved file holds: its records with cells, those of one name as one.
int SavedPlaces() {
    NumberPlaces();  // names compared once, not record against record
    std::vector<bool> counted((size_t)PlaceCount(), false);
    int places = 0;
    for (int32_t i = 0; i < Places.count; ++i) {
        bool held = false;
        for (CellKey key : Places.places[i]->cells) {
            held = held || key != 0;
        }
        size_t number = (size_t)PlaceTextOfRecord(i)->number;
        if (held && !counted[number]) {
            counted[number] = true;
            ++places;
        }
    }
    return places;
}

// The table into FINAL (-o PATH), replaced only whole: written beside it, on the disk,
// renamed.
int WriteNewPlaces(const char* final, const char* path, const WCHAR* widePath, FILE* err) {
    std::string folder = final, base = final;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
    base = slash == std::string::npos ? base : base.substr(slash + 1);
    std::string beside = folder + "/." + base + ".XXXXXX";
    int fd = mkstemp(&beside[0]);
    if (fd < 0) {
        fprintf(err, "cellstore: %s: cannot be made: %s\n", path, strerror(errno));
        return StatusOutputFailed;
    }
    // A file as any other the user makes, not mkstemp's private one.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    static WCHAR wideBeside[DataPathLength];
    errno = 0;
    if (!WideText(beside.c_str(), wideBeside, DataPathLength) ||
        !SavePlacesAs(widePath, wideBeside)) {
        int error = errno ? errno : EIO;
        unlink(beside.c_str());
        fprintf(err, "cellstore: %s: writing failed: %s\n", path, strerror(error));
        return StatusOutputFailed;
    }
    return StatusDone;
}

}  // namespace

int PlaceCommand(const Invocation& how, FILE* out, FILE* err) {
    if (how.operandCount == 0 || strcmp(how.operands[0], "add") != 0) {
        return PlaceUsage(err, how.operandCount == 0
                                   ? std::string("place wants what to do: add")
                                   : std::string("place has no '") + how.operands[0] + "' (add)");
    }
    std::vector<Naming> namings;
    std::string fault = ReadNamings(how.operandCount - 1, how.operands + 1, &namings);
    if (!fault.empty()) {
        return PlaceUsage(err, fault);
    }
    if (!how.outputPath) {
        return PlaceUsage(err, "place add writes the new places.dat to FILE: -o FILE");
    }
    if (NamesDeviceFile(how.outputPath, err)) {
        return StatusUsage;
    }
    std::string final;
    if (!RenamedOutputName(how.outputPath, &final, err)) {
        return StatusOutputFailed;
    }
    static WCHAR widePath[DataPathLength];
    if (final.find('\\') != std::string::npos ||
        !WideText(final.c_str(), widePath, DataPathLength)) {
        fprintf(err, "cellstore: %s: the file it names, %s, is too long or holds a backslash\n",
                how.outputPath, final.c_str());
        return StatusUsage;
    }

    ProblemList problems = {};
    bool loaded = false;
    int status = LoadCheckedPlaces(&problems, err, &loaded);
    if (status == StatusMissing) {
        // What the device has before the first naming: the new file holds these alone.
        fprintf(err, "cellstore: %s: no such file; the new one holds only the places given\n",
                FileLabel("places.dat"));
        status = StatusDone;
    } else if (status != StatusDone) {
        return status;
    } else if (!loaded) {
        WarnOfDamage(&problems, FileLabel("places.dat"), err);
        fprintf(err,
                "cellstore: %s: the device loads no place from it and saves none over it; "
                "nothing written\n",
                FileLabel("places.dat"));
        FreePlaces();
        return StatusDamaged;
    } else {
        status = WarnOfDamage(&problems, FileLabel("places.dat"), err);
    }

    int cells = 0;
    for (const Naming& naming : namings) {
        for (CellKey key : naming.cells) {
            if (!AssignCellToPlace(naming.wide, key)) {
                fprintf(err, "cellstore: no memory for another place; nothing written\n");
                FreePlaces();
                return StatusOutputFailed;
            }
            ++cells;
        }
        // The record that took the first cell holds the name as the device keeps it.
        const PlaceRecord* place =
            FindPlaceByCell((WORD)(naming.cells[0] & 0xFFFF), (WORD)(naming.cells[0] >> 16));
        if (!SamePlaceName(place->name, naming.wide)) {
            char name[CsvFieldBytes];
            PlaceNameText(place, name);
            fprintf(err, "cellstore: '%s' is cut to the 31 characters a place keeps: '%s'\n",
                    naming.name, name);
        }
    }
    int written = WriteNewPlaces(final.c_str(), how.outputPath, widePath, err);
    int places = SavedPlaces();
    FreePlaces();
    if (written != StatusDone) {
        return written;
    }
    fprintf(out, "%s: %d %s given; %d %s in the file\n", how.outputPath, cells,
            cells == 1 ? "cell" : "cells", places, places == 1 ? "place" : "places");
    return std::max(status, OutputStatus(out, err));
}
