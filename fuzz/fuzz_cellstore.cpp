// The cellstore command over any places.dat and cells.dat: every subcommand runs to
// an exit status without a fault, show lists every whole record, report and calendar
// are whole documents, and the export to a stream gives the bytes of the exporter's
// own run.
#include <string.h>

#include <string>

#include "cellstore.h"
#include "datafolder.h"

static std::string Folder;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeFuzzDataFolder();
    Folder = (FuzzRoot() / "Brindlow").string();  // where the data files are written
    return 0;
}

// Runs cellstore -d FOLDER ARGS, its output into OUTPUT.
static int Run(std::initializer_list<const char*> args, std::string* output) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    FILE* err = fopen("/dev/null", "w");
    FUZZ_CHECK(out && err);
    std::string program = "cellstore", d = "-d";
    char* argv[12] = {program.data(), d.data(), Folder.data()};
    int argc = 3;
    // Writable copies, as a command line's words are (getopt may permute them).
    std::string words[9];
    for (const char* arg : args) {
        words[argc - 3] = arg;
        argv[argc] = words[argc - 3].data();
        ++argc;
    }
    int status = RunCellstore(argc, argv, out, err);
    fclose(out);
    fclose(err);
    output->assign(text, size);
    free(text);
    return status;
}

static size_t Lines(const std::string& text) {
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes give the length of places.dat; cells.dat is the rest.
    if (size < 2) {
        return 0;
    }
    size_t placesSize = (size_t)(data[0] | (data[1] << 8));
    if (placesSize > size - 2) {
        placesSize = size - 2;
    }
    const uint8_t* places = data + 2;
    const uint8_t* cells = places + placesSize;
    size_t cellsSize = size - 2 - placesSize;
    UseDataFolderAt(nullptr);
    WriteDataFile(TEXT("places.dat"), places, placesSize);
    WriteDataFile(TEXT("cells.dat"), cells, cellsSize);

    std::string checked, shown, stays, actions, exported, ignoredAdd;
    int check = Run({"check"}, &checked);
    FUZZ_CHECK(check == StatusDone || check == StatusDamaged);
    FUZZ_CHECK((check == StatusDone) == (checked.find("damaged\n") == std::string::npos));
    if (cellsSize % 8 != 0 || placesSize < 4) {
        FUZZ_CHECK(check == StatusDamaged);
    }

    // The other commands meet only the damage that the device's own reading meets.
    int show = Run({"show"}, &shown);
    FUZZ_CHECK(show == StatusDone || (show == StatusDamaged && check == StatusDamaged));
    FUZZ_CHECK(Lines(shown) == cellsSize / 8);
    FUZZ_CHECK(Run({"stays"}, &stays) == show);
    FUZZ_CHECK(Run({"actions"}, &actions) == show);
    FUZZ_CHECK(Lines(actions) <= 2 * (cellsSize / 8));
    // Flapping cells: proposals and merged stays run as the stays do, merged never more;
    // a new places.dat is made from any file the device loads.
    std::string suggested, merged;
    FUZZ_CHECK(Run({"suggest", "--within", "30"}, &suggested) == show);
    FUZZ_CHECK(Run({"stays", "--merge-short", "10"}, &merged) == show);
    FUZZ_CHECK(Lines(merged) <= Lines(stays));
    std::string newPlaces = Folder + "/new.dat";
    int added = Run({"place", "add", "F", "1", "7", "-o", newPlaces.c_str()}, &ignoredAdd);
    FUZZ_CHECK(added == StatusDone || added == StatusDamaged);
    // Where the time went, in a given year: every stay dated, split at midnight, drawn.
    std::string hours, report, calendar;
    FUZZ_CHECK(Run({"hours", "--by", "week", "--year", "2024"}, &hours) == show);
    FUZZ_CHECK(Run({"report", "--year", "2024"}, &report) == show);
    FUZZ_CHECK(report.size() > 7 && report.compare(report.size() - 8, 8, "</html>\n") == 0);
    FUZZ_CHECK(Run({"calendar", "--year", "2024"}, &calendar) == show);
    FUZZ_CHECK(calendar.size() > 14 &&
               calendar.compare(calendar.size() - 15, 15, "END:VCALENDAR\r\n") == 0);
    // Whatever the names: every line ends in CR LF (and no CR or LF stands alone), is at
    // most 75 octets, and no fold begins inside a character.
    for (size_t at = 0, end; at < calendar.size(); at = end + 2) {
        end = calendar.find("\r\n", at);
        FUZZ_CHECK(end != std::string::npos && end - at <= 75);
        FUZZ_CHECK(calendar.find_first_of("\r\n", at) == end);
        FUZZ_CHECK(end == at ||
                   ((unsigned char)calendar[at + (calendar[at] == ' ')] & 0xC0) != 0x80);
    }

    int exportStatus = Run({"export"}, &exported);
    FUZZ_CHECK(exportStatus == show);
    std::string file = Folder + "/out.csv", ignored;
    remove(file.c_str());
    FUZZ_CHECK(Run({"export", "-o", file.c_str()}, &ignored) == exportStatus);
    FUZZ_CHECK(ReadAndClose(fopen(file.c_str(), "rb")) == exported);

    // The PC's forms: JSON rows and ISO dates with a given year run as the text does;
    // a year found from the marks may fit no history.
    std::string json, sheet;
    FUZZ_CHECK(Run({"show", "--format", "json", "--year", "2024"}, &json) == show);
    FUZZ_CHECK(Run({"stays", "--format", "json", "--year", "2024"}, &json) == show);
    FUZZ_CHECK(Run({"actions", "--format", "json"}, &json) == show);
    FUZZ_CHECK(Run({"check", "--format", "json"}, &json) == check);
    FUZZ_CHECK(Run({"export", "--spreadsheet", "--year", "2024"}, &sheet) == exportStatus);
    int found = Run({"export", "--dates", "iso"}, &sheet);
    FUZZ_CHECK(found == exportStatus || found == StatusDamaged);
    return 0;
}
