// skarn, the exporter of the cell history.
#include "skarn.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    return ExporterMain(instance, show);
}
