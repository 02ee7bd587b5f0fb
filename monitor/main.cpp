// Harnel, the resident cell monitor.
#include "Harnel.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    return MonitorMain(instance, previous, commandLine, show);
}
