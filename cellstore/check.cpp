// check: every problem of the two files, with where it lies.
#include <algorithm>

#include "cellstore.h"

// The worst status met is carried along with std::max, so a missing cells.dat (3) beside a damaged
// places.dat (1) exits with 3. A trouble with one file does not keep the other from being checked.
int CheckFiles(const Invocation& how, FILE* out, FILE* err) {
    bool json = how.format == FormatJson;
    JsonProblems = json;
    JsonProblemRows = 0;
    if (json) {
        // This array stays open while both files are read, because ReportProblem writes each
        // problem into it as it is found. The line of each file therefore waits in a buffer and is
        // printed after the array is closed.
        fprintf(out, "{\"problems\": [");
    }
    // The line of each file, after the problems: in JSON the problems come first.
    char cellsLine[160] = "", placesLine[160] = "";
    int status = StatusDone;
    ProblemList cells = {out, 0, {}};
    int opened;
    FILE* history = OpenHistory(err, &opened);
    status = std::max(status, opened);
    if (history) {
        int read = CheckHistory(history, true, &cells, err);
        status = std::max(status, read);
        // Records are 8 bytes, so the count below rounds down: 83 bytes give 10 records, and the 3
        // bytes left over are not counted.
        fseeko(history, 0, SEEK_END);
        long long size = ftello(history);
        fclose(history);
        if (read == StatusDone && json) {
            snprintf(cellsLine, sizeof cellsLine, "\"state\": \"%s\", \"records\": %lld",
                     cells.count == 0 ? "sound" : "damaged", size / 8);
        } else if (read == StatusDone) {
            fprintf(out, "%s: %lld records, %s\n", FileLabel("cells.dat"), size / 8,
                    cells.count == 0 ? "sound" : "damaged");
        }
    }

    ProblemList places = {out, 0, {}};
    bool loaded = false;
    int placesStatus = LoadCheckedPlaces(&places, err, &loaded, true);
    // The status is left as it was here, so a missing places.dat beside a sound cells.dat still
    // exits with 0.
    if (placesStatus == StatusMissing) {
        // What the device has until the first place is named.
        if (json) {
            snprintf(placesLine, sizeof placesLine, "\"state\": \"missing\", \"places\": 0");
        } else {
            fprintf(out, "%s: no such file: no place named yet\n", FileLabel("places.dat"));
        }
    } else if (placesStatus == StatusDone) {
        if (json) {
            snprintf(placesLine, sizeof placesLine, "\"state\": \"%s\", \"places\": %d",
                     places.count == 0 ? "sound" : "damaged", (int)Places.count);
        } else {
            fprintf(out, "%s: %d places, %s\n", FileLabel("places.dat"), (int)Places.count,
                    places.count == 0 ? "sound" : "damaged");
        }
    } else {
        status = std::max(status, placesStatus);
    }
    // Places.count had to be read before this, while the table was still loaded.
    FreePlaces();
    if (json) {
        fprintf(out, "\n],\n\"files\": [");
        bool first = true;
        for (const auto& file :
             {std::make_pair("cells.dat", cellsLine), std::make_pair("places.dat", placesLine)}) {
            // An empty line means that the file gave no result, and it is then left out of the
            // list. The comma hangs on what was printed before, not on the position in the list.
            if (*file.second) {
                fprintf(out, "%s\n{\"file\": ", first ? "" : ",");
                JsonString(out, FileLabel(file.first));
                fprintf(out, ", %s}", file.second);
                first = false;
            }
        }
        fprintf(out, "\n]}\n");
        JsonProblems = false;
    }
    if (cells.count + places.count > 0) {
        status = std::max(status, (int)StatusDamaged);
    }
    return std::max(status, OutputStatus(out, err));
}
