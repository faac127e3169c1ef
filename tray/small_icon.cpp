// The calls of Windows 10 1607 are looked up at run time; before it, the
// system metric and the screen's DPI are those of the system DPI, which a DPI
// aware program sees unscaled.
#include "small_icon.h"

namespace {

template <typename Function>
Function User32(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

typedef UINT(WINAPI* GetDpiForSystemFn)();
typedef UINT(WINAPI* GetDpiForWindowFn)(HWND);
typedef int(WINAPI* GetSystemMetricsForDpiFn)(int, UINT);

// Looked up at each call: the icon is loaded seldom.
UINT DpiOfWindow(HWND window) {
  const auto getDpiForWindow = User32<GetDpiForWindowFn>("GetDpiForWindow");
  return getDpiForWindow != nullptr ? getDpiForWindow(window) : 0;
}

}  // namespace

UINT SystemDpi() {
  static const auto getDpiForSystem = User32<GetDpiForSystemFn>("GetDpiForSystem");
  if (getDpiForSystem != nullptr) return getDpiForSystem();
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT NotificationAreaDpi() {
  // Explorer's taskbar, which holds the notification area on the main display.
  const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  const UINT dpi = taskbar != nullptr ? DpiOfWindow(taskbar) : 0;
  return dpi != 0 ? dpi : SystemDpi();
}

int SmallIconSize(UINT dpi) {
  static const auto metricsForDpi = User32<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
  if (metricsForDpi != nullptr) return metricsForDpi(SM_CXSMICON, dpi);
  return GetSystemMetrics(SM_CXSMICON);
}

HICON LoadSmallIcon(HINSTANCE instance, UINT id, UINT dpi) {
  const int size = SmallIconSize(dpi);
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}
