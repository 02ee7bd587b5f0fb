// What the handheld's screen looks like to a program: its size, the two metrics the
// monitor lays itself out by, the density and the user's language; with "font", the
// height and the width of the alphabet in a memory DC's default font and in a button's;
// or, with "exit N TEXT", TEXT on both streams and exit code N.
#include <windows.h>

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
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(NULL, screen);
    printf("screen %dx%d vscroll %d caption %d dpi %d lang %u\n", GetSystemMetrics(SM_CXSCREEN),
           GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_CXVSCROLL),
           GetSystemMetrics(SM_CYCAPTION), dpi, (unsigned)GetUserDefaultLangID());
    return 0;
}
