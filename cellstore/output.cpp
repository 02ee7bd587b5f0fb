// Where a command's output goes: standard output, or -o FILE written beside FILE and
// put in its place only whole, so that a failed or cut-short run leaves FILE as it was.
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cellstore.h"

int OutputStatus(FILE* out, FILE* err) {
    if (fflush(out) != 0 || ferror(out)) {
        // The reason of the write that failed, which fflush meets again or left alone.
        fprintf(err, "cellstore: writing the output failed: %s\n", strerror(errno ? errno : EIO));
        return StatusOutputFailed;
    }
    return StatusDone;
}

// Where a chain of links from PATH ends when its end is no file: the name that writing
// through PATH would make. PATH itself when it is no link or its end is there.
static std::string LinkEnd(const char* path) {
    std::string end = path;
    struct stat st;
    for (int hops = 0; hops < 40 && stat(end.c_str(), &st) != 0 && lstat(end.c_str(), &st) == 0 &&
                       S_ISLNK(st.st_mode);
         ++hops) {
        char target[PATH_MAX];
        ssize_t length = readlink(end.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            break;
        }
        target[length] = 0;
        std::string folder = end;
        end = target[0] == '/' ? std::string(target)
                               : std::string(dirname(folder.data())) + "/" + target;
    }
    return end;
}

bool NamesDeviceFile(const char* path, FILE* err) {
    // The device's files are plain files (no other is read as one). A pipe is not looked
    // into: opening it to learn what it is would wait for a writer, which is this run.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        return false;
    }
    static WCHAR wide[DataPathLength];
    if (WideText(path, wide, DataPathLength) && RefusedAsDeviceFile(path, wide, err)) {
        return true;
    }
    // A link to a name of theirs where no file is yet would make that file.
    std::string end = LinkEnd(path);
    return end != path && WideText(end.c_str(), wide, DataPathLength) &&
           RefusedAsDeviceFile(path, wide, err);
}

// The file that PATH names at the end of its links, when it is a plain file or none:
// the one to replace whole. False for a device, a pipe or a folder, written in place.
static bool Replaceable(const char* path, std::string* final) {
    struct stat st;
    if (stat(path, &st) != 0) {
        *final = path;  // a new file (or a link to none: made where it stands)
        return lstat(path, &st) != 0 || !S_ISLNK(st.st_mode);
    }
    if (!S_ISREG(st.st_mode)) {
        return false;
    }
    char resolved[PATH_MAX];
    *final = realpath(path, resolved) ? resolved : path;
    return true;
}

bool RenamedOutputName(const char* path, std::string* final, FILE* err) {
    if (Replaceable(path, final)) {
        return true;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        *final = LinkEnd(path);  // a link to none: the file is made at its end
        return true;
    }
    fprintf(err, "cellstore: %s: is no plain file; the output takes its place by a rename\n", path);
    return false;
}

int OpenOutput(const char* path, FILE* out, FILE* err, Output* output) {
    *output = Output{out, path, "", ""};
    if (!path) {
        return StatusDone;
    }
    if (NamesDeviceFile(path, err)) {
        return StatusUsage;
    }
    FILE* file = nullptr;
    if (!Replaceable(path, &output->final)) {
        file = fopen(path, "wb");
    } else {
        std::string folder = output->final, name = output->final;
        folder = dirname(folder.data());
        name = basename(name.data());
        output->temp = folder + "/." + name + ".cellstore-XXXXXX";
        int fd = mkstemp(output->temp.data());
        if (fd >= 0) {
            // The mode a new file gets, or the one of the file it replaces.
            mode_t mask = umask(0);
            umask(mask);
            struct stat st;
            fchmod(fd, stat(output->final.c_str(), &st) == 0 ? st.st_mode & 07777 : 0666 & ~mask);
            file = fdopen(fd, "wb");
            if (!file) {
                close(fd);
            }
        }
        if (!file) {
            int error = errno;
            output->temp.clear();
            errno = error;
        }
        if (!file && errno == EACCES && access(output->final.c_str(), W_OK) == 0) {
            // A folder that takes no new file, around a file that may be written: in place.
            file = fopen(output->final.c_str(), "wb");
        }
    }
    if (!file) {
        fprintf(err, "cellstore: %s: cannot be made: %s\n", path, strerror(errno));
        return StatusOutputFailed;
    }
    output->file = file;
    return StatusDone;
}

// Makes sure that the rename of a file in FOLDER is on the disk.
static void SyncFolder(const std::string& file) {
    std::string folder = file;
    int fd = open(dirname(folder.data()), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

int CloseOutput(Output* output, bool complete, FILE* err) {
    if (!output->path) {
        return OutputStatus(output->file, err);
    }
    errno = 0;
    bool sound = fflush(output->file) == 0 && !ferror(output->file);
    sound = sound && (output->temp.empty() || fsync(fileno(output->file)) == 0);
    int error = errno;
    sound = fclose(output->file) == 0 && sound;
    error = error ? error : errno;
    output->file = nullptr;
    if (sound && complete && !output->temp.empty()) {
        sound = rename(output->temp.c_str(), output->final.c_str()) == 0;
        error = errno;
        if (sound) {
            SyncFolder(output->final);
            output->temp.clear();
        }
    }
    if (!output->temp.empty()) {
        unlink(output->temp.c_str());  // FILE keeps what it had
        output->temp.clear();
    }
    if (!sound) {
        fprintf(err, "cellstore: %s: writing failed: %s\n", output->path,
                strerror(error ? error : EIO));
        return StatusOutputFailed;
    }
    return StatusDone;
}
