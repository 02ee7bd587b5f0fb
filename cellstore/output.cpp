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

#include "cellstore.h"

int OutputStatus(FILE* out, FILE* err) {
    if (fflush(out) != 0 || ferror(out)) {
        // The reason of the write that failed, which fflush meets again or left alone.
        fprintf(err, "cellstore: writing the output failed: %s\n", strerror(errno ? errno : EIO));
        return StatusOutputFailed;
    }
    return StatusDone;
}

static bool SameFile(const char* a, const char* b) {
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool NamesDeviceFile(const char* path, FILE* err) {
    // The device's files and the log store's working files beside them, also one not
    // there yet: a cells.cut made in the folder would be taken for a cut-short emptying.
    std::string folder = path, file = path;
    bool inFolder = SameFile(dirname(folder.data()), FolderLabel);
    for (const char* name : {"cells.dat", "places.dat", "cells.cut", "places.new"}) {
        if (SameFile(path, FileLabel(name)) ||
            (inFolder && file.substr(file.rfind('/') + 1) == name)) {
            fprintf(err, "cellstore: %s is %s; cellstore never writes the device's files\n", path,
                    FileLabel(name));
            return true;
        }
    }
    return false;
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
