// A stand-in controller library that answers every read with its own marker
// code, so a test can tell which copy the program bound.
#include <windows.h>

extern "C" __declspec(dllexport) DWORD WINAPI XInputGetState(DWORD, void*) { return MARKER; }
extern "C" __declspec(dllexport) DWORD WINAPI XInputGetKeystroke(DWORD, DWORD, void*) { return MARKER; }
extern "C" __declspec(dllexport) void WINAPI XInputEnable(BOOL) {}
