// report: one self-contained HTML page with a band per day from 00:00 to 24:00, a bar
// per stay in its place's colour, the hours per place beside each day (below it on a
// narrow screen or on paper) and the week's totals below. Its size is bounded per day,
// whatever the records of the day; its cost is linear in the records and the places.

#include <algorithm>
#include <string>
#include <string_view>

#include "timeuse.h"

namespace {

enum {
    ShownDays = 62,  // without --from/--to: the last days of the history
    ShortStay = 10,  // minutes; shorter stays side by side become one bar
    MarkMinutes = 4  // the width of the mark of the stay under way
};

const char NoPlaceColour[] = "#a0a0a0";
const char ShortStaysColour[] = "#404040";
const char EnDash[] = " \xE2\x80\x93 ";

// Colours told apart at a glance (Kelly's colours of greatest contrast and a few
// lighter ones beside them), none near the grey of the way or the dark of the short
// stays.
const char* const Palette[] = {"#f3c300", "#875692", "#f38400", "#a1caf1", "#be0032", "#c2b280",
                               "#008856", "#e68fac", "#0067a5", "#f99379", "#604e97", "#f6a600",
                               "#b3446c", "#dcd300", "#882d17", "#8db600", "#654522", "#e25822",
                               "#607990", "#d86684", "#66b799", "#66a3c9", "#bad366"};

// A place's colour from its name, letter case aside, so that it is the same in every
// report: one of the palette's by a hash of the name.
const char* ColourOfName(const WCHAR* name) {
    WCHAR folded[PlaceNameLength];
    FoldPlaceName(name, folded);
    uint32_t hash = 2166136261u;
    for (int i = 0; i < PlaceNameLength && folded[i]; ++i) {
        hash = (hash ^ (folded[i] & 0xFF)) * 16777619u;
        hash = (hash ^ (folded[i] >> 8)) * 16777619u;
    }
    hash ^= hash >> 16;
    hash *= 0x7feb352du;
    hash ^= hash >> 15;
    return Palette[hash % (sizeof Palette / sizeof Palette[0])];
}

// Appends TEXT with the five characters escaped that have a meaning in markup, quotes included, so
// the result fits both element text and attributes. Place names must pass through here before they
// reach the page.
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

std::string Minutes(uint64_t minutes) {
    char text[MomentBytes];
    LengthText(minutes, text);
    return text;
}

std::string Date(int64_t day) {
    char text[MomentBytes];
    DateText(day, text);
    return text;
}

// Where the tables by record or by place number keep RECORD: the way (-1) first.
size_t Index(int32_t record) {
    return record < 0 ? 0 : (size_t)record + 1;
}
int32_t RecordOf(const PlaceText* place) {
    return place ? place->index : -1;
}
int32_t NumberOf(const PlaceText* place) {
    return place ? place->number : -1;
}

// Pieces of text appended to PAGE in turn.
void Put(std::string* page, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) {
        page->append(piece.data(), piece.size());
    }
}

// What the page shows of each record of the table, made once per run: its swatch in
// its place's colour and its name, one after the other in TEXT; index 0 is the way
// between places, record R is at R + 1.
struct ReportPlaces {
    std::string text;
    std::vector<size_t> at;  // where each one's swatch begins; its name follows

    void Make() {
        text.reserve((size_t)Places.count * 64);
        at.reserve((size_t)Places.count + 2);
        Add(NoPlaceColour, "(no place)");
        for (int32_t i = 0; i < Places.count; ++i) {
            const PlaceText* place = PlaceTextOfRecord(i);
            int32_t first = FirstRecordOfPlace(place->number)->index;
            // A copy: TEXT may move as it grows.
            std::string colour =
                first == i ? ColourOfName(place->record->name) : std::string(Colour(first));
            std::string html;
            Html(place->name, &html);
            Add(colour, html);
        }
        at.push_back(text.size());
    }
    std::string_view Swatch(int32_t record) const { return Piece(record).substr(0, SwatchLength); }
    std::string_view Colour(int32_t record) const { return Swatch(record).substr(ColourAt, 7); }
    std::string_view Name(int32_t record) const { return Piece(record).substr(SwatchLength); }
    std::string_view Swatch(const PlaceText* place) const { return Swatch(RecordOf(place)); }
    std::string_view Colour(const PlaceText* place) const { return Colour(RecordOf(place)); }
    std::string_view Name(const PlaceText* place) const { return Name(RecordOf(place)); }

private:
    static constexpr char SwatchStart[] = "<i class=\"sw\" style=\"background:";
    static constexpr size_t ColourAt = sizeof SwatchStart - 1, SwatchLength = ColourAt + 7 + 6;

    void Add(std::string_view colour, std::string_view name) {
        at.push_back(text.size());
        Put(&text, {SwatchStart, colour, "\"></i>", name});
    }
    std::string_view Piece(int32_t record) const {
        size_t from = at[Index(record)], to = at[Index(record) + 1];
        return std::string_view(text).substr(from, to - from);
    }
};

// The time per place over a day or a week, in the order the places came.
struct Tallies {
    struct Row {
        const PlaceText* place;  // the first met of its place, for the name
        uint64_t minutes;
    };
    std::vector<Row> rows;
    std::vector<int32_t> slot;  // by place number + 1: its row, or -1

    void Start() { slot.assign((size_t)PlaceCount() + 1, -1); }
    void Add(const Stay& stay, uint64_t minutes) {
        int32_t& at = slot[Index(NumberOf(stay.place))];
        if (at < 0) {
            at = (int32_t)rows.size();
            rows.push_back({stay.place, 0});
        }
        rows[(size_t)at].minutes += minutes;
    }
    // The rows as a list, the longest first, and then none.
    void Write(const ReportPlaces& places, const char* className, std::string* page) {
        for (const Row& row : rows) {
            slot[Index(NumberOf(row.place))] = -1;
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.minutes > b.minutes; });
        *page += std::string("<ul class=\"") + className + "\">";
        for (const Row& row : rows) {
            Put(page, {"<li>", places.Swatch(row.place), "<span class=\"pl\">",
                       places.Name(row.place), "</span> <b>", Minutes(row.minutes), "</b></li>"});
        }
        *page += "</ul>";
        rows.clear();
    }
};

// "08:12" on the day of the piece, the full date when the stay begins or ends on another.
std::string StayMoment(LocalMinute minute, int64_t day) {
    char text[MomentBytes];
    // Midnight at the end of DAY already belongs to the next day by DayOf, but it is still this
    // day's end and needs no date.
    if (DayOf(minute) == day || minute == (day + 1) * DayMinutes) {
        ClockText(minute, day, text);
    } else {
        MomentText(minute, text);
    }
    return text;
}

const char Style[] =
    "body{font:14px/1.35 sans-serif;color:#222;margin:16px;background:#fff}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:15px;margin:16px 0 4px}"
    ".range{margin:0 0 8px;color:#444}.empty{font-size:16px;font-weight:bold}"
    "ul{list-style:none;margin:0;padding:0;display:flex;flex-wrap:wrap;gap:2px 12px}"
    "li{overflow-wrap:anywhere}"
    ".sw{display:inline-block;width:10px;height:10px;margin-right:4px}"
    ".day{display:grid;grid-template-columns:5.5em minmax(0,792px);column-gap:8px;"
    "align-items:center;min-height:30px}"
    ".date{font-variant-numeric:tabular-nums;white-space:nowrap}"
    ".band{display:block;width:calc(100% - 32px);height:28px;margin:0 16px}"
    ".band .bg{fill:#f4f4f4;stroke:#999}.band .grid{stroke:#ddd}.band rect{shape-rendering:"
    "crispEdges}"
    ".hrs{position:relative;height:16px;margin:0 16px;font-size:11px;color:#555}"
    ".hrs span{position:absolute;top:0;transform:translateX(-50%)}"
    ".hours{grid-column:2;margin:0 16px 6px;font-size:12px}"
    ".week{margin:4px 0 0 calc(5.5em + 24px);font-size:13px}"
    ".week::before{content:'Week: ';color:#555}"
    "table{border-collapse:collapse}td,th{padding:2px 10px 2px 0;text-align:left;"
    "vertical-align:top;overflow-wrap:anywhere}td.cells{font-family:monospace;font-size:12px}"
    "td.cells span{white-space:nowrap}"
    "@media (min-width:1100px){.day{grid-template-columns:5.5em minmax(0,792px) "
    "minmax(0,1fr)}.hours{grid-column:3;margin:4px 0}}"
    "@media (max-width:540px){body{margin:12px}.day{grid-template-columns:minmax(0,1fr)}"
    ".hours{grid-column:1}.scale .date{display:none}.hrs span:nth-child(even){display:none}"
    ".week{margin-left:16px}}"
    "@page{margin:12mm}"
    "@media print{body{margin:0}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    ".day,.week,tr{break-inside:avoid}h2{break-after:avoid}}";

const char* const WeekdayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};

// The hours along the top of each week, where the bands have them.
std::string Scale() {
    std::string scale =
        "<div class=\"day scale\" aria-hidden=\"true\"><span class=\"date\">"
        "</span><div class=\"hrs\">";
    for (int hour = 0; hour <= 24; hour += 3) {
        char label[80];
        snprintf(label, sizeof label, "<span style=\"left:%g%%\">%02d:00</span>", hour * 100 / 24.0,
                 hour);
        scale += label;
    }
    return scale + "</div></div>";
}

// The days shown: the last ShownDays of the history, or as asked.
struct Range {
    bool any;                // the history has a stay
    int64_t first, last;     // its days
    bool asked;              // --from or --to
    int64_t from, to;        // the days asked, their ends filled in
    int64_t shown, shownTo;  // the days of the history among them
};

Range FindRange(const Invocation& how, int64_t first, int64_t last, bool any) {
    Range range = {any,         first,     last, how.fromDay != INT64_MIN || how.toDay != INT64_MAX,
                   how.fromDay, how.toDay, 0,    0};
    if (!range.asked) {
        range.to = last;
        range.from = last - (ShownDays - 1);
    } else if (range.from == INT64_MIN) {
        range.from = range.to - (ShownDays - 1);
    } else if (range.to == INT64_MAX) {
        range.to = std::max(range.from, last);
    }
    range.shown = std::max(range.from, first);
    range.shownTo = std::min(range.to, last);
    return range;
}

// The history's days, and where a walk over the days shown may begin: at the first
// stay that ends on or after the first of them (no stay before it has a piece on them).
// Kept for the latest days, whichever turn out to be shown, in bounded memory.
class HistorySpan {
public:
    bool any = false;
    int64_t first = 0, last = 0;  // of the stays' beginnings and ends

    HistorySpan(const Invocation& how, StayStart beginning) : beginning_(beginning) {
        fixed_ = how.fromDay != INT64_MIN || how.toDay != INT64_MAX;
        from_ = how.fromDay != INT64_MIN ? how.fromDay : how.toDay - (ShownDays - 1);
    }

    void Add(const Stay& stay) {
        int64_t begins = DayOf(stay.from), ends = DayOf(StayEnd(stay));
        first = any ? std::min(first, begins) : begins;
        last = any ? std::max(last, ends) : ends;
        any = true;
        if (fixed_) {
            if (!found_ && ends >= from_) {
                found_ = true;
                fromStart_ = StartOf(stay);
            }
            return;
        }
        // The first stay to end on each day: a day more than the buckets hold before
        // the last is never shown.
        Bucket& bucket = buckets_[(uint64_t)ends % Buckets];
        if (!bucket.used || bucket.day < ends) {
            bucket = {true, ends, StartOf(stay)};
        }
    }

    StayStart Start(const Range& range) const {
        if (range.shown <= first) {
            return beginning_;
        }
        if (fixed_) {
            return found_ ? fromStart_ : beginning_;
        }
        const Bucket* earliest = nullptr;
        for (const Bucket& bucket : buckets_) {
            if (bucket.used && bucket.day >= range.shown &&
                (!earliest || bucket.start.record < earliest->start.record)) {
                earliest = &bucket;
            }
        }
        return earliest ? earliest->start : beginning_;
    }

private:
    static constexpr int Buckets = 64;
    static_assert(Buckets >= (int)ShownDays, "a bucket for every day shown");
    struct Bucket {
        bool used;
        int64_t day;
        StayStart start;
    };
    StayStart beginning_;
    bool fixed_;    // --from or --to: the first day shown is known
    int64_t from_;  // ... and this is it, unless the history begins later
    bool found_ = false;
    StayStart fromStart_ = {};
    Bucket buckets_[Buckets] = {};
};

struct Page {
    FILE* file;
    std::string text;  // what is not written yet: never more than a day's worth

    void Flush() {
        fwrite(text.data(), 1, text.size(), file);
        text.clear();
    }
};

void WriteHead(const Range& range, Page* page) {
    bool days = range.any && range.shown <= range.shownTo;
    page->text = std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">") +
                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" +
                 "<title>Where the time went" +
                 (days ? ": " + Date(range.shown) + " to " + Date(range.shownTo) : "") +
                 "</title><style>" + Style +
                 "</style></head><body>\n<main>\n<h1>Where the time went</h1>\n";
    if (!range.any) {
        page->text += "<p class=\"empty\">The history is empty: cells.dat holds no record.</p>\n";
        return;
    }
    page->text += "<p class=\"range\">The history runs from " + Date(range.first) + " to " +
                  Date(range.last) + ". ";
    if (!days) {
        page->text += "</p>\n<p class=\"empty\">No day of it lies between " + Date(range.from) +
                      " and " + Date(range.to) + ".</p>\n";
        return;
    }
    page->text += "Shown: " + Date(range.shown) + " to " + Date(range.shownTo) + ", " +
                  std::to_string(range.shownTo - range.shown + 1) + " day" +
                  (range.shownTo > range.shown ? "s" : "") +
                  (range.asked ? " (as asked)" : " (the last 62 days at most)") + ".</p>\n";
}

// The legend: every place of places.dat, and the way between them.
void WriteLegend(const ReportPlaces& places, Page* page) {
    page->text += "<ul class=\"legend\">";
    for (int32_t number = 0; number < PlaceCount(); ++number) {
        const PlaceText* place = FirstRecordOfPlace(number);
        Put(&page->text, {"<li>", places.Swatch(place), places.Name(place), "</li>"});
        if (page->text.size() > (1 << 16)) {
            page->Flush();
        }
    }
    Put(&page->text, {"<li>", places.Swatch(-1), "(no place)</li>"});
    page->text += std::string("<li><i class=\"sw\" ") + "style=\"background:" + ShortStaysColour +
                  "\"></i>short stays side by side " + "(under " + std::to_string(ShortStay) +
                  " minutes each)</li></ul>\n";
    page->Flush();
}

// The days and weeks, written as the stays come.
class Days {
public:
    Days(const ReportPlaces& places, const Range& range, Page* page)
        : places_(places), range_(range), page_(page) {
        dayTimes_.Start();
        weekTimes_.Start();
    }

    void Take(const Stay& stay) {
        if (!stay.ended) {
            int64_t at = DayOf(stay.from);
            if (Shows(at)) {
                EndShortRun();
                LocalMinute end = std::min(stay.from + MarkMinutes, (at + 1) * DayMinutes);
                Bar(stay.from, end, places_.Colour(stay.place),
                    std::string(places_.Name(stay.place)) + ": from " +
                        StayMoment(stay.from, day_) + ", under way when the files were copied",
                    "open");
            }
            return;
        }
        // A stay across midnight counts on both days.
        LocalMinute end = StayEnd(stay);
        for (LocalMinute at = stay.from; at < end;) {
            LocalMinute to = std::min(end, (DayOf(at) + 1) * DayMinutes);
            Piece(stay, DayOf(at), at, to);
            at = to;
        }
    }

    void Finish() {
        if (dayOpen_) {
            EndDay();
        }
        if (weekOpen_) {
            EndWeek();
        }
    }

private:
    // Whether day AT is shown; if so it is the day open.
    bool Shows(int64_t at) {
        if (at < range_.shown || at > range_.shownTo) {
            return false;
        }
        if (!dayOpen_ || at != day_) {
            BeginDay(at);
        }
        return true;
    }

    void Piece(const Stay& piece, int64_t at, LocalMinute from, LocalMinute to) {
        if (!Shows(at)) {
            return;
        }
        dayTimes_.Add(piece, (uint64_t)(to - from));
        weekTimes_.Add(piece, (uint64_t)(to - from));
        if (to - from >= ShortStay) {
            EndShortRun();
            Bar(from, to, places_.Colour(piece.place), Title(piece), "stay");
            return;
        }
        if (shortRun_.count == 0) {
            shortRun_.from = from;
            shortRun_.piece = piece;
        }
        ++shortRun_.count;
        shortRun_.to = to;
    }

    // The stay's place, times and length.
    std::string Title(const Stay& stay) const {
        return std::string(places_.Name(stay.place)) + ": " + StayMoment(stay.from, day_) + EnDash +
               StayMoment(StayEnd(stay), day_) + " (" +
               Minutes((uint64_t)(StayEnd(stay) - stay.from)) + ")";
    }

    // A bar from FROM to TO of the open day, its title also a part of the band's label.
    void Bar(LocalMinute from, LocalMinute to, std::string_view colour, const std::string& title,
             const char* className) {
        Put(&bars_,
            {"<rect class=\"", className, "\" x=\"", std::to_string(from - day_ * DayMinutes),
             "\" y=\"4\" width=\"", std::to_string(to - from), "\" height=\"20\" fill=\"", colour,
             "\"><title>", title, "</title></rect>"});
        label_ += (label_.empty() ? ": " : "; ") + title;
    }

    // Stays shorter than ShortStay in a row, drawn as one bar.
    void EndShortRun() {
        if (shortRun_.count == 1) {
            Bar(shortRun_.from, shortRun_.to, places_.Colour(shortRun_.piece.place),
                Title(shortRun_.piece), "stay");
        } else if (shortRun_.count > 1) {
            Bar(shortRun_.from, shortRun_.to, ShortStaysColour,
                StayMoment(shortRun_.from, day_) + EnDash + StayMoment(shortRun_.to, day_) + ": " +
                    std::to_string(shortRun_.count) + " short stays (" +
                    Minutes((uint64_t)(shortRun_.to - shortRun_.from)) + ")",
                "short");
        }
        shortRun_.count = 0;
    }

    void BeginDay(int64_t day) {
        if (dayOpen_) {
            EndDay();
        }
        int64_t week = day - WeekdayOf(day);
        if (weekOpen_ && week != week_) {
            EndWeek();
        }
        if (!weekOpen_) {
            std::string monday = Date(week);
            page_->text += "<section aria-labelledby=\"w" + monday + "\"><h2 id=\"w" + monday +
                           "\">Week from Monday " + monday + "</h2>" + Scale() + "\n";
            weekOpen_ = true;
            week_ = week;
        }
        dayOpen_ = true;
        day_ = day;
    }

    void EndDay() {
        EndShortRun();
        std::string date = Date(day_);
        const char* weekday = WeekdayNames[WeekdayOf(day_)];
        page_->text += "<div class=\"day\" id=\"d" + date + "\"><span class=\"date\">" +
                       std::string(weekday, 3) + " " + date.substr(8, 2) + "." + date.substr(5, 2) +
                       "</span><svg class=\"band\" viewBox=\"0 0 1440 28\" preserveAspectRatio=" +
                       "\"none\" role=\"img\" aria-label=\"" + weekday + " " + date + label_ +
                       "\"><rect class=\"bg\" x=\"0\" y=\"2\" width=\"1440\" height=\"24\" " +
                       "vector-effect=\"non-scaling-stroke\"/>" + Grid() + bars_ + "</svg>";
        dayTimes_.Write(places_, "hours", &page_->text);
        page_->text += "</div>\n";
        bars_.clear();
        label_.clear();
        dayOpen_ = false;
        page_->Flush();
    }

    void EndWeek() {
        weekTimes_.Write(places_, "week", &page_->text);
        page_->text += "</section>\n";
        weekOpen_ = false;
        page_->Flush();
    }

    static std::string Grid() {
        std::string path = "<path class=\"grid\" vector-effect=\"non-scaling-stroke\" d=\"";
        for (int hour = 1; hour < 24; ++hour) {
            path += "M" + std::to_string(hour * 60) + " 2v24";
        }
        return path + "\"/>";
    }

    const ReportPlaces& places_;
    const Range& range_;
    Page* page_;
    bool dayOpen_ = false, weekOpen_ = false;
    int64_t day_ = 0, week_ = 0;
    std::string bars_, label_;  // of the open day
    Tallies dayTimes_, weekTimes_;
    struct {
        int count;
        LocalMinute from, to;
        Stay piece;  // the only one when count is 1
    } shortRun_ = {0, 0, 0, {}};
};

char* PutText(char* p, const char* text) {
    return std::copy(text, text + strlen(text), p);
}

// The places with their cells: the cells of every record of a place, in table order.
void WritePlaceTable(const ReportPlaces& places, Page* page) {
    page->text +=
        "<h2>Places</h2>\n<table><thead><tr><th scope=\"col\">place</th><th scope=\"col\">"
        "cells (identity, area)</th></tr></thead><tbody>";
    // The records of each place in a chain, its first record first.
    std::vector<int32_t> next((size_t)Places.count, -1), last((size_t)PlaceCount(), -1);
    for (int32_t i = 0; i < Places.count; ++i) {
        size_t number = (size_t)PlaceTextOfRecord(i)->number;
        if (last[number] >= 0) {
            next[(size_t)last[number]] = i;
        }
        last[number] = i;
    }
    for (int32_t number = 0; number < PlaceCount(); ++number) {
        int32_t first = FirstRecordOfPlace(number)->index;
        Put(&page->text,
            {"<tr><td>", places.Swatch(first), places.Name(first), "</td><td class=\"cells\">"});
        bool firstCell = true;
        for (int32_t i = first; i >= 0; i = next[(size_t)i]) {
            for (CellKey key : Places.places[i]->cells) {
                if (key == 0) {
                    continue;
                }
                char cell[48], *p = cell;
                if (!firstCell) {
                    p = PutText(p, ", ");
                }
                p = PutText(PutCellText(key, PutText(p, "<span>")), "</span>");
                page->text.append(cell, (size_t)(p - cell));
                firstCell = false;
            }
        }
        page->text += "</td></tr>";
        if (page->text.size() > (1 << 16)) {
            page->Flush();
        }
    }
    Put(&page->text, {"<tr><td>", places.Swatch(-1)});
    page->text +=
        "(no place)</td><td>every other cell</td></tr></tbody></table>\n</main>\n</body></html>\n";
    page->Flush();
}

}  // namespace

int WriteReport(const Invocation& how, FILE* out, FILE* err) {
    Reading reading;  // report takes no --place
    int status = OpenReading(how, ReadWithYear | ReadOutput, out, err, &reading);
    if (!reading.history) {
        return status;
    }
    ReportPlaces places;
    places.Make();

    // First the history's days, for the range shown, and where its stays begin.
    HistorySpan span(how, StayStart{0, reading.dates.years});
    ForEachStay(reading, [&](const Stay& stay) { span.Add(stay); });
    Range range = FindRange(how, span.first, span.last, span.any);

    Page page = {reading.output.file, ""};
    WriteHead(range, &page);
    WriteLegend(places, &page);
    // Then the days, one at a time.
    Days days(places, range, &page);
    ForEachStay(reading, span.Start(range), [&](const Stay& stay) { days.Take(stay); });
    days.Finish();
    WritePlaceTable(places, &page);
    return CloseReading(&reading, status, err);
}
