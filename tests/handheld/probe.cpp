// What the handheld's screen looks like to a program: its size, the two metrics the
// monitor lays itself out by, the density and the user's language; or, with
// "exit N TEXT", TEXT on both streams and exit code N.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(NULL, screen);
    printf("screen %dx%d vscroll %d caption %d dpi %d lang %u\n", GetSystemMetrics(SM_CXSCREEN),
           GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_CXVSCROLL),
           GetSystemMetrics(SM_CYCAPTION), dpi, (unsigned)GetUserDefaultLangID());
    return 0;
}
