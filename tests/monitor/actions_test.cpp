// The place actions for names that come from the user or from places.dat: a name
// that a file name can hold opens its shortcuts exactly, any other opens nothing,
// inside the data folder or outside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harnel.h"
#include "device.h"

namespace {

const WORD Area = 40;
const WORD PlaceCell = 1, Elsewhere = 2;

// A shortcut at PATH that starts the mark program with WORD.
bool MarkShortcutAt(const std::wstring& path, const std::wstring& word) {
    std::wstring target = L"\"" + OwnFolder() + L"monitor_mark.exe\" " + word;
    std::wstring link = path;
    return SHCreateShortcut(&link[0], &target[0]) != FALSE;
}

// The phone enters the one place of the table and leaves it again.
void EnterAndLeave() {
    CurrentPlace = nullptr;
    CheckPlaceTransition(PlaceCell, Area);
    EXPECT_NE(CurrentPlace, nullptr) << "the place is found all the same";
    CheckPlaceTransition(Elsewhere, Area);
    EXPECT_EQ(CurrentPlace, nullptr);
}

class PlaceActions : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"monitor_actions_test";
        RegisterClassW(&wc);
        MainWindow = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 8, 8, nullptr,
                                     nullptr, wc.hInstance, nullptr);
        ClearDataFolder();
        ClearMarks();
        FreePlaces();
    }
    void TearDown() override {
        WaitForStartedPrograms(15000);
        for (const std::wstring& path : made) {
            DeleteFileW(path.c_str());
        }
        ClearDataFolder();
        ClearMarks();
        FreePlaces();
        CurrentPlace = nullptr;
        DestroyWindow(MainWindow);
    }
    void NamePlace(const std::wstring& name) {
        FreePlaces();
        WritePlaces({{name, {MakeCellKey(PlaceCell, Area)}}});
        LoadPlaces();
    }
    std::vector<std::wstring> made;
};

TEST_F(PlaceActions, NamesAFileNameCanHoldOpenTheirShortcutsAsStored) {
    const wchar_t* names[] = {L"Дом",   L"Café au lait", L"CON",   L"nul",  L"COM1",       L"Home.",
                              L"Home ", L"..",           L"a.b.c", L"50 %", L"Tom & Jerry"};
    int n = 0;
    for (const wchar_t* name : names) {
        SCOPED_TRACE(Utf8(name));
        ClearMarks();
        NamePlace(name);
        std::wstring in = L"in" + std::to_wstring(n), out = L"out" + std::to_wstring(n);
        n++;
        ASSERT_TRUE(MarkShortcutAt(DataFolderPath() + L"in_" + name + L".lnk", in));
        ASSERT_TRUE(MarkShortcutAt(DataFolderPath() + L"out_" + name + L".lnk", out));
        EnterAndLeave();
        ASSERT_TRUE(WaitForStartedPrograms(15000));
        EXPECT_EQ(Marks(), (std::vector<std::string>{Utf8(in), Utf8(out)}));
    }
}

TEST_F(PlaceActions, NamesNoFileNameCanHoldOpenNothingAnywhere) {
    const wchar_t* names[] = {
        L"\\..\\..\\evil",  // out of the data folder
        L"/../../evil",
        L"..\\evil",  // another file of the data folder
        L"../evil",
        L"sub\\evil",
        L"C:\\evil",
        L"a:b",  // a stream of in_a
        L"ev*",
        L"ev?l",
        L"a\"b",
        L"a<b",
        L"a>b",
        L"a|b",
        L"tab\there",
        L"\x01",
        L"line\nend",
    };
    // Where the path of each name would lead: a shortcut waits there, as do the
    // names that a wildcard would match.
    CreateDirectoryW((DataFolderPath() + L"in_sub").c_str(), nullptr);
    CreateDirectoryW((DataFolderPath() + L"out_sub").c_str(), nullptr);
    for (const wchar_t* name : names) {
        for (const wchar_t* prefix : {L"in_", L"out_"}) {
            std::wstring naive = DataFolderPath() + prefix + name + L".lnk";
            wchar_t full[MAX_PATH];
            if (GetFullPathNameW(naive.c_str(), MAX_PATH, full, nullptr) &&
                MarkShortcutAt(full, L"opened")) {
                made.push_back(full);
            }
        }
    }
    for (const wchar_t* wild : {L"in_evil.lnk", L"out_evil.lnk", L"in_evl.lnk", L"in_a.lnk"}) {
        ASSERT_TRUE(MarkShortcutAt(DataFolderPath() + wild, L"opened"));
    }
    ASSERT_FALSE(made.empty());
    bool outside = false;
    std::wstring appData = DataFolderPath();
    appData.resize(appData.size() - wcslen(DataFolder) - 1);
    for (const std::wstring& path : made) {
        outside |= path.rfind(DataFolderPath(), 0) != 0 && path.rfind(appData, 0) == 0;
    }
    EXPECT_TRUE(outside) << "one of them lies outside the data folder";

    for (const wchar_t* name : names) {
        SCOPED_TRACE(Utf8(name));
        NamePlace(name);
        EnterAndLeave();
    }
    ASSERT_TRUE(WaitForStartedPrograms(15000));
    EXPECT_TRUE(Marks().empty());
}

}  // namespace
