// The window tests' entry. With "--record FILE WORDS..." the program is instead a
// stand-in for a program that the shell starts: it writes its words to FILE.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "window_bed.h"

static int Record(int argc, wchar_t** argv) {
    FILE* file = _wfopen(argv[2], L"wb");
    if (!file) {
        return 1;
    }
    // UTF-16 as it came, the words one a line.
    for (int i = 3; i < argc; i++) {
        fwrite(argv[i], sizeof(wchar_t), wcslen(argv[i]), file);
        if (i + 1 < argc) {
            fwrite(L"\n", sizeof(wchar_t), 1, file);
        }
    }
    fclose(file);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && wcscmp(argv[1], L"--record") == 0) {
        return Record(argc, argv);
    }
    // The handheld's metrics are physical pixels, as the program declares.
    SetProcessDPIAware();
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SelfPath = self;
    for (int i = 1; i < argc; i++) {
        if (wcsncmp(argv[i], L"--language=", 11) == 0) {
            ExpectedLanguage = (LANGID)_wtoi(argv[i] + 11);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
