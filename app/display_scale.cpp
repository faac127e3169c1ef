// Each lookup falls back to the call that the system before it has: Windows
// 10 1607 asks the window, 8.1 the display it is on, 7 and 8 the system.
#include "display_scale.h"

#include "optional_calls.h"
#include "small_icon.h"

namespace {

// Windows 8.1's: the display's own DPI.
UINT MonitorDpi(HWND window) {
  const auto getDpiForMonitor = g_optionalCalls.GetDpiForMonitor;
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
  const auto getDpiForWindow = g_optionalCalls.GetDpiForWindow;
  if (getDpiForWindow != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  const UINT dpi = MonitorDpi(window);
  return dpi != 0 ? dpi : SystemDpi();
}

void FrameForDpi(RECT* rect, DWORD style, UINT dpi) {
  const auto adjustForDpi = g_optionalCalls.AdjustWindowRectExForDpi;
  if (adjustForDpi != nullptr && adjustForDpi(rect, style, FALSE, 0, dpi)) return;
  // Before Windows 10 1607 the frame is that of the system DPI, the one the
  // window has there.
  AdjustWindowRect(rect, style, FALSE);
}
