// The export run as the user meets it: the wait cursor while it works, and a stop
// box of the main window for each way it can fail. A run that succeeds says nothing.
#include "skarn.h"

#include "devicepath.h"

const WCHAR NoPlacesMessage[] = L"Ошибка открытия файла с названиями районов!";
const WCHAR NoHistoryMessage[] = L"Ошибка открытия файла с историей!";
const WCHAR CannotCreateMessage[] = L"Ошибка создания файла экспорта!";
const WCHAR WriteFailedMessage[] = L"Ошибка записи файла экспорта!\nИсходные данные не удалены.";
const WCHAR DataFileMessage[] = L"Файл экспорта не может быть файлом данных программы!";
const WCHAR NothingMessage[] = L"История пуста: экспортировать нечего.";
const WCHAR NotEmptiedMessage[] =
    L"Ошибка удаления исходных данных!\nФайл экспорта записан, история не очищена.";
const WCHAR LongPathMessage[] = L"Слишком длинный путь к файлу экспорта!";

static void WaitCursor(bool on) {
    SetCursor(on ? LoadCursorW(nullptr, (LPCWSTR)IDC_WAIT) : nullptr);
}

void ShowExportMessage(const WCHAR* message) {
    // No caption of its own: the platform's default one shows.
    MessageBoxW(ExporterWindow, message, nullptr, MB_OK | MB_ICONSTOP);
}

// Taps and keys that came while a run held the window were meant for a window that
// did not answer: a second tap on Export would export the emptied history.
static void DropInputOfTheRun() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
           PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
}

static bool ExportRunning;

void ExportHistory(const WCHAR* outputPath, bool namesOnly, bool deleteSource) {
    if (ExportRunning) {
        return;  // one run at a time
    }
    // A path that names no file is refused as one that cannot be made.
    WCHAR path[EditTextLength + 1];
    if (!DeviceOutputPath(outputPath, path, EditTextLength + 1)) {
        ShowExportMessage(CannotCreateMessage);
        return;
    }
    ExportRunning = true;
    ExportOutcome outcome = RunExport(path, namesOnly, deleteSource, DeviceCsvFormat, WaitCursor);
    DropInputOfTheRun();
    ExportRunning = false;
    const WCHAR* message = nullptr;
    switch (outcome) {
        case ExportWritten:
            return;
        case ExportNoPlaces:
            message = NoPlacesMessage;
            break;
        case ExportNoHistory:
            message = NoHistoryMessage;
            break;
        case ExportCannotCreate:
            message = CannotCreateMessage;
            break;
        case ExportWriteFailed:
            message = WriteFailedMessage;
            break;
        case ExportOntoDataFile:
            message = DataFileMessage;
            break;
        case ExportNothing:
            message = NothingMessage;
            break;
        case ExportNotEmptied:
            message = NotEmptiedMessage;
            break;
    }
    ShowExportMessage(message);
}
