// ril.dll with a simulated radio. The radio's state is the feed file
// C:\windows\ce\radio.txt, read at every open and every request:
//   "LAC CELLID"  serving cell (two decimal numbers)
//   "none"        the radio answers, but without a valid cell (also: no file)
//   "silent"      requests are never answered
//   "down"        sessions cannot be opened
// Requests are answered by one thread of the library's own, a short radio latency
// after they were made; that thread ends when the last session is closed.
#include "ril.h"

#include "radiofeed.h"

#include <string.h>

#include <deque>

struct Session {
    HRIL handle;  // 0: slot free
    RILRESULTCALLBACK result;
    RILNOTIFYCALLBACK notify;
    DWORD notifyClasses;
    DWORD param;
};

struct Request {
    HRIL handle;
    HRESULT commandId;
    ULONGLONG dueTick;
};

// The time the simulated radio takes to answer a request.
static const DWORD AnswerLatencyMs = 20;
static const int SessionSlots = 32;

static SRWLOCK Lock = SRWLOCK_INIT;
static CONDITION_VARIABLE QueueChanged = CONDITION_VARIABLE_INIT;
static CONDITION_VARIABLE CallbackDone = CONDITION_VARIABLE_INIT;
static Session Sessions[SessionSlots];
static std::deque<Request> Queue;
static HRIL NextHandle = 0x52494C00;  // "RIL"
static LONG NextCommandId = 0;
static bool AnswererRunning = false;
static DWORD AnswererThreadId = 0;
static HRIL HandleInCallback = 0;  // the session whose callback runs now

static RadioReading ReadRadioFeed() {
    RadioReading reading = {FeedNone, 0, 0};
    WCHAR path[MAX_PATH];
    UINT length = GetWindowsDirectoryW(path, MAX_PATH - 20);
    if (length == 0 || length >= MAX_PATH - 20) {
        return reading;
    }
    lstrcatW(path, L"\\ce\\radio.txt");
    HANDLE h =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return reading;
    }
    char text[128];
    DWORD got = 0;
    if (!ReadFile(h, text, sizeof text - 1, &got, nullptr)) {
        got = 0;
    }
    CloseHandle(h);
    text[got] = '\0';
    return ParseRadioFeed(text);
}

static Session* FindSession(HRIL handle) {
    if (handle == 0) {
        return nullptr;
    }
    for (Session& s : Sessions) {
        if (s.handle == handle) {
            return &s;
        }
    }
    return nullptr;
}

static bool AnySession() {
    for (const Session& s : Sessions) {
        if (s.handle != 0) {
            return true;
        }
    }
    return false;
}

// The reply to a cell-tower request, as the radio reports it.
static RILCELLTOWERINFO CellTowerReply(const RadioReading& reading) {
    RILCELLTOWERINFO info = {};
    info.cbSize = sizeof info;
    if (reading.feed == FeedCell) {
        info.dwParams = RIL_PARAM_CTI_LOCATIONAREACODE | RIL_PARAM_CTI_CELLID;
        // The radio hands the area code over with its two low bytes exchanged.
        info.dwLocationAreaCode =
            (reading.lac & 0xFFFF0000) | ((reading.lac & 0xFF) << 8) | ((reading.lac >> 8) & 0xFF);
        info.dwCellID = reading.cellId;
    }
    return info;
}

// The answer thread: takes requests as they fall due, answers each from the feed of
// that moment, and ends when no session is left.
static DWORD WINAPI Answerer(LPVOID module) {
    AcquireSRWLockExclusive(&Lock);
    for (;;) {
        if (Queue.empty()) {
            if (!AnySession()) {
                break;
            }
            SleepConditionVariableSRW(&QueueChanged, &Lock, INFINITE, 0);
            continue;
        }
        ULONGLONG now = GetTickCount64();
        Request request = Queue.front();
        if (request.dueTick > now) {
            SleepConditionVariableSRW(&QueueChanged, &Lock, (DWORD)(request.dueTick - now), 0);
            continue;
        }
        Queue.pop_front();
        ReleaseSRWLockExclusive(&Lock);
        RadioReading reading = ReadRadioFeed();
        AcquireSRWLockExclusive(&Lock);
        Session* session = FindSession(request.handle);
        if (session == nullptr || reading.feed == FeedSilent || session->result == nullptr) {
            continue;
        }
        RILRESULTCALLBACK result = session->result;
        DWORD param = session->param;
        HandleInCallback = request.handle;
        ReleaseSRWLockExclusive(&Lock);
        if (reading.feed == FeedDown) {
            result(RIL_RESULT_RADIOOFF, request.commandId, nullptr, 0, param);
        } else {
            RILCELLTOWERINFO info = CellTowerReply(reading);
            result(RIL_RESULT_OK, request.commandId, &info, sizeof info, param);
        }
        AcquireSRWLockExclusive(&Lock);
        HandleInCallback = 0;
        WakeAllConditionVariable(&CallbackDone);
    }
    AnswererRunning = false;
    AnswererThreadId = 0;
    ReleaseSRWLockExclusive(&Lock);
    // The thread holds the library loaded while it runs.
    FreeLibraryAndExitThread((HMODULE)module, 0);
    return 0;
}

// Called with the lock held.
static bool StartAnswerer() {
    if (AnswererRunning) {
        return true;
    }
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCWSTR)(void*)&Answerer,
                            &self)) {
        return false;
    }
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Answerer, self, 0, &id);
    if (thread == nullptr) {
        FreeLibrary(self);
        return false;
    }
    CloseHandle(thread);
    AnswererRunning = true;
    AnswererThreadId = id;
    return true;
}

extern "C" HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult,
                                         RILNOTIFYCALLBACK pfnNotify, DWORD dwNotificationClasses,
                                         DWORD dwParam, HRIL* lphRil) {
    if (dwIndex != 1 || lphRil == nullptr) {
        return E_INVALIDARG;
    }
    if (ReadRadioFeed().feed == FeedDown) {
        return RIL_E_RADIONOTAVAILABLE;
    }
    AcquireSRWLockExclusive(&Lock);
    Session* slot = nullptr;
    for (Session& s : Sessions) {
        if (s.handle == 0) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr || !StartAnswerer()) {
        ReleaseSRWLockExclusive(&Lock);
        return E_OUTOFMEMORY;
    }
    do {
        NextHandle++;
    } while (NextHandle == 0 || FindSession(NextHandle) != nullptr);
    slot->handle = NextHandle;
    slot->result = pfnResult;
    slot->notify = pfnNotify;
    slot->notifyClasses = dwNotificationClasses;
    slot->param = dwParam;
    *lphRil = slot->handle;
    ReleaseSRWLockExclusive(&Lock);
    return S_OK;
}

extern "C" HRESULT WINAPI RIL_GetCellTowerInfo(HRIL hRil) {
    AcquireSRWLockExclusive(&Lock);
    if (FindSession(hRil) == nullptr) {
        ReleaseSRWLockExclusive(&Lock);
        return E_INVALIDARG;
    }
    LONG id = ++NextCommandId;
    if (id <= 0) {  // positive ids only, also after wrapping
        NextCommandId = id = 1;
    }
    Request request = {hRil, (HRESULT)id, GetTickCount64() + AnswerLatencyMs};
    Queue.push_back(request);
    WakeAllConditionVariable(&QueueChanged);
    ReleaseSRWLockExclusive(&Lock);
    return (HRESULT)id;
}

extern "C" HRESULT WINAPI RIL_Deinitialize(HRIL hRil) {
    AcquireSRWLockExclusive(&Lock);
    Session* session = FindSession(hRil);
    if (session == nullptr) {
        ReleaseSRWLockExclusive(&Lock);
        return E_INVALIDARG;
    }
    *session = Session{};
    for (auto it = Queue.begin(); it != Queue.end();) {
        it = it->handle == hRil ? Queue.erase(it) : it + 1;
    }
    // No answer for this session after we return, unless we are that answer.
    while (HandleInCallback == hRil && GetCurrentThreadId() != AnswererThreadId) {
        SleepConditionVariableSRW(&CallbackDone, &Lock, INFINITE, 0);
    }
    WakeAllConditionVariable(&QueueChanged);
    ReleaseSRWLockExclusive(&Lock);
    return S_OK;
}
