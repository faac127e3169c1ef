// Where the calls of Windows 10 1607 are missing, the system metric and the
// screen's DPI are those of the system DPI, which a DPI aware program sees
// unscaled.
#include "small_icon.h"

#include "optional_calls.h"

UINT SystemDpi() {
  const auto getDpiForSystem = g_optionalCalls.GetDpiForSystem;
  if (getDpiForSystem != nullptr) return getDpiForSystem();
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

int SmallIconSize() {
  const auto metricsForDpi = g_optionalCalls.GetSystemMetricsForDpi;
  if (metricsForDpi != nullptr) return metricsForDpi(SM_CXSMICON, SystemDpi());
  return GetSystemMetrics(SM_CXSMICON);
}

HICON LoadSmallIcon(HINSTANCE instance, UINT id) {
  const int size = SmallIconSize();
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}
