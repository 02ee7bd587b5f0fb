// What the handheld's screen looks like to a program: its size, the two metrics the
// monitor lays itself out by, the density and the user's language; with "font", the
// height and the width of the alphabet in a memory DC's default font and in a button's;
// with "glyphs TEXT", TEXT drawn as the monitor's list draws it (black on white in a
// memory DC's default font) and, a line per character, its code point and the dark
// pixels of its cell; or, with "exit N TEXT", TEXT on both streams and exit code N.
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void PrintFont(const char* what, HDC dc) {
    static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    TEXTMETRICA metrics;
    SIZE extent;
    GetTextMetricsA(dc, &metrics);
    GetTextExtentPoint32A(dc, Alphabet, sizeof Alphabet - 1, &extent);
    printf("%s %ld %ld", what, metrics.tmHeight, extent.cx);
}

// "XXXX WxH ROW/ROW/...": '#' where a pixel is darker than mid-grey, as a reader's eye
// takes it, so faint smoothing alone does not set two letters apart.
static void PrintGlyphs(HDC screen, const wchar_t* text) {
    const int length = lstrlenW(text);
    HDC memory = CreateCompatibleDC(screen);
    TEXTMETRICW metrics;
    GetTextMetricsW(memory, &metrics);
    SIZE size;
    GetTextExtentPoint32W(memory, text, length, &size);
    const int width = size.cx + 4, height = metrics.tmHeight;
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    RECT all = {0, 0, width, height};
    FillRect(memory, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, RGB(0, 0, 0));
    TextOutW(memory, 0, 0, text, length);
    SelectObject(memory, previous);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    DWORD* pixels = (DWORD*)calloc((size_t)width * height, sizeof(DWORD));
    GetDIBits(memory, bitmap, 0, height, pixels, &info, DIB_RGB_COLORS);
    int left = 0;
    for (int i = 0; i < length; i++) {
        SIZE prefix;
        GetTextExtentPoint32W(memory, text, i + 1, &prefix);
        printf("%04x %ldx%d ", (unsigned)text[i], prefix.cx - left, height);
        for (int y = 0; y < height; y++) {
            for (int x = left; x < prefix.cx; x++) {
                DWORD p = pixels[y * width + x];
                int grey = ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) / 3;
                putchar(grey < 128 ? '#' : '.');
            }
            putchar(y + 1 < height ? '/' : '\n');
        }
        left = prefix.cx;
    }
    free(pixels);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

int main(int argc, char** argv) {
    // Lines end in \n alone, so what the front end passes through is plain to compare.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc >= 3 && strcmp(argv[1], "exit") == 0) {
        for (int i = 3; i < argc; i++) {
            printf("%s%s", i > 3 ? " " : "", argv[i]);
            fprintf(stderr, "%s%s", i > 3 ? " " : "", argv[i]);
        }
        printf("\n");
        fprintf(stderr, "\n");
        return atoi(argv[2]);
    }
    // The programs declare themselves high-resolution aware, so they see physical pixels.
    SetProcessDPIAware();
    HDC screen = GetDC(NULL);
    if (argc == 2 && strcmp(argv[1], "font") == 0) {
        HDC memory = CreateCompatibleDC(screen);
        PrintFont("memory", memory);
        // A control without WM_SETFONT draws in its DC's default font.
        HWND button = CreateWindowA("BUTTON", "OK", WS_POPUP, 0, 0, 60, 20, NULL, NULL, NULL, NULL);
        HDC dc = GetDC(button);
        PrintFont(" button", dc);
        printf("\n");
        ReleaseDC(button, dc);
        DestroyWindow(button);
        DeleteDC(memory);
        ReleaseDC(NULL, screen);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "glyphs") == 0) {
        int count = 0;
        wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
        if (wide && count == 3) {
            PrintGlyphs(screen, wide[2]);
        }
        LocalFree(wide);
        ReleaseDC(NULL, screen);
        return wide && count == 3 ? 0 : 1;
    }
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(NULL, screen);
    printf("screen %dx%d vscroll %d caption %d dpi %d lang %u\n", GetSystemMetrics(SM_CXSCREEN),
           GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_CXVSCROLL),
           GetSystemMetrics(SM_CYCAPTION), dpi, (unsigned)GetUserDefaultLangID());
    return 0;
}
