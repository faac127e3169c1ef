// A stand-in controller library that answers every read with its own marker
// code, so a test can tell which copy the program bound; built with
// NO_MOTOR_CALL it lacks XInputSetState, as some libraries might.
#include <windows.h>

extern "C" __declspec(dllexport) DWORD WINAPI XInputGetState(DWORD, void*) { return MARKER; }
extern "C" __declspec(dllexport) DWORD WINAPI XInputGetKeystroke(DWORD, DWORD, void*) {
  return MARKER;
}
extern "C" __declspec(dllexport) void WINAPI XInputEnable(BOOL) {}
#ifndef NO_MOTOR_CALL
extern "C" __declspec(dllexport) DWORD WINAPI XInputSetState(DWORD, void*) { return MARKER; }
#endif
