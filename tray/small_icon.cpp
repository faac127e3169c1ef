// Where the calls of Windows 10 1607 are missing, the system metric and the
// screen's DPI are those of the system DPI, which a DPI aware program sees
// unscaled.
#include "small_icon.h"

#include "optional_calls.h"

namespace {

// 0 where Windows cannot tell a window's DPI (before Windows 10 1607).
UINT WindowDpiOrZero(HWND window) {
  const auto getDpiForWindow = g_optionalCalls.GetDpiForWindow;
  return getDpiForWindow != nullptr ? getDpiForWindow(window) : 0;
}

}  // namespace

UINT SystemDpi() {
  const auto getDpiForSystem = g_optionalCalls.GetDpiForSystem;
  if (getDpiForSystem != nullptr) return getDpiForSystem();
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT NotificationAreaDpi() {
  // Explorer's taskbar, which holds the notification area on the main display.
  const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  const UINT dpi = taskbar != nullptr ? WindowDpiOrZero(taskbar) : 0;
  return dpi != 0 ? dpi : SystemDpi();
}

int SmallIconSize(UINT dpi) {
  const auto metricsForDpi = g_optionalCalls.GetSystemMetricsForDpi;
  if (metricsForDpi != nullptr) return metricsForDpi(SM_CXSMICON, dpi);
  return GetSystemMetrics(SM_CXSMICON);
}

HICON LoadSmallIcon(HINSTANCE instance, UINT id, UINT dpi) {
  const int size = SmallIconSize(dpi);
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}
