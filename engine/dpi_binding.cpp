// Binds the per-monitor DPI calls of Windows 10 1607 on at run time, so that
// the program still starts on Windows 7 and 8. Where one is missing it answers
// as for a window whose awareness cannot be told: no context, an invalid
// awareness, and a point left as it is.
#include "platform.h"

namespace {

template <typename Function>
Function User32(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

extern "C" DPI_AWARENESS_CONTEXT WINAPI GetWindowDpiAwarenessContext(HWND window) {
  static const auto real =
      User32<decltype(&GetWindowDpiAwarenessContext)>("GetWindowDpiAwarenessContext");
  return real ? real(window) : nullptr;
}

extern "C" DPI_AWARENESS WINAPI GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) {
  static const auto real =
      User32<decltype(&GetAwarenessFromDpiAwarenessContext)>("GetAwarenessFromDpiAwarenessContext");
  return real ? real(context) : DPI_AWARENESS_INVALID;
}

extern "C" BOOL WINAPI PhysicalToLogicalPointForPerMonitorDPI(HWND window, POINT* point) {
  static const auto real = User32<decltype(&PhysicalToLogicalPointForPerMonitorDPI)>(
      "PhysicalToLogicalPointForPerMonitorDPI");
  return real ? real(window, point) : FALSE;
}
