// The export run as the user meets it: the wait cursor while it works, and a stop
// box of the main window for each way it can fail. A run that succeeds says nothing.
#include "skarn.h"

const WCHAR NoPlacesMessage[] = L"Ошибка открытия файла с названиями районов!";
const WCHAR NoHistoryMessage[] = L"Ошибка открытия файла с историей!";
const WCHAR CannotCreateMessage[] = L"Ошибка создания файла экспорта!";
const WCHAR WriteFailedMessage[] = L"Ошибка записи файла экспорта!\nИсходные данные не удалены.";

static void WaitCursor(bool on) {
    SetCursor(on ? LoadCursorW(nullptr, (LPCWSTR)IDC_WAIT) : nullptr);
}

void ExportHistory(const WCHAR* outputPath, bool namesOnly, bool deleteSource) {
    const WCHAR* message = nullptr;
    switch (RunExport(outputPath, namesOnly, deleteSource, DeviceCsvFormat, WaitCursor)) {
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
    }
    // No caption of its own: the platform's default one shows.
    MessageBoxW(ExporterWindow, message, nullptr, MB_OK | MB_ICONSTOP);
}
