// The host stand-in for the log store's Win32 calls (see host.h).
#include "host.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <string>

#include "../utf16.h"

namespace {

// UTF-16 to UTF-8, backslashes to slashes. False for a lone surrogate.
bool HostPath(LPCWSTR path, std::string* out) {
    out->clear();
    if (!path) {
        return false;
    }
    for (size_t i = 0; path[i]; ++i) {
        uint32_t c = path[i];
        if (IsHighSurrogate(c)) {
            uint32_t low = path[i + 1];
            if (!IsLowSurrogate(low)) {
                return false;
            }
            c = SurrogatePairCode(c, low);
            ++i;
        } else if (IsLowSurrogate(c)) {
            return false;
        }
        if (c == '\\') {
            c = '/';
        }
        if (c < 0x80) {
            out->push_back((char)c);
        } else if (c < 0x800) {
            out->push_back((char)(0xC0 | (c >> 6)));
            out->push_back((char)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back((char)(0xE0 | (c >> 12)));
            out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out->push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out->push_back((char)(0xF0 | (c >> 18)));
            out->push_back((char)(0x80 | ((c >> 12) & 0x3F)));
            out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out->push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

// UTF-8 to UTF-16 into a buffer of SIZE code units. False when it is not UTF-8
// or does not fit with its terminator.
bool WidePath(const char* text, LPWSTR out, size_t size) {
    size_t n = 0;
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        uint32_t c;
        int more;
        if (*p < 0x80) {
            c = *p;
            more = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            c = *p & 0x1F;
            more = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            c = *p & 0x0F;
            more = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            c = *p & 0x07;
            more = 3;
        } else {
            return false;
        }
        ++p;
        for (int k = 0; k < more; ++k, ++p) {
            if ((*p & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        if (c > 0x10FFFF || IsSurrogate(c)) {
            return false;
        }
        size_t units = c >= 0x10000 ? 2 : 1;
        if (n + units >= size) {
            return false;
        }
        if (units == 2) {
            out[n++] = (WCHAR)(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = (WCHAR)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = (WCHAR)c;
        }
    }
    out[n] = 0;
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be
    // examined counts as none.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every missing folder along PATH, as "mkdir -p" does.
bool MakeFolders(const std::string& path) {
    if (IsFolder(path)) {
        return true;  // the usual case: one look, not one per folder on the way
    }
    // Starting at 1 keeps a leading slash from producing an empty part. For "/a/b" the parts tried
    // are "/a" at 2 and "/a/b" at 4.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            std::string part = path.substr(0, at);
            // EEXIST is tolerated because another process may make the folder between the look and
            // mkdir. If a plain file holds the name instead, the final IsFolder gives the failure.
            if (!IsFolder(part) && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return IsFolder(path);
}

WCHAR FoldCase(WCHAR c) {
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (IsSurrogate(c)) {
        return c;
    }
    if (!unicode) {
        return c >= 'a' && c <= 'z' ? (WCHAR)(c - 'a' + 'A') : c;
    }
    wint_t upper = towupper_l((wint_t)c, unicode);
    return upper <= 0xFFFF ? (WCHAR)upper : c;
}

}  // namespace

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
    const char* folder = getenv("LOGSTORE_APPDATA");
    if (!path || csidl != CSIDL_APPDATA || !folder || !folder[0]) {
        return FALSE;
    }
    std::string host = folder;
    if (create ? !MakeFolders(host) : !IsFolder(host)) {
        return FALSE;
    }
    // The variable's text is handed out as it stands, since HostPath leaves forward slashes alone
    // when the path comes back. A folder longer than 259 code units fails.
    return WidePath(folder, path, MAX_PATH) ? TRUE : FALSE;
}

FILE* _wfopen(LPCWSTR path, LPCWSTR mode) {
    std::string hostPath, hostMode;
    if (!HostPath(path, &hostPath) || !HostPath(mode, &hostMode)) {
        errno = EINVAL;
        return nullptr;
    }
    FILE* file = fopen(hostPath.c_str(), hostMode.c_str());
    // As the device's: a file another holds alone does not open.
    if (file != nullptr && flock(fileno(file), LOCK_SH | LOCK_NB) != 0) {
        fclose(file);
        errno = EACCES;
        return nullptr;
    }
    return file;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    std::string hostPath;
    struct stat st;
    if (!HostPath(path, &hostPath) || stat(hostPath.c_str(), &st) != 0) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFileW(LPCWSTR path) {
    std::string hostPath;
    // Folders are refused before unlink, whose treatment of them differs between systems.
    return HostPath(path, &hostPath) && !IsFolder(hostPath) && unlink(hostPath.c_str()) == 0;
}

BOOL CreateDirectoryW(LPCWSTR path, void*) {
    std::string hostPath;
    // Makes only the last folder of the path; a missing parent or a name already taken gives
    // FALSE.
    return HostPath(path, &hostPath) && mkdir(hostPath.c_str(), 0777) == 0;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    std::string hostFrom, hostTo;
    if (!HostPath(from, &hostFrom) || !HostPath(to, &hostTo)) {
        return FALSE;
    }
    struct stat st;
    // rename replaces an existing file without asking, so a move without the replace flag has to
    // look for the target first.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && stat(hostTo.c_str(), &st) == 0) {
        return FALSE;
    }
    // Within one file system the target name switches in one step, so a reader finds either the
    // old file or the new one. rename fails across file systems.
    return rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

int _fileno(FILE* file) {
    return fileno(file);
}

int _fseeki64(FILE* file, int64_t offset, int origin) {
    return fseeko(file, (off_t)offset, origin);
}

int64_t _ftelli64(FILE* file) {
    return (int64_t)ftello(file);
}

int _chsize_s(int fd, int64_t size) {
    // The result is the error number itself, not -1. This works below the stream's buffer, so a
    // caller holding a FILE must flush it first.
    return ftruncate(fd, (off_t)size) == 0 ? 0 : errno;
}

int _commit(int fd) {
    // Covers only bytes already passed to the descriptor; data still in a stream's buffer needs
    // fflush before this.
    return fsync(fd) == 0 ? 0 : -1;
}

namespace {

// Written where CreateFileW fails and read by GetLastError. A successful open leaves the earlier
// value in place.
DWORD LastError;

int HandleFd(HANDLE file) {
    // Handles are the descriptor plus one, so descriptor 0 does not become a null handle. Null and
    // INVALID_HANDLE_VALUE map to -1 and -2, which the system calls reject.
    return (int)(intptr_t)file - 1;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void*, DWORD disposition, DWORD flags,
                   HANDLE) {
    std::string hostPath;
    if (!HostPath(path, &hostPath)) {
        LastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (disposition == CREATE_ALWAYS) {
        mode |= O_CREAT | O_TRUNC;
    }
    if (IsFolder(hostPath) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        LastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    int fd = open(hostPath.c_str(), mode | O_CLOEXEC, 0666);
    if (fd < 0) {
        LastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    // No sharing holds the file alone: while another has it open, or it is so held,
    // the open fails, as the device's does.
    if (flock(fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        close(fd);
        LastError = ERROR_SHARING_VIOLATION;
        return INVALID_HANDLE_VALUE;
    }
    return (HANDLE)(intptr_t)(fd + 1);
}

BOOL ReadFile(HANDLE file, void* bytes, DWORD count, DWORD* got, void*) {
    ssize_t n = read(HandleFd(file), bytes, count);
    *got = n > 0 ? (DWORD)n : 0;
    // The end of the file is a success with *got at 0; callers tell it from an error by the
    // result.
    return n >= 0;
}

BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* put, void*) {
    ssize_t n = write(HandleFd(file), bytes, count);
    *put = n > 0 ? (DWORD)n : 0;
    // A short write also returns TRUE, so a caller must compare *put with COUNT to know that
    // everything went out.
    return n >= 0;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER to, LARGE_INTEGER* at, DWORD method) {
    off_t where =
        lseek(HandleFd(file), (off_t)to.QuadPart, method == FILE_BEGIN ? SEEK_SET : SEEK_CUR);
    if (where < 0) {
        return FALSE;
    }
    if (at) {
        at->QuadPart = (int64_t)where;
    }
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    // Seeking by 0 reads the position without moving it. The file is cut or extended there, so a
    // caller sets the position with SetFilePointerEx first.
    off_t where = lseek(HandleFd(file), 0, SEEK_CUR);
    return where >= 0 && ftruncate(HandleFd(file), where) == 0;
}

BOOL FlushFileBuffers(HANDLE file) {
    return fsync(HandleFd(file)) == 0;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    struct stat st;
    if (fstat(HandleFd(file), &st) != 0) {
        return FALSE;
    }
    size->QuadPart = (int64_t)st.st_size;
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    struct stat st;
    if (fstat(HandleFd(file), &st) != 0) {
        return FALSE;
    }
    *info = BY_HANDLE_FILE_INFORMATION();
    info->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    info->dwVolumeSerialNumber = (DWORD)st.st_dev;
    // A size of 5 GiB, 0x140000000, splits into 1 here and 0x40000000 in the low half.
    info->nFileSizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
    info->nFileSizeLow = (DWORD)st.st_size;
    info->nNumberOfLinks = (DWORD)st.st_nlink;
    // Together with the volume number, the two index halves tell whether two handles refer to the
    // same file.
    info->nFileIndexHigh = (DWORD)((uint64_t)st.st_ino >> 32);
    info->nFileIndexLow = (DWORD)st.st_ino;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    return close(HandleFd(handle)) == 0;
}

DWORD GetLastError() {
    return LastError;
}

void Sleep(DWORD milliseconds) {
    usleep((useconds_t)milliseconds * 1000);
}

int lstrlenW(LPCWSTR text) {
    int n = 0;
    // Null text has length 0.
    while (text && text[n]) {
        ++n;
    }
    return n;
}

LPWSTR lstrcpyW(LPWSTR to, LPCWSTR from) {
    int i = 0;
    do {
        to[i] = from[i];
    } while (from[i++]);
    return to;
}

LPWSTR lstrcpynW(LPWSTR to, LPCWSTR from, int size) {
    if (size <= 0) {
        return to;
    }
    int i = 0;
    // SIZE includes the terminator: with 4, "abcdef" is stored as "abc".
    for (; i < size - 1 && from[i]; ++i) {
        to[i] = from[i];
    }
    to[i] = 0;
    return to;
}

LPWSTR lstrcatW(LPWSTR to, LPCWSTR from) {
    lstrcpyW(to + lstrlenW(to), from);
    return to;
}

int CompareStringOrdinal(const WCHAR* a, int aLength, const WCHAR* b, int bLength,
                         BOOL ignoreCase) {
    if (!a || !b) {
        // 0 means failure and differs from all three comparison results, which start at 1.
        return 0;
    }
    // A negative length means the text is terminated and is measured here.
    size_t na = aLength < 0 ? (size_t)lstrlenW(a) : (size_t)aLength;
    size_t nb = bLength < 0 ? (size_t)lstrlenW(b) : (size_t)bLength;
    for (size_t i = 0; i < na && i < nb; ++i) {
        WCHAR ca = ignoreCase ? FoldCase(a[i]) : a[i];
        WCHAR cb = ignoreCase ? FoldCase(b[i]) : b[i];
        if (ca != cb) {
            return ca < cb ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        }
    }
    // When the common part matches, the shorter text comes first: "ab" is less than "abc".
    return na == nb ? CSTR_EQUAL : na < nb ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}
