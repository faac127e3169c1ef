// Each lookup falls back to the call that the system before it has: Windows
// 10 1607 asks the window, 8.1 the display it is on, 7 and 8 the system. The
// window is sized seldom: nothing is looked up once for all.
#include "display_scale.h"

#include <shellscalingapi.h>

#include "small_icon.h"

namespace {

template <typename Function>
Function Lookup(const wchar_t* library, const char* name) {
  const HMODULE module = GetModuleHandleW(library);
  return module == nullptr ? nullptr
                           : reinterpret_cast<Function>(
                                 reinterpret_cast<void*>(GetProcAddress(module, name)));
}

typedef UINT(WINAPI* GetDpiForWindowFn)(HWND);
typedef HRESULT(WINAPI* GetDpiForMonitorFn)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
typedef BOOL(WINAPI* AdjustWindowRectExForDpiFn)(RECT*, DWORD, BOOL, DWORD, UINT);

// Windows 8.1's: the display's own DPI, from the scaling library, which a
// program that does not import it loads itself.
UINT MonitorDpi(HWND window) {
  HMODULE shcore = GetModuleHandleW(L"shcore.dll");
  if (shcore == nullptr) shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (shcore == nullptr) return 0;
  const auto getDpiForMonitor = reinterpret_cast<GetDpiForMonitorFn>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  UINT x = 0, y = 0;
  if (getDpiForMonitor == nullptr ||
      getDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &x,
                       &y) != S_OK) {
    return 0;
  }
  return x;
}

}  // namespace

UINT WindowDpi(HWND window) {
  const auto getDpiForWindow = Lookup<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  const UINT dpi = MonitorDpi(window);
  return dpi != 0 ? dpi : SystemDpi();
}

void FrameForDpi(RECT* rect, DWORD style, UINT dpi) {
  const auto adjustForDpi =
      Lookup<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjustForDpi != nullptr && adjustForDpi(rect, style, FALSE, 0, dpi)) return;
  // Before Windows 10 1607 the frame is that of the system DPI, the one the
  // window has there.
  AdjustWindowRect(rect, style, FALSE);
}
