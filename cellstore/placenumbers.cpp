// The places of the loaded table, numbered once per run: names are compared when the
// table is read, never again per record.
#include <locale.h>
#include <string.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <vector>

#include "cellstore.h"

namespace {

std::vector<PlaceText> Described;             // per record of the table
std::vector<const PlaceText*> FirstOfNumber;  // per place number

}  // namespace

void FoldPlaceName(const WCHAR* name, WCHAR* folded) {
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    for (int i = 0; i < PlaceNameLength; ++i) {
        wint_t c = i > 0 && folded[i - 1] == 0 ? 0 : name[i];
        if (c >= 'a' && c <= 'z') {
            c -= 'a' - 'A';
        } else if (c >= 0x80 && unicode && (c < 0xD800 || c > 0xDFFF)) {
            wint_t upper = towupper_l(c, unicode);
            c = upper <= 0xFFFF ? upper : c;
        }
        folded[i] = (WCHAR)c;
    }
}

void NumberPlaces() {
    size_t count = Places.count > 0 ? (size_t)Places.count : 0;
    Described.assign(count, PlaceText{});
    FirstOfNumber.clear();
    std::vector<int32_t> order(count);
    // Each name folded once: comparing folded names costs no case mapping per compare.
    std::vector<std::array<WCHAR, PlaceNameLength>> folded(count);
    for (size_t i = 0; i < count; ++i) {
        PlaceText& text = Described[i];
        text.record = Places.places[i];
        text.index = (int32_t)i;
        text.shortName = PlaceNameBesideCell(text.record);
        char name[CsvFieldBytes];
        PlaceNameUtf8(text.record, name);
        text.exactLength = (uint8_t)strlen(name);
        memcpy(text.exact, name, text.exactLength + 1u);
        ShowSafely(name);
        text.length = (uint8_t)strlen(name);
        memcpy(text.name, name, text.length + 1u);
        FoldPlaceName(text.record->name, folded[i].data());
        order[i] = (int32_t)i;
    }
    // The records in the order of their folded names, those that differ only in letter
    // case side by side, the earliest first: each run of them is one place, known by its
    // first record.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return folded[(size_t)a] < folded[(size_t)b]; });
    std::vector<int32_t> first(count);
    for (size_t i = 0; i < count; ++i) {
        bool same = i > 0 && folded[(size_t)order[i - 1]] == folded[(size_t)order[i]];
        first[(size_t)order[i]] = same ? first[(size_t)order[i - 1]] : order[i];
    }
    // Numbered in table order of each place's first record.
    for (size_t i = 0; i < count; ++i) {
        if (first[i] == (int32_t)i) {
            Described[i].number = (int32_t)FirstOfNumber.size();
            FirstOfNumber.push_back(&Described[i]);
        } else {
            Described[i].number = Described[(size_t)first[i]].number;
        }
    }
}

const PlaceText* PlaceTextOfRecord(int32_t index) {
    return index < 0 || (size_t)index >= Described.size() ? nullptr : &Described[(size_t)index];
}

const PlaceText* PlaceTextOfCell(WORD cellId, WORD lac) {
    return PlaceTextOfRecord(FindPlaceIndexByCell(MakeCellKey(cellId, lac)));
}

int32_t PlaceCount() {
    return (int32_t)FirstOfNumber.size();
}

const PlaceText* FirstRecordOfPlace(int32_t number) {
    return FirstOfNumber[(size_t)number];
}

void StayPlaceName(const PlaceText* place, char* name) {
    snprintf(name, CsvFieldBytes, "%s", place ? place->name : "(no place)");
}

bool FindNamedPlace(const char* name, const PlaceText** place, FILE* err) {
    *place = nullptr;
    if (strcmp(name, "(no place)") == 0) {
        return true;
    }
    // UTF-8 to the table's UTF-16, to compare as the device compares names.
    WCHAR wide[PlaceNameLength + 1] = {};
    bool fits = WideText(name, wide, PlaceNameLength + 1);
    for (size_t i = 0; fits && i < Described.size(); ++i) {
        if (SamePlaceName(Places.places[i]->name, wide)) {
            *place = &Described[i];
            return true;
        }
    }
    fprintf(err, "cellstore: %s has no place '%s'\n", FileLabel("places.dat"), name);
    return false;
}
