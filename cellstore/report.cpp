// report: one self-contained HTML page with a band per day from 00:00 to 24:00, a bar
// per stay in its place's colour, the hours per place beside each day and the week's
// totals below. Its size is bounded per day, whatever the records of the day.
#include <math.h>

#include <algorithm>
#include <string>

#include "timeuse.h"

namespace {

enum {
    ShownDays = 62,   // without --from/--to: the last days of the history
    BandLeft = 20,    // where 00:00 lies in a day's picture: room for the scale's labels
    BandWidth = 720,  // half a pixel per minute
    ShortStay = 10,   // minutes; shorter stays side by side become one bar
    MarkMinutes = 4   // the width of the mark of the stay under way
};

const char* const Palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
                               "#e377c2", "#bcbd22", "#17becf", "#7f3c8d", "#11a579", "#e73f74"};
const char NoPlaceColour[] = "#a0a0a0";
const char ShortStaysColour[] = "#404040";

// The same colour for a place on every day and in the legend: by its rank in places.dat.
std::string ColourOf(int rank) {
    if (rank < 0) {
        return NoPlaceColour;
    }
    if (rank < (int)(sizeof Palette / sizeof Palette[0])) {
        return Palette[rank];
    }
    // Further places: hues a golden angle apart, mid lightness.
    double h = fmod(rank * 137.508, 360.0) / 60.0, c = 0.55, x = c * (1 - fabs(fmod(h, 2) - 1));
    double rgb[3] = {0, 0, 0};
    int sector = (int)h;
    static const int Order[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1},
                                    {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    rgb[Order[sector % 6][0]] = c;
    rgb[Order[sector % 6][1]] = x;
    char text[8];
    snprintf(text, sizeof text, "#%02x%02x%02x", (int)((rgb[0] + 0.2) * 255),
             (int)((rgb[1] + 0.2) * 255), (int)((rgb[2] + 0.2) * 255));
    return text;
}

void Html(const char* text, std::string* page) {
    for (const char* c = text; *c; ++c) {
        switch (*c) {
            case '&':
                *page += "&amp;";
                break;
            case '<':
                *page += "&lt;";
                break;
            case '>':
                *page += "&gt;";
                break;
            case '"':
                *page += "&quot;";
                break;
            case '\'':
                *page += "&#39;";
                break;
            default:
                *page += *c;
        }
    }
}

std::string HtmlText(const char* text) {
    std::string html;
    Html(text, &html);
    return html;
}

std::string Minutes(uint64_t minutes) {
    char text[MomentBytes];
    LengthText(minutes, text);
    return text;
}

struct PlaceTime {
    const PlaceText* place;
    uint64_t minutes;
};

void AddTime(std::vector<PlaceTime>* times, const PlaceText* place, uint64_t minutes) {
    for (PlaceTime& time : *times) {
        if (SamePlace(time.place, place)) {
            time.minutes += minutes;
            return;
        }
    }
    times->push_back({place, minutes});
}

struct Page {
    FILE* file;
    std::string text;  // what is not written yet: never more than a day's worth

    void Flush() {
        fwrite(text.data(), 1, text.size(), file);
        text.clear();
    }

    std::string Swatch(const PlaceText* place) const {
        return "<i class=\"sw\" style=\"background:" + ColourOf(place ? place->number : -1) +
               "\"></i>";
    }

    // The hours per place, the longest first.
    void Times(std::vector<PlaceTime>* times, const char* className) {
        std::stable_sort(times->begin(), times->end(), [](const PlaceTime& a, const PlaceTime& b) {
            return a.minutes > b.minutes;
        });
        text += std::string("<ul class=\"") + className + "\">";
        for (const PlaceTime& time : *times) {
            char name[CsvFieldBytes];
            StayPlaceName(time.place, name);
            text += "<li>" + Swatch(time.place) + "<span class=\"pl\">" + HtmlText(name) +
                    "</span> <b>" + Minutes(time.minutes) + "</b></li>";
        }
        text += "</ul>";
    }

    void Bar(LocalMinute from, LocalMinute to, int64_t day, const std::string& colour,
             const std::string& title, const char* className) {
        double x = BandLeft + (double)(from - day * DayMinutes) * BandWidth / DayMinutes;
        double width = (double)(to - from) * BandWidth / DayMinutes;
        char geometry[96];
        snprintf(geometry, sizeof geometry, "x=\"%.1f\" y=\"4\" width=\"%.1f\" height=\"20\"", x,
                 width);
        text += std::string("<rect class=\"") + className + "\" " + geometry + " fill=\"" + colour +
                "\"><title>" + title + "</title></rect>";
    }
};

// "08:12" on the day of the piece, the full date when the stay begins or ends on another.
std::string StayMoment(LocalMinute minute, int64_t day) {
    char text[MomentBytes];
    if (DayOf(minute) == day || minute == (day + 1) * DayMinutes) {
        ClockText(minute, day, text);
    } else {
        MomentText(minute, text);
    }
    return text;
}

std::string StayTitle(const Stay& stay, int64_t day) {
    char name[CsvFieldBytes];
    StayPlaceName(stay.place, name);
    return HtmlText(name) + ": " + StayMoment(stay.from, day) + " \xE2\x80\x93 " +
           StayMoment(StayEnd(stay), day) + " (" + Minutes((uint64_t)(StayEnd(stay) - stay.from)) +
           ")";
}

const char Style[] =
    "body{font:14px/1.3 sans-serif;color:#222;margin:16px;background:#fff}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:15px;margin:14px 0 2px}"
    ".range{margin:0 0 8px;color:#444}.empty{font-size:16px;font-weight:bold}"
    ".day{display:flex;align-items:center;min-height:30px}"
    ".date{width:92px;flex:none;font-variant-numeric:tabular-nums}"
    ".band,.scale{flex:none}.band .bg{fill:#f4f4f4;stroke:#999}.band .grid{stroke:#ddd}"
    ".scale text{font-size:11px;fill:#555;text-anchor:middle}"
    "ul{list-style:none;margin:0;padding:0;display:flex;flex-wrap:wrap;gap:2px 12px}"
    ".hours{margin-left:8px;font-size:12px;flex-wrap:nowrap;white-space:nowrap}.week{margin:4px 0 "
    "0 92px;font-size:13px}"
    ".week::before{content:'Week: ';color:#555}"
    ".sw{display:inline-block;width:10px;height:10px;margin-right:4px;vertical-align:baseline}"
    "table{border-collapse:collapse}td,th{padding:2px 10px 2px 0;text-align:left;"
    "vertical-align:top}td.cells{font-family:monospace;font-size:12px}";

int Rank(const PlaceText* place) {
    return place ? place->number : -1;
}

const char* const WeekdayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The hours along the top of each week.
std::string Scale() {
    std::string svg =
        "<div class=\"day\"><span class=\"date\"></span><svg class=\"scale\" width=\"" +
        std::to_string(BandLeft * 2 + BandWidth) + "\" height=\"16\" aria-hidden=\"true\">";
    for (int hour = 0; hour <= 24; hour += 3) {
        char label[64];
        snprintf(label, sizeof label, "<text x=\"%d\" y=\"12\">%02d:00</text>",
                 BandLeft + hour * BandWidth / 24, hour);
        svg += label;
    }
    return svg + "</svg></div>";
}

std::string Grid() {
    std::string path = "<path class=\"grid\" d=\"";
    for (int hour = 1; hour < 24; ++hour) {
        path += "M" + std::to_string(BandLeft + hour * BandWidth / 24) + " 2v24";
    }
    return path + "\"/>";
}

}  // namespace

int WriteReport(const Invocation& how, FILE* out, FILE* err) {
    int64_t fromDay = how.fromDay, toDay = how.toDay;
    Reading reading;
    int status = OpenReading(how, ReadWithYear | ReadOutput, out, err, &reading);
    if (!reading.history) {
        return status;
    }
    FILE* file = reading.output.file;

    // First the history's days, for the range shown.
    bool any = false;
    int64_t firstDay = 0, lastDay = 0;
    ForEachStay(reading, [&](const Stay& stay) {
        int64_t begins = DayOf(stay.from), ends = DayOf(StayEnd(stay));
        firstDay = any ? std::min(firstDay, begins) : begins;
        lastDay = any ? std::max(lastDay, ends) : ends;
        any = true;
    });
    bool asked = fromDay != INT64_MIN || toDay != INT64_MAX;
    if (!asked) {
        toDay = lastDay;
        fromDay = lastDay - (ShownDays - 1);
    } else if (fromDay == INT64_MIN) {
        fromDay = toDay - (ShownDays - 1);
    } else if (toDay == INT64_MAX) {
        toDay = std::max(fromDay, lastDay);
    }
    int64_t shownFrom = std::max(fromDay, firstDay), shownTo = std::min(toDay, lastDay);

    Page page = {file, ""};
    char first[MomentBytes], last[MomentBytes], askedFrom[MomentBytes], askedTo[MomentBytes],
        shownFromText[MomentBytes], shownToText[MomentBytes];
    DateText(shownFrom, shownFromText);
    DateText(shownTo, shownToText);
    DateText(firstDay, first);
    DateText(lastDay, last);
    DateText(fromDay, askedFrom);
    DateText(toDay, askedTo);
    page.text =
        std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">") +
        "<meta name=\"viewport\" content=\"width=device-width\"><title>Where the time " + "went" +
        (any && shownFrom <= shownTo ? std::string(": ") + shownFromText + " to " + shownToText
                                     : "") +
        "</title><style>" + Style + "</style></head><body>\n<h1>Where the time went</h1>\n";
    if (!any) {
        page.text += "<p class=\"empty\">The history is empty: cells.dat holds no record.</p>\n";
    } else {
        page.text +=
            std::string("<p class=\"range\">The history runs from ") + first + " to " + last + ". ";
        if (shownFrom > shownTo) {
            page.text += std::string("</p>\n<p class=\"empty\">No day of it lies between ") +
                         askedFrom + " and " + askedTo + ".</p>\n";
        } else {
            page.text += std::string("Shown: ") + shownFromText + " to " + shownToText + ", " +
                         std::to_string(shownTo - shownFrom + 1) + " day" +
                         (shownTo > shownFrom ? "s" : "") +
                         (asked ? " (as asked)" : " (the last 62 days at most)") + ".</p>\n";
        }
    }
    // The legend: every place of places.dat, and the way between them.
    page.text += "<ul class=\"legend\">";
    for (int32_t number = 0; number < PlaceCount(); ++number) {
        const PlaceText* place = FirstRecordOfPlace(number);
        char name[CsvFieldBytes];
        StayPlaceName(place, name);
        page.text += "<li>" + page.Swatch(place) + HtmlText(name) + "</li>";
    }
    page.text += "<li>" + page.Swatch(nullptr) + "(no place)</li><li><i class=\"sw\" " +
                 "style=\"background:" + ShortStaysColour + "\"></i>short stays side by side " +
                 "(under " + std::to_string(ShortStay) + " minutes each)</li></ul>\n";
    page.Flush();

    // Then the days, one at a time.
    bool dayOpen = false, weekOpen = false;
    int64_t day = 0, week = 0;
    std::vector<PlaceTime> dayTimes, weekTimes;
    dayTimes.reserve((size_t)Places.count + 1);
    weekTimes.reserve((size_t)Places.count + 1);
    // Stays shorter than ShortStay in a row, drawn as one bar.
    struct {
        int count;
        LocalMinute from, to;
        Stay stay;  // the only one when count is 1
    } shortRun = {0, 0, 0, {}};
    auto endShortRun = [&]() {
        if (shortRun.count == 1) {
            page.Bar(shortRun.from, shortRun.to, day, ColourOf(Rank(shortRun.stay.place)),
                     StayTitle(shortRun.stay, day), "stay");
        } else if (shortRun.count > 1) {
            std::string title = StayMoment(shortRun.from, day) + " \xE2\x80\x93 " +
                                StayMoment(shortRun.to, day) + ": " +
                                std::to_string(shortRun.count) + " short stays (" +
                                Minutes((uint64_t)(shortRun.to - shortRun.from)) + ")";
            page.Bar(shortRun.from, shortRun.to, day, ShortStaysColour, title, "short");
        }
        shortRun.count = 0;
    };
    auto endDay = [&]() {
        endShortRun();
        page.text += "</svg>";
        page.Times(&dayTimes, "hours");
        page.text += "</div>\n";
        dayTimes.clear();
        dayOpen = false;
        page.Flush();
    };
    auto endWeek = [&]() {
        page.Times(&weekTimes, "week");
        page.text += "</section>\n";
        weekTimes.clear();
        weekOpen = false;
        page.Flush();
    };
    auto beginDay = [&](int64_t newDay) {
        if (dayOpen) {
            endDay();
        }
        int64_t newWeek = newDay - WeekdayOf(newDay);
        if (weekOpen && newWeek != week) {
            endWeek();
        }
        if (!weekOpen) {
            char monday[MomentBytes];
            DateText(newWeek, monday);
            page.text +=
                std::string("<section><h2>Week from Monday ") + monday + "</h2>" + Scale() + "\n";
            weekOpen = true;
            week = newWeek;
        }
        char date[MomentBytes];
        DateText(newDay, date);
        page.text +=
            std::string("<div class=\"day\" id=\"d") + date + "\"><span class=\"date\">" +
            WeekdayNames[WeekdayOf(newDay)] + " " + (date + 8) + "." + std::string(date + 5, 2) +
            "</span><svg class=\"band\"" + " width=\"" + std::to_string(BandLeft * 2 + BandWidth) +
            "\" height=\"28\"><rect class=\"bg\" x=\"" + std::to_string(BandLeft) +
            "\" y=\"2\" width=\"" + std::to_string(BandWidth) + "\" height=\"24\"/>" + Grid();
        dayOpen = true;
        day = newDay;
    };
    ForEachStay(reading, [&](const Stay& stay) {
        if (!stay.ended) {
            int64_t at = DayOf(stay.from);
            if (at < shownFrom || at > shownTo) {
                return;
            }
            if (!dayOpen || at != day) {
                beginDay(at);
            }
            endShortRun();
            char name[CsvFieldBytes];
            StayPlaceName(stay.place, name);
            LocalMinute end = std::min(stay.from + MarkMinutes, (at + 1) * DayMinutes);
            page.Bar(stay.from, end, day, ColourOf(Rank(stay.place)),
                     HtmlText(name) + ": from " + StayMoment(stay.from, day) +
                         ", under way when the files were copied",
                     "open");
            return;
        }
        SplitAtMidnight(stay, [&](const Stay& piece, int64_t at, LocalMinute from, LocalMinute to) {
            if (at < shownFrom || at > shownTo) {
                return;
            }
            if (!dayOpen || at != day) {
                beginDay(at);
            }
            AddTime(&dayTimes, piece.place, (uint64_t)(to - from));
            AddTime(&weekTimes, piece.place, (uint64_t)(to - from));
            if (to - from >= ShortStay) {
                endShortRun();
                page.Bar(from, to, day, ColourOf(Rank(piece.place)), StayTitle(piece, day), "stay");
                return;
            }
            if (shortRun.count == 0) {
                shortRun.from = from;
                shortRun.stay = piece;
            }
            ++shortRun.count;
            shortRun.to = to;
        });
    });
    if (dayOpen) {
        endDay();
    }
    if (weekOpen) {
        endWeek();
    }

    // The places with their cells.
    page.text += "<h2>Places</h2>\n<table><tr><th>place</th><th>cells (identity, area)</th></tr>";
    for (int32_t number = 0; number < PlaceCount(); ++number) {
        const PlaceText* place = FirstRecordOfPlace(number);
        char name[CsvFieldBytes];
        StayPlaceName(place, name);
        page.text += "<tr><td>" + page.Swatch(place) + HtmlText(name) + "</td><td class=\"cells\">";
        bool firstCell = true;
        for (int32_t i = 0; i < Places.count; ++i) {
            if (!SamePlace(PlaceTextOfRecord(i), place)) {
                continue;
            }
            for (CellKey key : Places.places[i]->cells) {
                if (key == 0) {
                    continue;
                }
                char cell[24];
                snprintf(cell, sizeof cell, "%s%04u %04u", firstCell ? "" : ", ", key & 0xFFFF,
                         key >> 16);
                page.text += cell;
                firstCell = false;
            }
        }
        page.text += "</td></tr>";
        page.Flush();
    }
    page.text += "<tr><td>" + page.Swatch(nullptr) +
                 "(no place)</td><td>every other cell</td></tr></table>\n</body></html>\n";
    page.Flush();

    return CloseReading(&reading, status, err);
}
