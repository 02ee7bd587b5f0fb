// One paint of the history list reads only the records it shows: the time of
// DrawHistory with a history of 10 records and of 1,000,000, at the qvga and the
// vga geometry, and of a whole WM_PAINT of a shown window. Works on the bed's data
// folder and puts its cells.dat back afterwards.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Harnel.h"
#include "testsupport.h"

// Microseconds of one run of WORK over a round of at least 50 ms.
template <typename Work>
static double Round(Work work) {
    int runs = 0;
    double start = Seconds(), elapsed = 0;
    do {
        work();
        runs++;
        elapsed = Seconds() - start;
    } while (elapsed < 0.05);
    return elapsed / runs * 1e6;
}

static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

static bool WriteHistory(const WCHAR* name, int records) {
    FILE* file = _wfopen(DataFilePath(name), L"wb");
    if (!file) {
        return false;
    }
    Bytes bytes;
    bytes.reserve(8 * 65536);
    for (int i = 0; i < records; i++) {
        unsigned time = (unsigned)i % 1071360u;
        unsigned key = ((unsigned)(i % 500) + 1) | (7u << 16);
        PutWord(&bytes, time);
        PutWord(&bytes, key);
        if (bytes.size() >= 8 * 65536 || i + 1 == records) {
            fwrite(bytes.data(), 1, bytes.size(), file);
            bytes.clear();
        }
    }
    return fclose(file) == 0;
}

struct Screen {
    const char* name;
    int cx, cy, vscroll, caption;
};

static void UseGeometry(const Screen& s) {
    ComputeScrollGeometry(&MonitorGeometry, s.vscroll);
    ComputeWindowGeometry(&MonitorGeometry, s.cx, s.cy);
    MonitorGeometry.listHeight = ComputeListHeight(MonitorGeometry, s.caption);
}

int main() {
    SetProcessDPIAware();
    std::wstring history = DataFilePath(L"cells.dat");
    std::wstring saved = history + L".bench-saved";
    CreateDirectoryW(DataFilePath(L""), nullptr);
    DeleteFileW(saved.c_str());
    bool hadHistory = MoveFileW(history.c_str(), saved.c_str()) != FALSE;

    // Some rows named, as on a phone in use.
    AssignCellToPlace(L"Home", MakeCellKey(1, 7));
    AssignCellToPlace(L"Office Tower", MakeCellKey(4, 7));
    AssignCellToPlace(L"Station", MakeCellKey(9, 7));

    // Two histories beside cells.dat, each put in its place for a round of its own;
    // the rounds of all cases take turns, so that all see the same machine.
    WriteHistory(L"bench-10.dat", 10);
    WriteHistory(L"bench-1m.dat", 1000000);
    struct Case {
        const char* name;
        const WCHAR* file;
        UINT32 top;
        std::vector<double> rounds;
    };
    const Screen screens[] = {{"qvga 240x320", 240, 320, 13, 26},
                              {"vga 480x640", 480, 640, 26, 52}};
    bool within = true;
    printf("DrawHistory, microseconds per paint (median of 15 rounds taken in turns)\n");
    for (const Screen& s : screens) {
        UseGeometry(s);
        // A drawing surface like the screen's: 32 bits a pixel.
        Dib surface;
        MakeDib(s.cx, s.cy, &surface);
        auto paint = [&] {
            DrawHistory(surface.dc, MonitorGeometry.margin, MonitorGeometry.margin);
        };
        Case cases[] = {{"10 records", L"bench-10.dat", 0, {}},
                        {"1,000,000 records, top", L"bench-1m.dat", 0, {}},
                        {"1,000,000 records, middle", L"bench-1m.dat", 500000, {}},
                        {"1,000,000 records, last rows", L"bench-1m.dat", 999995, {}}};
        for (int round = -1; round < 15; round++) {
            for (Case& c : cases) {
                std::wstring from = DataFilePath(c.file);
                MoveFileW(from.c_str(), history.c_str());
                TopRecordIndex = c.top;
                double time = Round(paint);
                if (round >= 0) {  // the first turn only warms up
                    c.rounds.push_back(time);
                }
                MoveFileW(history.c_str(), from.c_str());
            }
        }
        double small = Median(cases[0].rounds), large = Median(cases[1].rounds);
        double difference = (large - small) / small * 100;
        within = within && difference < 20 && difference > -20;
        printf("%s:", s.name);
        for (const Case& c : cases) {
            printf(" %s %.1f;", c.name, Median(c.rounds));
        }
        printf(" 1,000,000 against 10: %+.1f%%\n", difference);
        FreeDib(&surface);
    }

    // A whole paint of the shown window at the bed's own screen: BeginPaint, the
    // list, the copy to the window and the scroll bar.
    ComputeScrollGeometry(&MonitorGeometry, GetSystemMetrics(SM_CXVSCROLL));
    ComputeWindowGeometry(&MonitorGeometry, GetSystemMetrics(SM_CXSCREEN),
                          GetSystemMetrics(SM_CYSCREEN));
    AppInstance = GetModuleHandleW(nullptr);
    RegisterMonitorClass(AppInstance, L"HARNEL");
    const Geometry& g = MonitorGeometry;
    HWND window =
        CreateWindowExW(0, L"HARNEL", L"paint bench", WS_CAPTION | WS_SYSMENU, g.windowX, g.windowY,
                        g.windowWidth, g.windowHeight, nullptr, nullptr, AppInstance, nullptr);
    if (window) {
        ShowWindow(window, SW_SHOW);
        std::wstring large = DataFilePath(L"bench-1m.dat");
        MoveFileW(large.c_str(), history.c_str());
        TopRecordIndex = 500000;
        std::vector<double> rounds;
        for (int round = 0; round < 9; round++) {
            rounds.push_back(Round([&] {
                InvalidateRect(window, nullptr, FALSE);
                UpdateWindow(window);
            }));
        }
        double windowPaint = Median(rounds);
        printf("WM_PAINT of the shown window, %dx%d screen, 1,000,000 records: %.1f\n",
               GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), windowPaint);
        DestroyWindow(window);
    }

    FreePlaces();
    DeleteFileW(history.c_str());
    DeleteFileW(DataFilePath(L"bench-10.dat"));
    DeleteFileW(DataFilePath(L"bench-1m.dat"));
    if (hadHistory) {
        MoveFileW(saved.c_str(), history.c_str());
    }
    printf("10 and 1,000,000 records %s\n",
           within ? "differ by less than 20 per cent" : "differ by 20 per cent or more");
    return within ? 0 : 1;
}
