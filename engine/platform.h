// The engine's one view of the platform: the real Win32 and XInput headers on
// Windows, our own stand-in declarations elsewhere (for the host tests).
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <shlwapi.h>
#include <xinput.h>
// The types of the optional calls' table (optional_calls.h).
#include <shellscalingapi.h>
#else
#include "win32_standin.h"
#endif
