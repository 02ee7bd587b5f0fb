// The platform calls the log store makes. On the handheld they are Win32's own;
// elsewhere a small stand-in gives the same calls over a host folder.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#include <io.h>
#include <stdio.h>
#else
#include "host/host.h"
#endif
