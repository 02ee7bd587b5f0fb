// check: every problem of the two files, with where it lies.
#include <algorithm>

#include "cellstore.h"

int CheckFiles(FILE* out, FILE* err) {
    int status = StatusDone;
    ProblemList cells = {out, 0, {}};
    int opened;
    FILE* history = OpenHistory(err, &opened);
    status = std::max(status, opened);
    if (history) {
        int read = CheckHistory(history, true, &cells, err);
        status = std::max(status, read);
        fseeko(history, 0, SEEK_END);
        long long size = ftello(history);
        fclose(history);
        if (read == StatusDone) {
            fprintf(out, "%s: %lld records, %s\n", FileLabel("cells.dat"), size / 8,
                    cells.count == 0 ? "sound" : "damaged");
        }
    }

    ProblemList places = {out, 0, {}};
    bool loaded = false;
    int placesStatus = LoadCheckedPlaces(&places, err, &loaded);
    if (placesStatus == StatusMissing) {
        // What the device has until the first place is named.
        fprintf(out, "%s: no such file: no place named yet\n", FileLabel("places.dat"));
    } else if (placesStatus == StatusDone) {
        fprintf(out, "%s: %d places, %s\n", FileLabel("places.dat"), (int)Places.count,
                places.count == 0 ? "sound" : "damaged");
    } else {
        status = std::max(status, placesStatus);
    }
    FreePlaces();
    if (cells.count + places.count > 0) {
        status = std::max(status, (int)StatusDamaged);
    }
    return std::max(status, OutputStatus(out, err));
}
