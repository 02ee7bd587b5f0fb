#include "databed.h"

#include <stdio.h>
#include <stdlib.h>

#ifndef _WIN32
#include <filesystem>
#endif

static const WCHAR* const TestFiles[] = {TEXT("cells.dat"), TEXT("cells.cut"),
                                         TEXT("cells.cut.new"), TEXT("places.dat"),
                                         TEXT("places.new")};

#ifdef _WIN32

static const WCHAR ShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

static void PointAtDataFolder() {}

// A drive the bed does not have: the shell can neither find nor make the folder.
FolderLookupBroken::FolderLookupBroken() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ShellFolders, 0, KEY_READ | KEY_WRITE, &key) != 0) {
        ADD_FAILURE() << "no shell folder key";
        return;
    }
    WCHAR value[MAX_PATH] = {};
    // One WCHAR is held back so that the zeroed buffer still ends in a terminator when the stored
    // value has none.
    DWORD size = sizeof value - sizeof(WCHAR);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"AppData", nullptr, &type, (BYTE*)value, &size) == 0) {
        saved_ = value;
        savedType_ = type;
    }
    const WCHAR missing[] = L"Q:\\missing\\AppData";
    RegSetValueExW(key, L"AppData", 0, REG_EXPAND_SZ, (const BYTE*)missing, sizeof missing);
    RegCloseKey(key);
}

FolderLookupBroken::~FolderLookupBroken() {
    HKEY key;
    if (saved_.empty() || RegOpenKeyExW(HKEY_CURRENT_USER, ShellFolders, 0, KEY_WRITE, &key) != 0) {
        return;
    }
    // The byte count takes in the terminator, which registry strings are stored with.
    RegSetValueExW(key, L"AppData", 0, savedType_, (const BYTE*)saved_.c_str(),
                   (DWORD)((saved_.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

#else

static std::filesystem::path HostRoot;

static void RemoveHostRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(HostRoot, ignored);
}

// A host folder of this test program's own, so that parallel runs do not meet.
static void PointAtDataFolder() {
    // Each SetUp and TearDown comes through here; keeping the first folder means that one removal
    // is registered for exit.
    if (!HostRoot.empty()) {
        return;
    }
    char pattern[] = "/tmp/logstore-test-XXXXXX";
    if (!mkdtemp(pattern)) {
        ADD_FAILURE() << "no temporary folder";
        return;
    }
    HostRoot = pattern;
    atexit(RemoveHostRoot);
    setenv("LOGSTORE_APPDATA", (HostRoot / "Application Data").c_str(), 1);
}

// The folder would lie under a plain file, so it can neither be found nor made.
FolderLookupBroken::FolderLookupBroken() {
    saved_ = getenv("LOGSTORE_APPDATA") ? getenv("LOGSTORE_APPDATA") : "";
    std::filesystem::path blocker = HostRoot / "blocker";
    FILE* file = fopen(blocker.c_str(), "wb");
    if (file) {
        fclose(file);
    }
    setenv("LOGSTORE_APPDATA", (blocker / "Application Data").c_str(), 1);
}

FolderLookupBroken::~FolderLookupBroken() {
    setenv("LOGSTORE_APPDATA", saved_.c_str(), 1);
}

#endif

void ClearDataFolder() {
    PointAtDataFolder();
    CreateDirectoryW(DataFilePath(TEXT("")), nullptr);
    for (const WCHAR* name : TestFiles) {
        DeleteFileW(DataFilePath(name));
    }
}

bool FileExists(const WCHAR* name) {
    return GetFileAttributesW(DataFilePath(name)) != INVALID_FILE_ATTRIBUTES;
}

Bytes ReadFileBytes(const WCHAR* name) {
    Bytes bytes;
    FILE* file = _wfopen(DataFilePath(name), TEXT("rb"));
    if (!file) {
        return bytes;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Appended by length, so zero bytes in a record survive.
        bytes.append(chunk, got);
    }
    fclose(file);
    return bytes;
}

// A failed ASSERT returns from this function only; the calling test runs on with the failure
// recorded.
void WriteFileBytes(const WCHAR* name, const Bytes& bytes) {
    FILE* file = _wfopen(DataFilePath(name), TEXT("wb"));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(fclose(file), 0);
}

Bytes LE32(uint32_t value) {
    Bytes bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = (char)(value >> (8 * i));
    }
    return bytes;
}

// Sixteen slots of 4 bytes follow the 64 bytes of name, the last ending at byte 128. A seventeenth
// key would lengthen the record.
Bytes PlaceBytes(const WideText& name, std::initializer_list<CellKey> cells) {
    Bytes bytes(128, '\0');
    for (size_t i = 0; i < name.size() && i < 32; ++i) {
        bytes[2 * i] = (char)(name[i] & 0xFF);
        bytes[2 * i + 1] = (char)(name[i] >> 8);
    }
    size_t slot = 0;
    for (CellKey key : cells) {
        bytes.replace(64 + 4 * slot++, 4, LE32(key));
    }
    return bytes;
}

void DataFolderTest::SetUp() {
    FailWriteNumber(0);
    FailAllocationNumber(0);
    FreePlaces();
    ClearDataFolder();
}

void DataFolderTest::TearDown() {
    FailWriteNumber(0);
    FailAllocationNumber(0);
    FreePlaces();
    ClearDataFolder();
}
