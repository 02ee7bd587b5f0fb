// The data folder the log store tests work in, and the bytes of its files.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "fileio.h"
#include "logstore.h"

typedef std::basic_string<WCHAR> WideText;
typedef std::string Bytes;

// Makes the data folder exist and removes the files the tests make: the bed's own
// folder under Wine, a fresh host folder natively.
void ClearDataFolder();

// While one lives, the platform cannot supply the Application Data folder.
class FolderLookupBroken {
public:
    FolderLookupBroken();
    ~FolderLookupBroken();

private:
#ifdef _WIN32
    WideText saved_;
    unsigned long savedType_ = 0;
#else
    std::string saved_;
#endif
};

bool FileExists(const WCHAR* name);      // in the data folder
Bytes ReadFileBytes(const WCHAR* name);  // "" when missing
void WriteFileBytes(const WCHAR* name, const Bytes& bytes);

Bytes LE32(uint32_t value);
// The 128 bytes of a place record: NAME (at most 32 code units, zero-padded), then
// the slots, unlisted ones 0.
Bytes PlaceBytes(const WideText& name, std::initializer_list<CellKey> cells = {});

// Every test starts with an empty data folder and table and no failing write.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
