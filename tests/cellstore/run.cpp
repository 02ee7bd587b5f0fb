/*
 * Gives a test its own temporary folder, fills it with byte strings built here, and starts the
 * command under test on it as a child process. Run and RunHere both go through Spawn, which waits
 * for the child to end before it reads both output streams back into an Outcome. The builders
 * stack up: LE32 makes the words that Record, Place and Places are put together from, and Write
 * puts the result on disk.
 */
#include "run.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

void DeviceFiles::SetUp() {
    char pattern[] = "/tmp/cellstore-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
}

void DeviceFiles::TearDown() {
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void DeviceFiles::Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream file(Path(name), std::ios::binary);
    file << bytes;
    ASSERT_TRUE(file.good());
}

Bytes DeviceFiles::Read(const std::string& name) const {
    std::ifstream file(name[0] == '/' ? name : Path(name), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

static Outcome Spawn(const std::vector<std::string>& args, const std::string& folder,
                     const std::string& cwd, const std::string& output) {
    // Both capture files sit beside the folder, not in it, so the command never meets them among
    // the device's files.
    std::string outPath = output.empty() ? folder + ".out" : output;
    std::string errPath = folder + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added, so a relative output path is opened before
    // the directory changes.
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    std::vector<char*> argv;
    std::string program = CELLSTORE_PROGRAM;
    argv.push_back(program.data());
    // argv points into these strings, so they must stay alive and unchanged until the spawn.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    Outcome outcome = {-1, "", ""};
    pid_t child;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    auto slurp = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    };
    // Reading /dev/full yields zero bytes without end, so slurp would never return.
    if (output != "/dev/full") {
        outcome.out = slurp(outPath);
    }
    outcome.err = slurp(errPath);
    unlink(errPath.c_str());
    if (output.empty()) {
        unlink(outPath.c_str());
    }
    return outcome;
}

Outcome DeviceFiles::Run(std::vector<std::string> args, const std::string& output) const {
    std::vector<std::string> all = {"-d", folder_};
    all.insert(all.end(), args.begin(), args.end());
    return Spawn(all, folder_, "", output);
}

Outcome DeviceFiles::RunHere(std::vector<std::string> args) const {
    return Spawn(args, folder_, folder_, "");
}

Bytes LE32(uint32_t value) {
    Bytes bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = (char)(value >> (8 * i));
    }
    return bytes;
}

Bytes Record(int month, int day, int hour, int minute, unsigned cellId, unsigned lac,
             bool weekend) {
    // Minutes counted in months of 31 days: 6 May 07:40 gives ((4 * 31 + 5) * 24 + 7) * 60 + 40 =
    // 186220. A weekend adds 12 months, 535680 minutes.
    uint32_t code =
        (((month - 1 + 12 * (weekend ? 1 : 0)) * 31 + (day - 1)) * 24 + hour) * 60 + minute;
    return LE32(code) + LE32(Key(cellId, lac));
}

Bytes Place(const std::u16string& name, std::initializer_list<uint32_t> cells) {
    // The name takes 64 bytes, which leaves room for 16 keys; unused slots stay zero.
    Bytes bytes(128, '\0');
    for (size_t i = 0; i < name.size() && i < 32; ++i) {
        bytes[2 * i] = (char)(name[i] & 0xFF);
        bytes[2 * i + 1] = (char)(name[i] >> 8);
    }
    size_t slot = 0;
    for (uint32_t key : cells) {
        bytes.replace(64 + 4 * slot++, 4, LE32(key));
    }
    return bytes;
}

Bytes Places(std::initializer_list<Bytes> places) {
    Bytes bytes = LE32((uint32_t)places.size());
    for (const Bytes& place : places) {
        bytes += place;
    }
    return bytes;
}

void DeviceFiles::SetModified(const std::string& name, int year, int month, int day) const {
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // -1 lets mktime work out whether daylight saving time applies on that day.
    local.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
}
