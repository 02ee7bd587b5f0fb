// suggest: the neighbouring cells that belong to a place. A phone in a place flips to a
// cell nearby for a few minutes and back; a cell of no place that the history shows
// only in such short excursions from one place is proposed for that place.
#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "cellstore.h"
#include "timeuse.h"

namespace {

enum { DefaultWithin = 10, MaxExcursionCells = 4096 };

struct Candidate {
    int32_t place;  // the place's number
    uint64_t times, minutes;
    bool refused;  // also seen where it is no neighbour of one place
};

struct RunCell {
    CellKey key;
    uint64_t minutes;
};

struct Proposal {
    CellKey key;
    Candidate seen;
};

// The excursions of the history, record by record.
struct Excursions {
    uint64_t within;
    std::unordered_map<CellKey, Candidate> cells;
    const PlaceText* anchor = nullptr;  // the place of the named record before the run
    bool inRun = false, runShort = false;
    CellEntry runStart = {}, last = {};
    std::vector<RunCell> run;  // the run's cells while it may still be short
    int lastCell = -1;         // the run's entry of the record before, for its time

    void Refuse(CellKey key) { cells[key].refused = true; }

    void RefuseRun() {
        for (const RunCell& cell : run) {
            Refuse(cell.key);
        }
        run.clear();
        lastCell = -1;
    }

    void Credit() {
        for (const RunCell& cell : run) {
            auto found = cells.find(cell.key);
            if (found == cells.end()) {
                cells[cell.key] = {anchor->number, 1, cell.minutes, false};
                continue;
            }
            Candidate& seen = found->second;
            if (seen.times == 0 && !seen.refused) {
                seen.place = anchor->number;
            }
            seen.refused = seen.refused || seen.place != anchor->number;  // two places
            seen.times += 1;
            seen.minutes += cell.minutes;
        }
        run.clear();
        lastCell = -1;
    }

    void Add(const CellEntry& entry, bool first) {
        if (!first && lastCell >= 0) {
            run[(size_t)lastCell].minutes += MinutesBetween(last, entry);
        }
        last = entry;
        lastCell = -1;
        const PlaceText* place = PlaceTextOfCell(entry.cellId, entry.lac);
        if (place) {
            if (inRun) {
                uint64_t took = MinutesBetween(runStart, entry);
                bool back = anchor && anchor->number == place->number;
                if (runShort && took < within && back) {
                    Credit();
                } else if (!runShort || took >= within || anchor) {
                    RefuseRun();  // stayed longer, or led elsewhere
                }
                // A short run before the first place came from nowhere known: no evidence.
                run.clear();
            }
            anchor = place;
            inRun = false;
            return;
        }
        if (!inRun) {
            inRun = runShort = true;
            runStart = entry;
        }
        if (runShort && MinutesBetween(runStart, entry) >= within) {
            runShort = false;
            RefuseRun();
        }
        CellKey key = MakeCellKey(entry.cellId, entry.lac);
        if (key == 0) {
            return;  // no cell: its time counts, but it cannot be named
        }
        if (!runShort) {
            Refuse(key);
            return;
        }
        for (size_t i = 0; i < run.size(); ++i) {
            if (run[i].key == key) {
                lastCell = (int)i;
                return;
            }
        }
        if (run.size() >= MaxExcursionCells) {
            runShort = false;  // no flip passes through that many cells
            RefuseRun();
            Refuse(key);
            return;
        }
        run.push_back({key, 0});
        lastCell = (int)run.size() - 1;
    }
};

bool Oftener(const Proposal& a, const Proposal& b) {
    if (a.seen.times != b.seen.times) {
        return a.seen.times > b.seen.times;
    }
    if (a.seen.minutes != b.seen.minutes) {
        return a.seen.minutes > b.seen.minutes;
    }
    if (a.seen.place != b.seen.place) {
        return a.seen.place < b.seen.place;
    }
    return a.key < b.key;
}

// WORD for a POSIX shell: as it is when it holds nothing the shell reads, else quoted.
std::string ShellWord(const std::string& word) {
    bool plain = !word.empty();
    for (unsigned char c : word) {
        plain = plain && (c >= 0x80 || isalnum(c) || strchr("_-.,+:@%/=", c));
    }
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The command line that gives the proposed cells to their places, into a new places.dat.
std::string AdoptingLine(const std::vector<Proposal>& proposals, bool terminal) {
    std::vector<int32_t> places;
    for (const Proposal& p : proposals) {
        if (std::find(places.begin(), places.end(), p.seen.place) == places.end()) {
            places.push_back(p.seen.place);
        }
    }
    // place add reads a word that is a number after a cell as another cell: a place so
    // named comes first, one to a command, each command reading what the one before wrote.
    std::vector<std::string> numbered;
    std::string others;
    bool dashed = false;  // a name that getopt would take for an option
    for (int32_t place : places) {
        char name[CsvFieldBytes];
        (terminal ? PlaceNameText : PlaceNameUtf8)(FirstRecordOfPlace(place)->record, name);
        std::string words = " " + ShellWord(name);
        for (const Proposal& p : proposals) {
            if (p.seen.place == place) {
                words += " " + std::to_string(p.key & 0xFFFF) + " " + std::to_string(p.key >> 16);
            }
        }
        unsigned number;
        if (CellNumber(name, &number)) {
            numbered.push_back(words);
        } else {
            dashed = dashed || name[0] == '-';
            others += words;
        }
    }
    size_t commands = std::max<size_t>(1, numbered.size());
    std::string line = "mkdir -p new";
    for (size_t c = 1; c < commands; ++c) {
        line += " new." + std::to_string(c);
    }
    for (size_t c = 0; c < commands; ++c) {
        std::string from = c == 0 ? FolderLabel : "new." + std::to_string(c);
        std::string words = (c < numbered.size() ? numbered[c] : "") + (c == 0 ? others : "");
        std::string output = c + 1 == commands ? " -o new/places.dat"
                                               : " -o new." + std::to_string(c + 1) + "/places.dat";
        line += " && cellstore";
        if (from != ".") {
            line += " -d " + ShellWord(from);
        }
        if (c == 0 && dashed) {
            line.append(" place").append(output).append(" -- add").append(words);
        } else {
            line.append(" place add").append(words).append(output);
        }
    }
    return line + "\n";
}

}  // namespace

int SuggestCells(const Invocation& how, FILE* out, FILE* err) {
    return WithReading(how, 0, out, err, [&](Reading& reading) {
        FILE* history = reading.history;
        Excursions seen;
        seen.within = how.within ? how.within : (uint32_t)DefaultWithin;
        static RecordReader reader;
        reader.Start(history);
        CellEntry entry = {};
        for (bool first = true; reader.Next(&entry); first = false) {
            seen.Add(entry, first);
        }
        // A short run still under way at the end may yet come back: no evidence either way.
        std::vector<Proposal> proposals;
        for (const auto& cell : seen.cells) {
            if (!cell.second.refused && cell.second.times > 0) {
                proposals.push_back({cell.first, cell.second});
            }
        }
        std::sort(proposals.begin(), proposals.end(), Oftener);

        if (how.format == FormatJson) {
            fputs("[", out);
            for (size_t i = 0; i < proposals.size(); ++i) {
                const Proposal& p = proposals[i];
                char name[CsvFieldBytes];
                PlaceNameUtf8(FirstRecordOfPlace(p.seen.place)->record, name);
                fprintf(out, "%s\n{\"place\": ", i ? "," : "");
                JsonString(out, name);
                fprintf(out, ", \"cell\": %u, \"area\": %u, \"times\": %llu, \"minutes\": %llu}",
                        (unsigned)(p.key & 0xFFFF), (unsigned)(p.key >> 16),
                        (unsigned long long)p.seen.times, (unsigned long long)p.seen.minutes);
            }
            fputs(proposals.empty() ? "]\n" : "\n]\n", out);
        } else if (proposals.empty()) {
            fprintf(out,
                    "No cell of no place is seen only in excursions of under %llu minutes "
                    "from a place and back.\n",
                    (unsigned long long)seen.within);
        } else {
            fprintf(out,
                    "Cells of no place seen only in excursions of under %llu minutes from a place "
                    "and back\n%5s  %5s  %5s  %7s  place\n",
                    (unsigned long long)seen.within, "cell", "area", "times", "time");
            for (const Proposal& p : proposals) {
                char length[24], name[CsvFieldBytes];
                LengthText(p.seen.minutes, length);
                PlaceNameText(FirstRecordOfPlace(p.seen.place)->record, name);
                fprintf(out, "%5u  %5u  %5llu  %7s  %s\n", (unsigned)(p.key & 0xFFFF),
                        (unsigned)(p.key >> 16), (unsigned long long)p.seen.times, length, name);
            }
            fprintf(out,
                    "\nTo give them to their places: a new places.dat in new/, then put it on "
                    "the device\n(handheld push new/places.dat) and start the monitor again:\n%s",
                    AdoptingLine(proposals, how.terminal).c_str());
        }
    });
}
