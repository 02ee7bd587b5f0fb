// The cellstore command run as a user runs it, over a folder of device files.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

typedef std::string Bytes;

struct Outcome {
    int status;  // the exit status; -1 when it did not exit
    std::string out, err;
};

// A fresh folder of this test's own, removed at the end.
class DeviceFiles : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    void Write(const std::string& name, const Bytes& bytes) const;
    Bytes Read(const std::string& name) const;
    // Sets NAME's modification time to midnight of that local day.
    void SetModified(const std::string& name, int year, int month, int day) const;
    // cellstore -d FOLDER ARGS..., standard output into OUTPUT when given.
    Outcome Run(std::vector<std::string> args, const std::string& output = "") const;
    // cellstore ARGS... in the folder, without -d.
    Outcome RunHere(std::vector<std::string> args) const;

    std::string folder_;
};

Bytes LE32(uint32_t value);
// The 8 bytes of a record stamped MONTH DAY HOUR:MINUTE (on a weekend when WEEKEND).
Bytes Record(int month, int day, int hour, int minute, unsigned cellId, unsigned lac,
             bool weekend = false);
// A place of places.dat: NAME (at most 32 code units, zero-padded), then its cells.
Bytes Place(const std::u16string& name, std::initializer_list<uint32_t> cells);
Bytes Places(std::initializer_list<Bytes> places);
inline uint32_t Key(unsigned cellId, unsigned lac) {
    return cellId | (lac << 16);
}
