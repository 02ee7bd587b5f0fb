// A data folder of the fuzz target's own, in memory when it can be, removed at exit.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fuzzcheck.h"
#include "logstore.h"

inline std::filesystem::path& FuzzRoot() {
    static std::filesystem::path root;
    return root;
}

inline void RemoveFuzzRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(FuzzRoot(), ignored);
}

inline void MakeFuzzDataFolder() {
    // In memory where the host has such a folder: the files live for one run only.
    char pattern[] = "/dev/shm/logstore-fuzz-XXXXXX";
    char fallback[] = "/tmp/logstore-fuzz-XXXXXX";
    char* folder = mkdtemp(pattern);
    if (!folder && !(folder = mkdtemp(fallback))) {
        abort();
    }
    FuzzRoot() = folder;
    atexit(RemoveFuzzRoot);
    setenv("LOGSTORE_APPDATA", folder, 1);
    CreateDirectoryW(DataFilePath(TEXT("")), nullptr);
}

inline void WriteDataFile(const WCHAR* name, const uint8_t* data, size_t size) {
    FILE* file = _wfopen(DataFilePath(name), TEXT("wb"));
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
        abort();
    }
}

// The bytes of FILE, which is then closed; MISSING when FILE is null (not opened).
inline std::string ReadAndClose(FILE* file, const std::string& missing = "") {
    if (!file) {
        return missing;
    }
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, got);
    }
    fclose(file);
    return bytes;
}
