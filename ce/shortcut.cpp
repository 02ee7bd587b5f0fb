// SHCreateShortcut: a shell link that the shell's ShellExecuteEx opens.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

#include <objbase.h>
#include <shobjidl.h>

#include <string>

// A folder counts as well as a file, since only the presence of attributes is tested.
static bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Splits "\"C:\path\prog.exe\" args" or "C:\path\prog.exe args" into the program and
// its arguments. Without quotes, the shortest leading run of words that names an
// existing file is the program, as the shell reads a command line.
static void SplitTarget(const std::wstring& target, std::wstring* path, std::wstring* args) {
    size_t start = target.find_first_not_of(L" \t");
    // A blank target leaves the path empty, which SHCreateShortcut turns into FALSE.
    if (start == std::wstring::npos) {
        path->clear();
        args->clear();
        return;
    }
    size_t end;
    if (target[start] == L'"') {
        size_t close = target.find(L'"', start + 1);
        // Without a closing quote everything after the opening one is the program, and there are
        // no arguments.
        if (close == std::wstring::npos) {
            *path = target.substr(start + 1);
            end = target.size();
        } else {
            *path = target.substr(start + 1, close - start - 1);
            end = close + 1;
        }
    } else {
        *path = target.substr(start);
        // The whole text is the program unless a shorter head exists. For "C:\My App\run.exe -x"
        // the loop tries "C:\My", then "C:\My App\run.exe"; if the second is the first to exist,
        // "-x" is left as the arguments.
        end = target.size();
        for (size_t space = target.find(L' ', start); space != std::wstring::npos;
             space = target.find(L' ', space + 1)) {
            std::wstring head = target.substr(start, space - start);
            if (Exists(head)) {
                *path = head;
                end = space;
                break;
            }
        }
    }
    size_t rest = target.find_first_not_of(L" \t", end);
    *args = rest == std::wstring::npos ? std::wstring() : target.substr(rest);
}

// COM must already be initialised on this thread. Both interfaces are released before returning,
// so the caller may uninitialise COM straight afterwards.
static bool SaveLink(const std::wstring& shortcut, const std::wstring& path,
                     const std::wstring& args) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                (void**)&link))) {
        return false;
    }
    bool saved = false;
    std::wstring folder;
    // The program's own folder becomes the working directory: "C:\Games\a.exe" gives "C:\Games". A
    // bare file name has no folder, and the link's working directory is then left unset.
    size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        folder = path.substr(0, slash);
    }
    if (SUCCEEDED(link->SetPath(path.c_str())) && SUCCEEDED(link->SetArguments(args.c_str())) &&
        (folder.empty() || SUCCEEDED(link->SetWorkingDirectory(folder.c_str())))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&file))) {
            saved = SUCCEEDED(file->Save(shortcut.c_str(), TRUE));
            file->Release();
        }
    }
    link->Release();
    return saved;
}

BOOL SHCreateShortcut(LPWSTR szShortcut, LPWSTR szTarget) {
    if (szShortcut == nullptr || szShortcut[0] == L'\0' || szTarget == nullptr) {
        return FALSE;
    }
    std::wstring path, args;
    SplitTarget(szTarget, &path, &args);
    if (path.empty()) {
        return FALSE;
    }
    // Fails when the thread already runs COM in the multithreaded mode; COM is usable then too, so
    // the link is tried regardless. Only a successful call, S_FALSE included, is balanced by
    // CoUninitialize, or the thread's own initialisation would be undone.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool saved = SaveLink(szShortcut, path, args);
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    // The link writer may leave nothing behind and still report success.
    return saved && Exists(szShortcut);
}
