// Notes when it ran: appends one line "YYYY-MM-DD HH:MM:SS WORDS" (the handheld's local
// time, UTF-8) to FILE and ends. What a place shortcut may start, in the main job and the
// end-to-end tests.
//   hhnote FILE [WORDS...]
#include <windows.h>

#include <stdio.h>

#include <string>

int wmain(int argc, WCHAR** argv) {
    if (argc < 2)
        return 2;
    SYSTEMTIME now;
    GetLocalTime(&now);
    WCHAR stamp[32];
    swprintf(stamp, 32, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond);
    std::wstring line = stamp;
    for (int i = 2; i < argc; i++)
        line.append(L" ").append(argv[i]);
    line += L"\n";
    int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), (int)line.size(), NULL, 0, NULL, NULL);
    std::string bytes(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), (int)line.size(), &bytes[0], size, NULL, NULL);
    HANDLE file = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
    return ok && written == bytes.size() ? 0 : 1;
}
