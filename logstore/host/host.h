// A stand-in for the few Win32 calls of the log store, so that it builds and runs
// on a host over an ordinary folder. Wide text is UTF-16 as on the handheld; paths
// are converted to UTF-8 and their backslashes to slashes when a file is opened.
//
// The Application Data folder is the folder named by the environment variable
// LOGSTORE_APPDATA; without it the folder lookup fails.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int BOOL;
typedef struct HWND__* HWND;
typedef void* HANDLE;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define TEXT(quote) u##quote

#define CSIDL_APPDATA 0x001a
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define FILE_BEGIN 0
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_SHARING_VIOLATION 32
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Shell: only CSIDL_APPDATA is known; CREATE makes the folder when it is missing.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

// Files.
FILE* _wfopen(LPCWSTR path, LPCWSTR mode);
DWORD GetFileAttributesW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
BOOL CreateDirectoryW(LPCWSTR path, void* security);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
int _fileno(FILE* file);
// 64-bit offsets, as the Win32 runtime gives them.
int _fseeki64(FILE* file, int64_t offset, int origin);
int64_t _ftelli64(FILE* file);
int _chsize_s(int fd, int64_t size);
int _commit(int fd);

// Files by handle, at 64-bit offsets. Share modes are taken but not enforced: a
// host has no such locks.
union LARGE_INTEGER {
    int64_t QuadPart;
};
// Only the fields the log store reads: the volume is the device number, the file
// index the inode.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* bytes, DWORD count, DWORD* got, void* overlapped);
BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* put, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER to, LARGE_INTEGER* at, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();
void Sleep(DWORD milliseconds);

// Wide strings.
int lstrlenW(LPCWSTR text);
LPWSTR lstrcpyW(LPWSTR to, LPCWSTR from);
LPWSTR lstrcpynW(LPWSTR to, LPCWSTR from, int size);
LPWSTR lstrcatW(LPWSTR to, LPCWSTR from);
// Code unit by code unit, optionally folding each to upper case by the host's
// Unicode tables, as the platform's ordinal comparison does.
int CompareStringOrdinal(const WCHAR* a, int aLength, const WCHAR* b, int bLength, BOOL ignoreCase);
